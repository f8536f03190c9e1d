#include "numeric/linear_values.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "numeric/compensated.h"
#include "numeric/fmath.h"
#include "support/wide_clones.h"

namespace olsfit {

namespace {

// Rows taken together: the block's work arrays stay in the first-level
// cache while every column passes over them.
constexpr std::size_t kRowBlock = 2048;

// Σ x[i] over a whole column in eight interleaved partial sums, fed a block
// at a time. The blocks are whole multiples of the lanes but the last, so the
// sums are those of one pass over the column.
class LaneSum {
 public:
  void Add(std::span<const double> part) {
    const std::size_t full = part.size() - part.size() % kLanes;
    for (std::size_t i = 0; i < full; i += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) acc_[l] = acc_[l] + part[i + l];
    }
    for (std::size_t i = full; i < part.size(); ++i) acc_[0] = acc_[0] + part[i];
  }
  double Value() const {
    return ((acc_[0] + acc_[1]) + (acc_[2] + acc_[3])) +
           ((acc_[4] + acc_[5]) + (acc_[6] + acc_[7]));
  }

  static constexpr std::size_t kLanes = 8;

 private:
  double acc_[kLanes] = {};
};
static_assert(kRowBlock % LaneSum::kLanes == 0);

// The bound of ResidualsAtRoundingLevel on the sums of squares of the
// residuals and of the sizes.
bool AtRoundingLevel(double residual_squares, double size_squares, int nvar) {
  const double bound = kExactFitFactor * (nvar + 1) * MachineEps;
  return std::sqrt(residual_squares) <= bound * std::sqrt(size_squares);
}

}  // namespace

// The single questions are the one pass with the others left out: a
// question not asked reads nothing and adds nothing to the others.

void LinearModelValues(const DesignSource& U, const TVector& B, int N, int Nvar,
                       bool WithConstant, TVector& Ycalc) {
  const TVector no_observations;  // read only for the exact-fit test
  (void)FittedValuesPass(U, no_observations, B, nullptr, N, Nvar, WithConstant, false, Ycalc);
}

void LinearModelValues(const TMatrix& U, const TVector& B, int N, int Nvar, bool WithConstant,
                       TVector& Ycalc) {
  LinearModelValues(MatrixDesign(U), B, N, Nvar, WithConstant, Ycalc);
}

CentredSum CentredExplainedSumOfSquares(const DesignSource& U, const TVector& B, int N,
                                        int Nvar) {
  const TVector no_observations;
  TVector fitted;
  MakeVector(fitted, N);
  const FittedPass pass =
      FittedValuesPass(U, no_observations, B, nullptr, N, Nvar, true, true, fitted);
  return CentredExplainedSumOfSquares(U, B, N, Nvar, pass.means);
}

OLSFIT_WIDE_CLONES CentredSum CentredExplainedSumOfSquares(const DesignSource& U, const TVector& B,
                                                           int N, int Nvar,
                                                           std::span<const double> means) {
  const auto n = static_cast<std::size_t>(N);
  if (n == 0) return {};
  std::vector<double> column(kRowBlock);
  std::vector<double> hi(kRowBlock);
  std::vector<double> lo(kRowBlock);
  std::vector<double> centred(kRowBlock);
  std::vector<double> magnitude(kRowBlock);
  double magnitude_squares = 0.0;
  DoubleDouble sum_squares;
  // Σd in lanes, as the products of d and 1 (exact): one chain of
  // compensated additions, a row at a time, took a third of this pass.
  DotAccumulator sum;
  const std::vector<double> ones(kRowBlock, 1.0);
  for (std::size_t first = 0; first < n; first += kRowBlock) {
    const std::size_t rows = std::min(kRowBlock, n - first);
    const std::span<double> h = std::span<double>(hi).first(rows);
    const std::span<double> l = std::span<double>(lo).first(rows);
    const std::span<double> c = std::span<double>(centred).first(rows);
    const std::span<double> g = std::span<double>(magnitude).first(rows);
    std::fill(h.begin(), h.end(), 0.0);
    std::fill(l.begin(), l.end(), 0.0);
    std::fill(g.begin(), g.end(), 0.0);
    for (int j = 1; j <= Nvar; ++j) {
      const double bj = B[static_cast<std::size_t>(j)];
      if (bj == 0.0) continue;
      const double mean = means[static_cast<std::size_t>(j)];
      const std::span<double> xj = std::span<double>(column).first(rows);
      U.Column(j, first, xj);
      for (std::size_t i = 0; i < rows; ++i) c[i] = xj[i] - mean;
      AxpyCompensated(h, l, c, bj);
      const double size = std::fabs(bj);
      for (std::size_t i = 0; i < rows; ++i) g[i] = g[i] + std::fabs(c[i]) * size;
    }
    for (std::size_t i = 0; i < rows; ++i) {
      magnitude_squares = magnitude_squares + g[i] * g[i];
      c[i] = h[i] + l[i];
    }
    sum.Add(c, std::span<const double>(ones).first(rows));
    sum_squares = AddCompensated(sum_squares, SumSquaresCompensated(c));
  }
  // Σ(d − d̄)² = Σd² − (Σd)²/N; Σd is only the trace of the means' rounding.
  const DoubleDouble total = sum.Value();
  const DoubleDouble shift =
      DivCompensated(MulCompensated(total, total), DoubleDouble{static_cast<double>(n), 0.0});
  const double value = std::max(0.0, SubCompensated(sum_squares, shift).Value());
  return {value, 2.0 * MachineEps * std::sqrt(value * magnitude_squares)};
}

