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

// Eight doubles as one value, for the kernels below: the compiler lowers each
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

// Columns in a tile of the Gram kernel below: a tile pair's sixteen sums
// stay in registers while the rows go by.
constexpr std::size_t kTile = 4;

// The kernels above and below are for narrow blocks, whose columns a tile
// pair, and a run of rows across all of them, read from the caches: up to
// this many columns of [A | b] they beat OpenBLAS's dsyrk and dtrsm (at 42,
// by half and by two), from about a hundred they lose to them, and their
// reads leave the caches as the columns grow. Wider blocks go to OpenBLAS.
constexpr std::size_t kNarrowColumns = 80;

bool Narrow(std::size_t columns) { return columns <= kNarrowColumns; }

std::size_t WholeTiles(std::size_t count) { return (count + kTile - 1) / kTile * kTile; }

// Σ over blocks of AᵀA for blocks of Cols columns, the upper triangle of a
// column-major matrix with leading dimension Stride() (0 below). A narrow
// block's element is summed by the kernel below in eight lanes over the
// block, lane l taking the rows whose index is l modulo 8, the lanes then
// added in a fixed order and the block's sum onto the total, so the
// rounding grows with the rows of one block plus the number of blocks. The
// lanes are fixed here, not by the build, so every build gives the same
// doubles. A wide block's goes to dsyrk.
class GramSums {
 public:
  explicit GramSums(std::size_t cols)
      : cols_(cols),
        stride_(Narrow(cols) ? WholeTiles(cols) : cols),
        total_(stride_ * stride_, 0.0) {}

  // Adds AᵀA for Rows rows of the block A (column-major, leading dimension
  // Ld): a narrow block must hold whole tiles of columns and whole runs of
  // eight rows, those past Cols and Rows 0.
  void Add(const double* a, std::size_t ld, int rows) {
    if (Narrow(cols_)) {
      AddNarrowBlock(a, ld, (static_cast<std::size_t>(rows) + 7) / 8 * 8, stride_, total_.data());
      return;
    }
    cblas_dsyrk(CblasColMajor, CblasUpper, CblasTrans, static_cast<int>(cols_), rows, 1.0, a,
                static_cast<int>(ld), 1.0, total_.data(), static_cast<int>(stride_));
  }

  std::size_t Stride() const { return stride_; }
  // The sums, leaving this empty.
  std::vector<double> Release() { return std::move(total_); }

 private:
  OLSFIT_WIDE_CLONES static void AddNarrowBlock(const double* a, std::size_t ld, std::size_t rows,
                                                std::size_t width, double* total) {
    for (std::size_t ti = 0; ti < width; ti += kTile) {
      for (std::size_t tj = ti; tj < width; tj += kTile) {
        EightDoubles sum[kTile][kTile] = {};
        for (std::size_t r = 0; r < rows; r += 8) {
          EightDoubles x[kTile];
          EightDoubles y[kTile];
          for (std::size_t t = 0; t < kTile; ++t) {
            std::memcpy(&x[t], a + (ti + t) * ld + r, sizeof(EightDoubles));
            std::memcpy(&y[t], a + (tj + t) * ld + r, sizeof(EightDoubles));
          }
          for (std::size_t i = 0; i < kTile; ++i) {
            for (std::size_t j = 0; j < kTile; ++j) sum[i][j] = sum[i][j] + x[i] * y[j];
          }
        }
        for (std::size_t i = 0; i < kTile; ++i) {
          for (std::size_t j = 0; j < kTile; ++j) {
            if (ti + i > tj + j) continue;  // below the diagonal
            const EightDoubles& s = sum[i][j];
            const double block_sum =
                ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
            double& at = total[(tj + j) * width + ti + i];
            at = at + block_sum;
          }
        }
      }
    }
  }

  std::size_t cols_;
  std::size_t stride_;
  std::vector<double> total_;
};

