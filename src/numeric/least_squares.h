// File: numeric/least_squares.h
//
// The multiple linear least-squares fit through a singular value
// decomposition of the (optionally weighted) design, never through normal
// equations. The result codes are those of numeric/fmath.h: kMatOk, or
// kMatNonConvergence passed up from the decomposition.
#pragma once

#include "numeric/fmath.h"
#include "numeric/design_source.h"
#include "numeric/matrices.h"

namespace olsfit {

// Fits Y[1..N] on the variables X[1..Nvar][1..N] (variable-major), with the
// constant term b0 when WithConstant. When Weighted, row o of the design and
// Y[o] are multiplied by sqrt(W[o]); W is not read otherwise.
//
// On success writes the estimates B[Lb..Nvar] and the unscaled covariance
// V[Lb..Nvar][Lb..Nvar], the (pseudo-)inverse of AᵀA not yet multiplied by
// the residual variance; Lb is 0 with a constant term, else 1, and B[0] and
// row and column 0 of V are then not touched. B and V must be allocated to
// at least Nvar. A direction whose singular value falls below N·MachineEps
// times the largest is treated as an exact zero: no error, the minimum-norm
// solution, and the covariance leaves that direction out. A parameter whose
// column takes part in a dropped direction is not determined by the data:
// its row and column of V are 0, so its standard error reads 0 (not
// estimated) rather than that of the pseudo-inverse.
//
// Each column of the design is scaled to unit Euclidean norm before the
// decomposition (an all-zero column is left as it is, and its estimate and
// covariance are exactly 0), so the units of a variable do not decide which
// directions count as negligible; estimates and covariance are returned in
// the units of the data.
//
// A tall design (numeric/least_squares_paths.h says when) is first reduced
// with the right-hand side to a small triangle by blocked Householder QR,
// read from X a block of rows at a time; the triangle is decomposed instead
// of the design. Nothing of size N × Nvar is allocated on that path.
//
// The first solution is then refined, with the residual vector, in twice the
// working precision on the design as stored (numeric/refinement.h), and the
// covariance of an ill-conditioned design against AᵀA formed the same way;
// a dropped direction stays dropped. When Residuals is given it receives the
// refined residuals r[1..N] (of the weighted rows when Weighted). When Rank
// is given it receives the number of directions the fit kept: the
// parameters less the dropped directions, all-zero columns included. The
// degrees of freedom of the fit are counted from it.
//
// Returns kMatOk, or kMatNonConvergence without writing B, V, Residuals or
// Rank.
[[nodiscard]] int SvdLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y,
                                  const TVector& W, int N, int Nvar, bool WithConstant,
                                  TVector& B, TMatrix& V, TVector* Residuals = nullptr, int* Rank = nullptr);

// The same fit on explanatory variables read through a source
// (numeric/design_source.h), which the tall path reads a block of rows at a
// time: nothing of size N × Nvar is then held in double anywhere. The direct
// path (small N) copies the design into its work matrix as before. Results
// are those of the matrix form on the same values, bit for bit.
[[nodiscard]] int SvdLeastSquares(bool Weighted, const DesignSource& X, const TVector& Y,
                                  const TVector& W, int N, int Nvar, bool WithConstant,
                                  TVector& B, TMatrix& V, TVector* Residuals = nullptr,
                                  int* Rank = nullptr);

// The linear least-squares entry of the model layer. The only method is the
// SVD fit above, with the same arguments and result.
[[nodiscard]] int LinearLeastSquares(bool Weighted, const TMatrix& U, const TVector& Y,
                                     const TVector& W, int N, int Nvar, bool WithConstant,
                                     TVector& B, TMatrix& V, TVector* Residuals = nullptr, int* Rank = nullptr);
[[nodiscard]] int LinearLeastSquares(bool Weighted, const DesignSource& U, const TVector& Y,
                                     const TVector& W, int N, int Nvar, bool WithConstant,
                                     TVector& B, TMatrix& V, TVector* Residuals = nullptr,
                                     int* Rank = nullptr);

// LinearLeastSquares without weights.
[[nodiscard]] int MultipleFit(const TMatrix& U, const TVector& Y, int N, int Nvar,
                              bool WithConstant, TVector& B, TMatrix& V,
                              TVector* Residuals = nullptr, int* Rank = nullptr);
[[nodiscard]] int MultipleFit(const DesignSource& U, const TVector& Y, int N, int Nvar,
                              bool WithConstant, TVector& B, TMatrix& V,
                              TVector* Residuals = nullptr, int* Rank = nullptr);

// LinearLeastSquares with the weights W[1..N].
[[nodiscard]] int WeightedMultipleFit(const TMatrix& U, const TVector& Y, const TVector& W, int N,
                                      int Nvar, bool WithConstant, TVector& B, TMatrix& V,
                                      TVector* Residuals = nullptr, int* Rank = nullptr);
[[nodiscard]] int WeightedMultipleFit(const DesignSource& U, const TVector& Y, const TVector& W,
                                      int N, int Nvar, bool WithConstant, TVector& B, TMatrix& V,
                                      TVector* Residuals = nullptr, int* Rank = nullptr);

}  // namespace olsfit
