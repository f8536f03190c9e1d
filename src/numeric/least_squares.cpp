#include "numeric/least_squares.h"

#include <cmath>

#include "numeric/svd.h"
#include "numeric/svd_kernel.h"

namespace olsfit {

namespace {

using svd_detail::ColumnMajorMatrix;

// Copies the design into the observation-by-parameter work matrix, one row
// per observation: row r holds observation r - Lb + 1, column 0 the constant.
void FillDesign(bool weighted, const TMatrix& x, const TVector& y, const TVector& w, int nvar,
                bool with_constant, int lb, int ub1, ColumnMajorMatrix& a, TVector& b) {
  for (int r = lb; r <= ub1; ++r) {
    const int o = r - lb + 1;
    const double root_w = weighted ? std::sqrt(w[o]) : 1.0;
    if (weighted) {
      b[r] = y[o] * root_w;
      if (with_constant) a(r, 0) = root_w;
      for (int j = 1; j <= nvar; ++j) a(r, j) = x[j][o] * root_w;
    } else {
      b[r] = y[o];
      if (with_constant) a(r, 0) = 1.0;
      for (int j = 1; j <= nvar; ++j) a(r, j) = x[j][o];
    }
  }
}

// Scales every column Lb..Nvar of the design to unit Euclidean norm and
// returns the norms; an all-zero column keeps its values and the factor 1.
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
    norm[c] = 1.0;
    if (sum > 0.0) {
      norm[c] = std::sqrt(sum);
      for (int r = lb; r <= ub1; ++r) a(r, c) = a(r, c) / norm[c];
    }
  }
  return norm;
}

}  // namespace

int SvdLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y, const TVector& W, int N,
                    int Nvar, bool WithConstant, TVector& B, TMatrix& V) {
  // One row per observation; rows start at the lower bound of the
  // parameters.
  const int lb = WithConstant ? 0 : 1;
  const int ub1 = WithConstant ? N - 1 : N;

  ColumnMajorMatrix a(ub1, Nvar);
  TVector b;
  TVector s;
  TMatrix vs;
  TVector q;
  MakeVector(b, ub1);
  MakeVector(s, Nvar);
  MakeMatrix(vs, Nvar, Nvar);
  MakeVector(q, Nvar);

  FillDesign(Weighted, X, Y, W, Nvar, WithConstant, lb, ub1, a, b);
  const TVector norm = ScaleColumnsToUnitNorm(a, lb, ub1, Nvar);

  const int res = svd_detail::Decompose(a, lb, ub1, Nvar, s, vs);
  if (res != kMatOk) return res;
  SvdZeroSmall(s, lb, Nvar, N * MachineEps);
  // Estimates of the scaled design, taken back to the units of the data
  // below.
  TVector scaled_b;
  MakeVector(scaled_b, Nvar);
  svd_detail::Solve(a, s, vs, b, lb, ub1, Nvar, scaled_b);

  for (int k = lb; k <= Nvar; ++k) q[k] = s[k] > 0.0 ? 1.0 / (s[k] * s[k]) : 0.0;

  // The design was A·D⁻¹ with D = diag(norm): the estimates are D⁻¹ times the
  // scaled ones and the covariance D⁻¹·C·D⁻¹, where C, the pseudo-inverse of
  // the scaled design's AᵀA, is V·diag(Q)·Vᵀ.
  for (int i = lb; i <= Nvar; ++i) {
    B[i] = scaled_b[i] / norm[i];
    for (int j = lb; j <= i; ++j) {
      double c = 0.0;
      for (int k = lb; k <= Nvar; ++k) c = c + vs[i][k] * vs[j][k] * q[k];
      c = c / norm[i] / norm[j];
      V[i][j] = c;
      V[j][i] = c;
    }
  }
  return kMatOk;
}

int LinearLeastSquares(bool Weighted, const TMatrix& U, const TVector& Y, const TVector& W,
                       int N, int Nvar, bool WithConstant, TVector& B, TMatrix& V) {
  // RegressionMethod is always 1 (SVD): the normal-equations method is not
  // part of this system.
  return SvdLeastSquares(Weighted, U, Y, W, N, Nvar, WithConstant, B, V);
}

int MultipleFit(const TMatrix& U, const TVector& Y, int N, int Nvar, bool WithConstant,
                TVector& B, TMatrix& V) {
  const TVector no_weights;
  return LinearLeastSquares(false, U, Y, no_weights, N, Nvar, WithConstant, B, V);
}

int WeightedMultipleFit(const TMatrix& U, const TVector& Y, const TVector& W, int N, int Nvar,
                        bool WithConstant, TVector& B, TMatrix& V) {
  return LinearLeastSquares(true, U, Y, W, N, Nvar, WithConstant, B, V);
}

}  // namespace olsfit