// Q := A·R⁻¹ over Rows rows of the block A (column-major, leading dimension
// Ld), R upper triangular (Cols × Cols, column-major): the kernel above for a
// narrow block, dtrsm for a wide one.
void SolveRows(const double* r, int cols, double* a, std::size_t ld, int rows) {
  if (Narrow(static_cast<std::size_t>(cols) + 1)) {
    SolveRowsAgainstUpper(r, cols, a, ld, rows);
    return;
  }
  cblas_dtrsm(CblasColMajor, CblasRight, CblasUpper, CblasNoTrans, CblasNonUnit, rows, cols, 1.0,
              r, cols, a, static_cast<int>(ld));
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

namespace {

// The blocks of [A | b] as the passes read them: whole tiles of columns and
// whole runs of eight rows, the columns past [A | b] kept 0, and so the rows
// past a short last block, so that they add nothing to a sum.
class BlockReader {
 public:
  BlockReader(std::int64_t n, int cols, const RowBlockFiller& fill)
      : n_(n),
        filled_(static_cast<std::size_t>(cols) + 1),
        fill_(fill),
        block_(kGramBlockStride * WholeTiles(filled_), 0.0) {}

  // Fills the block of rows from First and returns how many it holds.
  int Read(std::int64_t first) {
    const int rows = static_cast<int>(std::min<std::int64_t>(kGramBlockRows, n_ - first));
    fill_(first, rows, block_.data());
    const std::size_t whole_runs = (static_cast<std::size_t>(rows) + 7) / 8 * 8;
    for (std::size_t j = 0; j < filled_; ++j) {
      const auto column = static_cast<std::ptrdiff_t>(j * kGramBlockStride);
      std::fill(block_.begin() + column + rows,
                block_.begin() + column + static_cast<std::ptrdiff_t>(whole_runs), 0.0);
    }
    return rows;
  }
  double* Data() { return block_.data(); }

 private:
  std::int64_t n_;
  std::size_t filled_;  // the columns of [A | b]
  const RowBlockFiller& fill_;
  std::vector<double> block_;
};

}  // namespace

std::vector<double> GramMatrix(std::int64_t n, int cols, const RowBlockFiller& fill) {
  const auto m = static_cast<std::size_t>(cols);
  BlockReader blocks(n, cols, fill);
  GramSums sums(m);
  for (std::int64_t first = 0; first < n; first += kGramBlockRows) {
    const int rows = blocks.Read(first);
    sums.Add(blocks.Data(), kGramBlockStride, rows);
  }
  const std::size_t stride = sums.Stride();
  std::vector<double> gram = sums.Release();
  if (stride == m) return gram;
  // A narrow block's sums have whole tiles of columns: the Cols × Cols
  // matrix is their leading part, moved up in place.
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i < m; ++i) gram[j * m + i] = gram[j * stride + i];
  }
  gram.resize(m * m);
  return gram;
}

bool GramTriangle(std::int64_t n, int cols, const RowBlockFiller& fill, std::vector<double>& r,
                  std::vector<double>& qtb) {
  return GramTriangle(n, cols, GramMatrix(n, cols, fill), fill, r, qtb);
}

bool GramTriangle(std::int64_t n, int cols, std::vector<double> gram, const RowBlockFiller& fill,
                  std::vector<double>& r, std::vector<double>& qtb) {
  const auto m = static_cast<std::size_t>(cols);

  // R1 from the first pass's AᵀA.
  std::vector<double> r1 = std::move(gram);
  if (!FactorInPlace(cols, r1.data(), cols)) return false;
  if (!(ConditionEstimate(cols, r1.data()) <= kGramConditionLimit)) return false;

  // Second pass: the Gram matrix of [Q1 | b], Q1 = A·R1⁻¹, whose leading
  // part gives R2 and whose last column Q1ᵀb.
  BlockReader blocks(n, cols, fill);
  GramSums second_sums(m + 1);
  for (std::int64_t first = 0; first < n; first += kGramBlockRows) {
    const int rows = blocks.Read(first);
    SolveRows(r1.data(), cols, blocks.Data(), kGramBlockStride, rows);
    second_sums.Add(blocks.Data(), kGramBlockStride, rows);
  }
  const std::size_t ld2 = second_sums.Stride();
  std::vector<double> g2 = second_sums.Release();
  if (!FactorInPlace(cols, g2.data(), static_cast<int>(ld2))) return false;

  // R = R2·R1 and Qᵀb = R2⁻ᵀ·Q1ᵀb, with Q = Q1·R2⁻¹.
  cblas_dtrmm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, cols, cols, 1.0,
              g2.data(), static_cast<int>(ld2), r1.data(), cols);
  qtb.assign(g2.begin() + static_cast<std::ptrdiff_t>(m * ld2),
             g2.begin() + static_cast<std::ptrdiff_t>(m * ld2 + m));
  cblas_dtrsv(CblasColMajor, CblasUpper, CblasTrans, CblasNonUnit, cols, g2.data(),
              static_cast<int>(ld2), qtb.data(), 1);
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = j + 1; i < m; ++i) r1[j * m + i] = 0.0;
  }
  r = std::move(r1);
  return true;
}

}  // namespace olsfit::qr_detail
