#include "numeric/least_squares.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "numeric/design_source.h"
#include "numeric/gram_qr.h"
#include "numeric/least_squares_paths.h"
#include "numeric/refinement.h"
#include "numeric/svd.h"
#include "numeric/svd_kernel.h"
#include "numeric/tall_qr.h"
#include "support/wide_clones.h"

namespace olsfit {

namespace {

using svd_detail::ColumnMajorMatrix;

// Copies the design into the observation-by-parameter work matrix, one row
// per observation: row r holds observation r - Lb + 1, column 0 the constant.
void FillDesign(bool weighted, const DesignSource& x, const TVector& y, const TVector& w, int nvar,
                bool with_constant, int lb, int ub1, ColumnMajorMatrix& a, TVector& b) {
  const auto n = static_cast<std::size_t>(ub1 - lb + 1);
  std::vector<double> column(n);
  std::vector<double> root_w(n, 1.0);
  for (int r = lb; r <= ub1; ++r) {
    const int o = r - lb + 1;
    const auto i = static_cast<std::size_t>(o - 1);
    if (weighted) root_w[i] = std::sqrt(w[o]);
    b[r] = weighted ? y[o] * root_w[i] : y[o];
    if (with_constant) a(r, 0) = root_w[i];
  }
  for (int j = 1; j <= nvar; ++j) {
    x.Column(j, 0, column);
    for (int r = lb; r <= ub1; ++r) {
      const auto i = static_cast<std::size_t>(r - lb);
      a(r, j) = weighted ? column[i] * root_w[i] : column[i];
    }
  }
}

// Scales every column Lb..Nvar of the design to unit Euclidean norm and
// returns the norms; an all-zero column keeps its values and gets the norm 0.
//
// The tolerance that drops small singular values is relative to the largest
// one, so on the raw design it depends on the units of the columns: a
// variable in dollars beside one in millions, or the powers of a
// polynomial, would have well-determined directions dropped or robbed of
// most of their digits. Whatever factor divides a column here also divides
// its estimate and covariance afterwards. The plain sum of squares cannot
// overflow or underflow for this system's data: they are single-precision
// values, whose squares lie far inside the double range.
TVector ScaleColumnsToUnitNorm(ColumnMajorMatrix& a, int lb, int ub1, int nvar) {
  TVector norm;
  MakeVector(norm, nvar);
  for (int c = lb; c <= nvar; ++c) {
    double sum = 0.0;
    for (int r = lb; r <= ub1; ++r) sum = sum + a(r, c) * a(r, c);
    norm[c] = 0.0;
    if (sum > 0.0) {
      norm[c] = std::sqrt(sum);
      for (int r = lb; r <= ub1; ++r) a(r, c) = a(r, c) / norm[c];
    }
  }
  return norm;
}

// B[Lb..Nvar] and V[Lb..Nvar][Lb..Nvar] from the decomposition of the scaled
// design: its singular values S, right vectors Vs and solution ScaledB.
//
// The design was A·D⁻¹ with D = diag(norm): the estimates are D⁻¹ times the
// scaled ones and the covariance D⁻¹·C·D⁻¹, where C, the pseudo-inverse of
// the scaled design's AᵀA, is Vs·diag(Q)·Vsᵀ with Q[k] = 1/S[k]² (0 for a
// dropped direction).
//
// A column of zeros (norm 0, an empty dummy) has the exact minimum-norm
// estimate 0 and no covariance. The decomposition leaves it exactly so only
// when it is the last column; elsewhere the rotations that pass through it
// leave rounding noise of about 1e-16, and a noise estimate over a noise
// standard error makes a t value that reports an empty column as
// significant. Its estimate, row and column are therefore set to 0.
void WriteSolution(const TVector& s, const TMatrix& vs, const TVector& scaled_b,
                   const TVector& norm, int lb, int nvar, TVector& b, TMatrix& v) {
  TVector q;
  MakeVector(q, nvar);
  for (int k = lb; k <= nvar; ++k) q[k] = s[k] > 0.0 ? 1.0 / (s[k] * s[k]) : 0.0;
  // A dropped direction adds an exact zero to every sum: only the kept ones
  // are summed, which leaves each sum as it was and makes a design of far
  // more parameters than observations cost p² times the rank, not p³.
  // Their components are gathered row by row into one block, so that the
  // sums read it in order.
  std::vector<int> kept;
  for (int k = lb; k <= nvar; ++k) {
    if (q[k] != 0.0) kept.push_back(k);
  }
  const std::size_t r = kept.size();
  std::vector<double> parts(static_cast<std::size_t>(nvar + 1) * r);
  for (int i = lb; i <= nvar; ++i) {
    for (std::size_t t = 0; t < r; ++t) {
      parts[static_cast<std::size_t>(i) * r + t] = vs[i][kept[t]];
    }
  }
  for (int i = lb; i <= nvar; ++i) {
    b[i] = norm[i] > 0.0 ? scaled_b[i] / norm[i] : 0.0;
    const double* vi = parts.data() + static_cast<std::size_t>(i) * r;
    for (int j = lb; j <= i; ++j) {
      double c = 0.0;
      if (norm[i] > 0.0 && norm[j] > 0.0) {
        const double* vj = parts.data() + static_cast<std::size_t>(j) * r;
        for (std::size_t t = 0; t < r; ++t) c = c + vi[t] * vj[t] * q[kept[t]];
        c = c / norm[i] / norm[j];
      }
      v[i][j] = c;
      v[j][i] = c;
    }
  }
}

// The scaling of the design's columns for the tall reduction, on every
// value of every pass: built for wide vectors too, and chosen at load time.
// Each value is divided alone, so every build gives the same doubles.
OLSFIT_WIDE_CLONES void Scale(double* col, double norm, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) col[i] = col[i] / norm;
}

OLSFIT_WIDE_CLONES void ScaleWeighted(double* col, const double* root_w, double norm,
                                      std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) col[i] = col[i] * root_w[i] / norm;
}

