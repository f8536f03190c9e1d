#include "numeric/gram_qr.h"

#include <cblas.h>
#include <lapack.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "support/wide_clones.h"

namespace olsfit::qr_detail {

namespace {

// Eight doubles as one value, for the solve below: the compiler lowers each
// operation to whatever vectors the build it is in has (one 512-bit
// register, two of 256 bits, four of 128), elementwise, so every build gives
// the same doubles.
using EightDoubles [[gnu::vector_size(8 * sizeof(double)), gnu::aligned(alignof(double))]] = double;

// Rows of A at a time in the solve: eight runs of eight, enough independent
// sums to keep the arithmetic units busy while each waits for its last step.
constexpr int kSolveRuns = 8;
constexpr int kSolveRows = kSolveRuns * 8;

// Q := A·R⁻¹ for the Rows × Cols block A (column-major, leading dimension
// Ld), R upper triangular (Cols × Cols, column-major) with a nonzero
// diagonal: row by row, forward substitution,
//   q_j = (a_j − Σ_{k<j} q_k·R[k][j]) / R[j][j].
// Every row is solved alone with the same operations in the same order, so a
// row's values do not depend on which run of rows it fell in, nor on the
// build. The BLAS solve (dtrsm) of a block this narrow ran at half this
// speed. Multiplying by reciprocals of the diagonal instead of dividing
// cost the covariance of the NIST polynomials a tenth of a digit and saved
// no measurable time.
OLSFIT_WIDE_CLONES void SolveRowsAgainstUpper(const double* r, int cols, double* a,
                                              std::size_t ld, int rows) {
  const auto m = static_cast<std::size_t>(cols);
  int first = 0;
  for (; first + kSolveRows <= rows; first += kSolveRows) {
    for (std::size_t j = 0; j < m; ++j) {
      double* qj = a + j * ld + static_cast<std::size_t>(first);
      EightDoubles sum[kSolveRuns];
      for (int v = 0; v < kSolveRuns; ++v) {
        std::memcpy(&sum[v], qj + 8 * v, sizeof(EightDoubles));
      }
      for (std::size_t k = 0; k < j; ++k) {
        const double rkj = r[j * m + k];
        const double* qk = a + k * ld + static_cast<std::size_t>(first);
        for (int v = 0; v < kSolveRuns; ++v) {
          EightDoubles q;
          std::memcpy(&q, qk + 8 * v, sizeof(EightDoubles));
          sum[v] = sum[v] - q * rkj;
        }
      }
      for (int v = 0; v < kSolveRuns; ++v) {
        const EightDoubles q = sum[v] / r[j * m + j];
        std::memcpy(qj + 8 * v, &q, sizeof(EightDoubles));
      }
    }
  }
  for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(rows); ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double sum = a[j * ld + i];
      for (std::size_t k = 0; k < j; ++k) sum = sum - a[k * ld + i] * r[j * m + k];
      a[j * ld + i] = sum / r[j * m + j];
    }
  }
}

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
  const std::size_t ld = kGramBlockStride;
  std::vector<double> block(ld * (m + 1));

  // First pass: R1 from AᵀA.
  std::vector<double> r1(m * m, 0.0);
  for (std::int64_t first = 0; first < n; first += kGramBlockRows) {
    const int rows = static_cast<int>(std::min<std::int64_t>(kGramBlockRows, n - first));
    fill(first, rows, block.data());
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, cols, rows, 1.0, block.data(),
                kGramBlockStride, 1.0, r1.data(), cols);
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
    SolveRowsAgainstUpper(r1.data(), cols, block.data(), ld, rows);
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, cols + 1, rows, 1.0, block.data(),
                kGramBlockStride, 1.0, g2.data(), cols + 1);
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
