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

// Σ over blocks of AᵀA for a block of Width columns (a multiple of kTile),
// each sum in eight lanes: lane l takes the rows whose index is l modulo 8,
// over the block first and then onto the total, so a sum's rounding grows
// with the rows of one block plus the number of blocks, not with all the
// rows. The lanes are fixed here, not by the build, so every build gives the
// same doubles. The BLAS product (dsyrk) of a block this narrow took half
// as long again.
class GramSums {
 public:
  explicit GramSums(std::size_t width) : width_(width), lanes_(width * width * 8, 0.0) {}

  // Adds the Gram matrix of Rows rows (a multiple of 8) of the block A
  // (column-major, leading dimension Ld, Width columns).
  void Add(const double* a, std::size_t ld, std::size_t rows) {
    AddBlock(a, ld, rows, width_, lanes_.data());
  }

  // Element (i, j) of the sum, i <= j.
  [[nodiscard]] double At(std::size_t i, std::size_t j) const {
    const double* s = lanes_.data() + (i * width_ + j) * 8;
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
  }

 private:
  OLSFIT_WIDE_CLONES static void AddBlock(const double* a, std::size_t ld, std::size_t rows,
                                          std::size_t width, double* lanes) {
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
            double* at = lanes + ((ti + i) * width + tj + j) * 8;
            EightDoubles total;
            std::memcpy(&total, at, sizeof(EightDoubles));
            total = total + sum[i][j];
            std::memcpy(at, &total, sizeof(EightDoubles));
          }
        }
      }
    }
  }

  std::size_t width_;
  std::vector<double> lanes_;  // eight per element, row-major
};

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

  static std::size_t WholeTiles(std::size_t count) { return (count + kTile - 1) / kTile * kTile; }
  static std::size_t WholeRuns(int rows) { return (static_cast<std::size_t>(rows) + 7) / 8 * 8; }

  // Fills the block of rows from First and returns how many it holds.
  int Read(std::int64_t first) {
    const int rows = static_cast<int>(std::min<std::int64_t>(kGramBlockRows, n_ - first));
    fill_(first, rows, block_.data());
    for (std::size_t j = 0; j < filled_; ++j) {
      const auto column = static_cast<std::ptrdiff_t>(j * kGramBlockStride);
      std::fill(block_.begin() + column + rows,
                block_.begin() + column + static_cast<std::ptrdiff_t>(WholeRuns(rows)), 0.0);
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
  GramSums sums(BlockReader::WholeTiles(m));
  for (std::int64_t first = 0; first < n; first += kGramBlockRows) {
    const int rows = blocks.Read(first);
    sums.Add(blocks.Data(), kGramBlockStride, BlockReader::WholeRuns(rows));
  }
  std::vector<double> gram(m * m, 0.0);
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t i = 0; i <= j; ++i) gram[j * m + i] = sums.At(i, j);
  }
  return gram;
}

bool GramTriangle(std::int64_t n, int cols, const RowBlockFiller& fill, std::vector<double>& r,
                  std::vector<double>& qtb) {
  return GramTriangle(n, cols, GramMatrix(n, cols, fill), fill, r, qtb);
}

bool GramTriangle(std::int64_t n, int cols, std::vector<double> gram, const RowBlockFiller& fill,
                  std::vector<double>& r, std::vector<double>& qtb) {
  const auto m = static_cast<std::size_t>(cols);
  const std::size_t m1 = m + 1;

  // R1 from the first pass's AᵀA.
  std::vector<double> r1 = std::move(gram);
  if (!FactorInPlace(cols, r1.data(), cols)) return false;
  if (!(ConditionEstimate(cols, r1.data()) <= kGramConditionLimit)) return false;

  // Second pass: the Gram matrix of [Q1 | b], Q1 = A·R1⁻¹, whose leading
  // part gives R2 and whose last column Q1ᵀb.
  BlockReader blocks(n, cols, fill);
  GramSums second_sums(BlockReader::WholeTiles(m1));
  for (std::int64_t first = 0; first < n; first += kGramBlockRows) {
    const int rows = blocks.Read(first);
    SolveRowsAgainstUpper(r1.data(), cols, blocks.Data(), kGramBlockStride, rows);
    second_sums.Add(blocks.Data(), kGramBlockStride, BlockReader::WholeRuns(rows));
  }
  std::vector<double> g2(m1 * m1, 0.0);
  for (std::size_t j = 0; j < m1; ++j) {
    for (std::size_t i = 0; i <= j; ++i) g2[j * m1 + i] = second_sums.At(i, j);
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
