#include "numeric/gram_qr.h"

#include <cblas.h>
#include <lapack.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace olsfit::qr_detail {

namespace {

// Cholesky factor of the leading Cols × Cols upper triangle of A (column-major,
// leading dimension Lda), in place; false when a pivot is not positive.
bool FactorInPlace(int cols, double* a, int lda) {
  const char upper = 'U';
  lapack_int info = 0;
  LAPACK_dpotrf(&upper, &cols, a, &lda, &info);
  if (info != 0) return false;
  // A value that is not finite need not stop the factorisation: its pivot
  // compares as neither positive nor negative.
  for (std::size_t k = 0; k < static_cast<std::size_t>(cols); ++k) {
    const double pivot = a[k * static_cast<std::size_t>(lda) + k];
    if (!(pivot > 0.0 && pivot <= std::numeric_limits<double>::max())) return false;
  }
  return true;
}

// 1-norm condition estimate of the upper-triangular R (Cols × Cols,
// leading dimension Cols); infinite when LAPACK finds it singular.
double ConditionEstimate(int cols, const double* r) {
  const char one_norm = '1';
  const char upper = 'U';
  const char non_unit = 'N';
  double rcond = 0.0;
  std::vector<double> work(3 * static_cast<std::size_t>(cols));
  std::vector<lapack_int> iwork(static_cast<std::size_t>(cols));
  lapack_int info = 0;
  LAPACK_dtrcon(&one_norm, &upper, &non_unit, &cols, r, &cols, &rcond, work.data(), iwork.data(),
                &info);
  if (info != 0 || !(rcond > 0.0)) return std::numeric_limits<double>::infinity();
  return 1.0 / rcond;
}

}  // namespace

bool GramTriangle(std::int64_t n, int cols, const RowBlockFiller& fill, std::vector<double>& r,
                  std::vector<double>& qtb) {
  const auto m = static_cast<std::size_t>(cols);
  const std::size_t ld = kGramBlockRows;
  std::vector<double> block(ld * (m + 1));

  // First pass: R1 from AᵀA.
  std::vector<double> r1(m * m, 0.0);
  for (std::int64_t first = 0; first < n; first += kGramBlockRows) {
    const int rows = static_cast<int>(std::min<std::int64_t>(kGramBlockRows, n - first));
    fill(first, rows, block.data());
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, cols, rows, 1.0, block.data(),
                kGramBlockRows, 1.0, r1.data(), cols);
  }
  if (!FactorInPlace(cols, r1.data(), cols)) return false;
  if (!(ConditionEstimate(cols, r1.data()) <= kGramConditionLimit)) return false;

  // Second pass: the Gram matrix of [Q1 | b], Q1 = A·R1⁻¹, whose leading
  // part gives R2 and whose last column Q1ᵀb.
  const std::size_t m1 = m + 1;
  std::vector<double> g2(m1 * m1, 0.0);
  for (std::int64_t first = 0; first < n; first += kGramBlockRows) {
    const int rows = static_cast<int>(std::min<std::int64_t>(kGramBlockRows, n - first));
    fill(first, rows, block.data());
    cblas_dtrsm(CblasColMajor, CblasRight, CblasUpper, CblasNoTrans, CblasNonUnit, rows, cols,
                1.0, r1.data(), cols, block.data(), kGramBlockRows);
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, cols + 1, rows, 1.0, block.data(),
                kGramBlockRows, 1.0, g2.data(), cols + 1);
  }
  const int ld2 = cols + 1;
  if (!FactorInPlace(cols, g2.data(), ld2)) return false;

  // R = R2·R1 and Qᵀb = R2⁻ᵀ·Q1ᵀb, with Q = Q1·R2⁻¹.
  cblas_dtrmm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, cols, cols, 1.0,
              g2.data(), ld2, r1.data(), cols);
  qtb.assign(g2.begin() + static_cast<std::ptrdiff_t>(m * m1),
             g2.begin() + static_cast<std::ptrdiff_t>(m * m1 + m));
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, cols, g2.data(), ld2,
              qtb.data(), 1);
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = j + 1; i < m; ++i) r1[j * m + i] = 0.0;
  }
  r = std::move(r1);
  return true;
}

}  // namespace olsfit::qr_detail