// The number of singular values S[Lb..Nvar] that the tolerance kept.
int KeptDirections(const TVector& s, int lb, int nvar) {
  int kept = 0;
  for (int k = lb; k <= nvar; ++k) {
    if (s[k] > 0.0) ++kept;
  }
  return kept;
}

// A parameter whose column takes part in a dropped direction is not
// determined by the data: any multiple of that direction could be added to
// the estimates without changing a fitted value. The minimum-norm estimate
// is kept, but the covariance of the pseudo-inverse would give it a
// standard error, and with it a t value, as if it had been estimated; its
// row and column of V are cleared instead, so it reads as not estimated.
// Components below √ε of the unit direction are rounding, not a part.
void ClearUndeterminedParameters(const TVector& s, const TMatrix& vs, int lb, int nvar,
                                 TMatrix& v) {
  const double part = std::sqrt(MachineEps);
  // The parameters first, then their rows and columns once each: clearing
  // per dropped direction cost p³ on a design of far more parameters than
  // observations, where nearly every direction is dropped.
  std::vector<int> dropped;
  for (int k = lb; k <= nvar; ++k) {
    if (!(s[k] > 0.0)) dropped.push_back(k);
  }
  std::vector<int> undetermined;
  for (int j = lb; j <= nvar; ++j) {
    const auto part_of = [&](int k) { return std::fabs(vs[j][k]) > part; };
    if (std::any_of(dropped.begin(), dropped.end(), part_of)) undetermined.push_back(j);
  }
  for (int i = lb; i <= nvar; ++i) {
    for (const int j : undetermined) v[i][j] = 0.0;
  }
  for (const int j : undetermined) {
    for (int i = lb; i <= nvar; ++i) v[j][i] = 0.0;
  }
}

// Refines the estimates and the covariance of either path in place.
void Refine(bool weighted, const DesignSource& x, const TVector& y, const TVector& w, int n, int nvar,
            int lb, const TVector& s, const TMatrix& vs, const TVector& norm, TVector& b,
            TMatrix& v, TVector* residuals) {
  lsq_detail::DesignColumns cols(weighted, x, y, w, n);
  const lsq_detail::GramSystem gram(cols, lb, nvar, s, norm);
  TVector r;
  lsq_detail::RefineSolution(cols, lb, nvar, s, vs, norm, gram, b, r);
  lsq_detail::RefineCovariance(gram, lb, nvar, s, vs, norm, v);
  if (residuals != nullptr) *residuals = std::move(r);
}

}  // namespace