CentredSum CentredExplainedSumOfSquares(const TMatrix& U, const TVector& B, int N, int Nvar) {
  return CentredExplainedSumOfSquares(MatrixDesign(U), B, N, Nvar);
}

bool ResidualsAtRoundingLevel(const DesignSource& U, const TVector& Y, const TVector& B,
                              const TVector& R, int N, int Nvar, bool WithConstant) {
  TVector fitted;
  MakeVector(fitted, N);
  return FittedValuesPass(U, Y, B, &R, N, Nvar, WithConstant, false, fitted)
      .residuals_at_rounding_level;
}

OLSFIT_WIDE_CLONES FittedPass FittedValuesPass(const DesignSource& U, const TVector& Y,
                                               const TVector& B, const TVector* R, int N,
                                               int Nvar, bool WithConstant, bool WithMeans,
                                               TVector& Ycalc) {
  const auto n = static_cast<std::size_t>(N);
  const auto nvar = static_cast<std::size_t>(Nvar);
  const double start = WithConstant ? B[0] : 0.0;
  const double b0 = WithConstant ? std::fabs(B[0]) : 0.0;
  std::vector<double> column(kRowBlock);
  std::vector<double> size(kRowBlock);
  std::vector<LaneSum> sums(WithMeans ? nvar + 1 : 0);
  double residual_squares = 0.0;
  double size_squares = 0.0;

  // A categorical variable's dummy columns add the one term of each row,
  // Bj·1, and |Bj| to its size; each column's sum is the count of its rows,
  // which the lanes of a sum of 0s and 1s hold exactly.
  const ColumnSteps steps(U.Categories(), 1, Nvar);
  const std::size_t ncat = steps.Categories().size();
  std::vector<std::uint32_t> pick(kRowBlock);
  std::vector<std::vector<double>> terms(ncat), sizes(ncat), counts(ncat);
  for (std::size_t g = 0; g < ncat; ++g) {
    const CategoryColumns& category = steps.Categories()[g];
    const auto slots = static_cast<std::size_t>(category.levels);
    terms[g].assign(slots, 0.0);
    sizes[g].assign(slots, 0.0);
    counts[g].assign(slots, 0.0);
    for (std::size_t k = 1; k < slots; ++k) {
      const double bj = B[static_cast<std::size_t>(category.first_column) + k - 1];
      terms[g][k] = bj;
      sizes[g][k] = std::fabs(bj);
    }
  }

  for (std::size_t first = 0; first < n; first += kRowBlock) {
    const std::size_t rows = std::min(kRowBlock, n - first);
    const std::span<double> fitted = std::span<double>(Ycalc).subspan(1 + first, rows);
    const std::span<double> xj = std::span<double>(column).first(rows);
    for (std::size_t i = 0; i < rows; ++i) fitted[i] = start;
    if (R != nullptr) {
      for (std::size_t i = 0; i < rows; ++i) size[i] = std::fabs(Y[1 + first + i]) + b0;
    }
    steps.ForEach(
        [&](int column_index) {
          const auto j = static_cast<std::size_t>(column_index);
          const double bj = B[j];
          U.Column(column_index, first, xj);
          for (std::size_t i = 0; i < rows; ++i) fitted[i] = fitted[i] + bj * xj[i];
          if (R != nullptr) {
            const double size_j = std::fabs(bj);
            for (std::size_t i = 0; i < rows; ++i) size[i] = size[i] + std::fabs(xj[i]) * size_j;
          }
          if (WithMeans) sums[j].Add(xj);
        },
        [&](std::size_t g) {
          CategoryPositions(steps.Categories()[g], first,
                            std::span<std::uint32_t>(pick).first(rows));
          const std::vector<double>& t = terms[g];
          for (std::size_t i = 0; i < rows; ++i) fitted[i] = fitted[i] + t[pick[i]];
          if (R != nullptr) {
            const std::vector<double>& sz = sizes[g];
            for (std::size_t i = 0; i < rows; ++i) size[i] = size[i] + sz[pick[i]];
          }
          if (WithMeans) {
            for (std::size_t i = 0; i < rows; ++i) counts[g][pick[i]] += 1.0;
          }
        });
    if (R != nullptr) {
      for (std::size_t i = 0; i < rows; ++i) {
        size_squares = size_squares + size[i] * size[i];
        residual_squares = residual_squares + (*R)[1 + first + i] * (*R)[1 + first + i];
      }
    }
  }
  FittedPass pass;
  if (R != nullptr) {
    pass.residuals_at_rounding_level = AtRoundingLevel(residual_squares, size_squares, Nvar);
  }
  if (WithMeans && n > 0) {
    pass.means.assign(nvar + 1, 0.0);
    steps.ForEach(
        [&](int j) {
          const auto jj = static_cast<std::size_t>(j);
          pass.means[jj] = sums[jj].Value() / static_cast<double>(n);
        },
        [&](std::size_t g) {
          const CategoryColumns& category = steps.Categories()[g];
          for (std::size_t k = 1; k < counts[g].size(); ++k) {
            pass.means[static_cast<std::size_t>(category.first_column) + k - 1] =
                counts[g][k] / static_cast<double>(n);
          }
        });
  }
  return pass;
}

bool ResidualsAtRoundingLevel(const TMatrix& U, const TVector& Y, const TVector& B,
                              const TVector& R, int N, int Nvar, bool WithConstant) {
  return ResidualsAtRoundingLevel(MatrixDesign(U), Y, B, R, N, Nvar, WithConstant);
}

}  // namespace olsfit