namespace lsq_detail {

bool UsesTallPath(int N, int NParams) {
  return N >= kMinTallRows && static_cast<std::int64_t>(N) >= 2 * (static_cast<std::int64_t>(NParams) + 1);
}

namespace {

int DirectFit(bool Weighted, const DesignSource& X, const TVector& Y, const TVector& W, int N,
              int Nvar, bool WithConstant, TVector& B, TMatrix& V, TVector* Residuals,
              int* Rank) {
  // One row per observation; rows start at the lower bound of the
  // parameters.
  const int lb = WithConstant ? 0 : 1;
  const int ub1 = WithConstant ? N - 1 : N;

  ColumnMajorMatrix a(ub1, Nvar);
  TVector b;
  TVector s;
  TMatrix vs;
  MakeVector(b, ub1);
  MakeVector(s, Nvar);
  MakeMatrix(vs, Nvar, Nvar);

  FillDesign(Weighted, X, Y, W, Nvar, WithConstant, lb, ub1, a, b);
  const TVector norm = ScaleColumnsToUnitNorm(a, lb, ub1, Nvar);

  const int res = svd_detail::Decompose(a, lb, ub1, Nvar, s, vs);
  if (res != kMatOk) return res;
  SvdZeroSmall(s, lb, Nvar, N * MachineEps);
  TVector scaled_b;
  MakeVector(scaled_b, Nvar);
  svd_detail::Solve(a, s, vs, b, lb, ub1, Nvar, scaled_b);
  WriteSolution(s, vs, scaled_b, norm, lb, Nvar, B, V);
  Refine(Weighted, X, Y, W, N, Nvar, lb, s, vs, norm, B, V, Residuals);
  ClearUndeterminedParameters(s, vs, lb, Nvar, V);
  if (Rank != nullptr) *Rank = KeptDirections(s, lb, Nvar);
  return kMatOk;
}

// The tall path with its reduction to the triangle chosen: through the Gram
// matrix (numeric/gram_qr.h) when Gram is true and that route is safe for
// the design, otherwise by the blocked Householder fold.
int TallFit(bool gram_first, bool Weighted, const DesignSource& X, const TVector& Y, const TVector& W,
            int N, int Nvar, bool WithConstant, TVector& B, TMatrix& V, TVector* Residuals,
            int* Rank) {
  const int lb = WithConstant ? 0 : 1;
  const int np = Nvar - lb + 1;  // parameters; column np of [A | b] is b
  // The scaling factors of the columns, once they are known (until then,
  // the blocks hold the columns as they are).
  TVector norm;

  // Rows First..First+Rows-1 (0-based) of the scaled [A | b] into a
  // column-major block of leading dimension Ld, the parameters' columns
  // Columns in order and b after them; variable-major input makes each
  // column one contiguous copy.
  std::vector<double> root_w(static_cast<std::size_t>(
      std::max(qr_detail::kBlockRows, qr_detail::kGramBlockRows)), 1.0);
  auto fill = [&](std::int64_t first, int rows, double* block, std::size_t ld,
                  const std::vector<int>& columns) {
    const int o0 = static_cast<int>(first) + 1;
    if (Weighted) {
      for (int i = 0; i < rows; ++i) root_w[static_cast<std::size_t>(i)] = std::sqrt(W[o0 + i]);
    }
    const auto count = static_cast<std::size_t>(rows);
    std::size_t at = 0;
    for (const int c : columns) {
      double* col = block + at * ld;
      const double f = !norm.empty() && norm[c] > 0.0 ? norm[c] : 1.0;
      if (c == 0) {
        for (std::size_t i = 0; i < count; ++i) col[i] = root_w[i] / f;
      } else {
        X.Column(c, static_cast<std::size_t>(first), std::span<double>(col, count));
        if (Weighted) {
          ScaleWeighted(col, root_w.data(), f, count);
        } else if (f != 1.0) {
          Scale(col, f, count);
        }
      }
      ++at;
    }
    double* rhs = block + at * ld;
    for (int i = 0; i < rows; ++i) {
      rhs[i] = Weighted ? Y[o0 + i] * root_w[static_cast<std::size_t>(i)] : Y[o0 + i];
    }
  };

  // R and Qᵀb with the parameters' bounds.
  TMatrix r;
  TVector qtb;
  MakeMatrix(r, Nvar, Nvar);
  MakeVector(qtb, Nvar);

  std::vector<int> all;
  for (int c = lb; c <= Nvar; ++c) all.push_back(c);

  // The Gram route's first pass reads the columns as they are, and its
  // diagonal gives their norms: a pass of their own is spared. Any factors
  // would do, as long as the rest of the fit takes the same ones; the
  // Householder fold takes them too, whichever reduction runs.
  std::vector<double> first_gram =
      qr_detail::GramMatrix(N, np, [&](std::int64_t first, int rows, double* block) {
        fill(first, rows, block, qr_detail::kGramBlockStride, all);
      });
  MakeVector(norm, Nvar);
  for (int c = lb; c <= Nvar; ++c) {
    const auto k = static_cast<std::size_t>(c - lb);
    const double sum = first_gram[k * static_cast<std::size_t>(np) + k];
    // A value that is not finite leaves the norm so, not 0: the column is
    // not empty, and the decomposition must see it.
    norm[c] = sum == 0.0 ? 0.0 : std::sqrt(sum);
  }

  // The Gram route factors the columns that are not all zero; an empty
  // column keeps a zero row and column in R, as the Householder fold leaves
  // it. A column with a value that is not finite stays in, so that the route
  // refuses it and the decomposition reports it as before.
  std::vector<int> nonzero;
  for (int c = lb; c <= Nvar; ++c) {
    if (norm[c] != 0.0) nonzero.push_back(c);
  }
  // Their first-pass AᵀA, scaled as the second pass reads them. The
  // unscaled one goes at once: a wide design's square matrices are what its
  // memory was priced by.
  const std::size_t m = nonzero.size();
  std::vector<double> scaled_gram(gram_first ? m * m : 0, 0.0);
  for (std::size_t b = 0; gram_first && b < m; ++b) {
    for (std::size_t a = 0; a <= b; ++a) {
      const auto i = static_cast<std::size_t>(nonzero[a] - lb);
      const auto j = static_cast<std::size_t>(nonzero[b] - lb);
      scaled_gram[b * m + a] =
          first_gram[j * static_cast<std::size_t>(np) + i] / norm[nonzero[a]] / norm[nonzero[b]];
    }
  }
  std::vector<double>().swap(first_gram);
  std::vector<double> gram_r, gram_qtb;
  const bool by_gram =
      gram_first && !nonzero.empty() && N >= static_cast<int>(m) &&
      qr_detail::GramTriangle(
          N, static_cast<int>(m), std::move(scaled_gram),
          [&](std::int64_t first, int rows, double* block) {
            fill(first, rows, block, qr_detail::kGramBlockStride, nonzero);
          },
          gram_r, gram_qtb);
  if (by_gram) {
    for (std::size_t a = 0; a < m; ++a) {
      for (std::size_t b = a; b < m; ++b) r[nonzero[a]][nonzero[b]] = gram_r[b * m + a];
      qtb[nonzero[a]] = gram_qtb[a];
    }
  } else {
    using qr_detail::kBlockRows;
    qr_detail::TallTriangle tri(np + 1);
    std::vector<double> block(static_cast<std::size_t>(kBlockRows) *
                              static_cast<std::size_t>(np + 1));
    for (std::int64_t first = 0; first < N; first += kBlockRows) {
      const int rows = static_cast<int>(std::min<std::int64_t>(kBlockRows, N - first));
      // Rows of zeros change nothing: they pad a short last block.
      if (rows < kBlockRows) std::fill(block.begin(), block.end(), 0.0);
      fill(first, rows, block.data(), kBlockRows, all);
      tri.Fold(block);
    }
    for (int i = lb; i <= Nvar; ++i) {
      for (int j = i; j <= Nvar; ++j) r[i][j] = tri(i - lb, j - lb);
      qtb[i] = tri(i - lb, np);
    }
  }

  TVector s;
  TMatrix vs;
  MakeVector(s, Nvar);
  MakeMatrix(vs, Nvar, Nvar);
  const int res = SvdDecompose(r, lb, Nvar, Nvar, s, vs);
  if (res != kMatOk) return res;
  // The tolerance is that of the whole design: it counts observations.
  SvdZeroSmall(s, lb, Nvar, N * MachineEps);
  TVector scaled_b;
  MakeVector(scaled_b, Nvar);
  SvdSolve(r, s, vs, qtb, lb, Nvar, Nvar, scaled_b);
  WriteSolution(s, vs, scaled_b, norm, lb, Nvar, B, V);
  Refine(Weighted, X, Y, W, N, Nvar, lb, s, vs, norm, B, V, Residuals);
  ClearUndeterminedParameters(s, vs, lb, Nvar, V);
  if (Rank != nullptr) *Rank = KeptDirections(s, lb, Nvar);
  return kMatOk;
}

}  // namespace

int DirectLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y, const TVector& W,
                       int N, int Nvar, bool WithConstant, TVector& B, TMatrix& V,
                       TVector* Residuals, int* Rank) {
  return DirectFit(Weighted, MatrixDesign(X), Y, W, N, Nvar, WithConstant, B, V, Residuals,
                   Rank);
}

int TallLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y, const TVector& W, int N,
                     int Nvar, bool WithConstant, TVector& B, TMatrix& V, TVector* Residuals,
                     int* Rank) {
  return TallFit(true, Weighted, MatrixDesign(X), Y, W, N, Nvar, WithConstant, B, V, Residuals,
                 Rank);
}

int HouseholderTallLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y,
                                const TVector& W, int N, int Nvar, bool WithConstant, TVector& B,
                                TMatrix& V, TVector* Residuals, int* Rank) {
  return TallFit(false, Weighted, MatrixDesign(X), Y, W, N, Nvar, WithConstant, B, V, Residuals,
                 Rank);
}

}  // namespace lsq_detail

int SvdLeastSquares(bool Weighted, const DesignSource& X, const TVector& Y, const TVector& W,
                    int N, int Nvar, bool WithConstant, TVector& B, TMatrix& V,
                    TVector* Residuals, int* Rank) {
  const int nparams = Nvar - (WithConstant ? 0 : 1) + 1;
  if (lsq_detail::UsesTallPath(N, nparams)) {
    return lsq_detail::TallFit(true, Weighted, X, Y, W, N, Nvar, WithConstant, B, V, Residuals,
                               Rank);
  }
  return lsq_detail::DirectFit(Weighted, X, Y, W, N, Nvar, WithConstant, B, V, Residuals, Rank);
}

int SvdLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y, const TVector& W, int N,
                    int Nvar, bool WithConstant, TVector& B, TMatrix& V, TVector* Residuals,
                    int* Rank) {
  return SvdLeastSquares(Weighted, MatrixDesign(X), Y, W, N, Nvar, WithConstant, B, V, Residuals,
                         Rank);
}

int LinearLeastSquares(bool Weighted, const DesignSource& U, const TVector& Y, const TVector& W,
                       int N, int Nvar, bool WithConstant, TVector& B, TMatrix& V,
                       TVector* Residuals, int* Rank) {
  // RegressionMethod is always 1 (SVD): the normal-equations method is not
  // part of this system.
  return SvdLeastSquares(Weighted, U, Y, W, N, Nvar, WithConstant, B, V, Residuals, Rank);
}

int LinearLeastSquares(bool Weighted, const TMatrix& U, const TVector& Y, const TVector& W,
                       int N, int Nvar, bool WithConstant, TVector& B, TMatrix& V,
                       TVector* Residuals, int* Rank) {
  return LinearLeastSquares(Weighted, MatrixDesign(U), Y, W, N, Nvar, WithConstant, B, V,
                            Residuals, Rank);
}

int MultipleFit(const DesignSource& U, const TVector& Y, int N, int Nvar, bool WithConstant,
                TVector& B, TMatrix& V, TVector* Residuals, int* Rank) {
  const TVector no_weights;
  return LinearLeastSquares(false, U, Y, no_weights, N, Nvar, WithConstant, B, V, Residuals,
                            Rank);
}

int MultipleFit(const TMatrix& U, const TVector& Y, int N, int Nvar, bool WithConstant,
                TVector& B, TMatrix& V, TVector* Residuals, int* Rank) {
  return MultipleFit(MatrixDesign(U), Y, N, Nvar, WithConstant, B, V, Residuals, Rank);
}

int WeightedMultipleFit(const DesignSource& U, const TVector& Y, const TVector& W, int N,
                        int Nvar, bool WithConstant, TVector& B, TMatrix& V, TVector* Residuals,
                        int* Rank) {
  return LinearLeastSquares(true, U, Y, W, N, Nvar, WithConstant, B, V, Residuals, Rank);
}

int WeightedMultipleFit(const TMatrix& U, const TVector& Y, const TVector& W, int N, int Nvar,
                        bool WithConstant, TVector& B, TMatrix& V, TVector* Residuals,
                        int* Rank) {
  return WeightedMultipleFit(MatrixDesign(U), Y, W, N, Nvar, WithConstant, B, V, Residuals, Rank);
}

}  // namespace olsfit
