// File: numeric/least_squares_paths.h
//
// The two ways SvdLeastSquares (numeric/least_squares.h) reaches its
// decomposition, exposed so tests can run either one on any design.
//
// The direct path decomposes the whole observation-by-parameter design. The
// tall path reduces the design and the right-hand side together to a
// (p + 1)-square triangle by blocked Householder QR (numeric/tall_qr.h) and
// decomposes the triangle's p × p part instead: the singular values and right
// vectors are those of the design, the work is about 2·N·p² operations on
// cache-resident blocks instead of about 20·N·p² on the whole tall matrix, and
// no N × p copy of the design is made. Both give the same results to rounding.
//
// Internal to the numerical layer.
#pragma once

#include "numeric/matrices.h"

namespace olsfit::lsq_detail {

// Fewest observations for the tall path. A design of a few hundred rows sits
// in cache whole and its direct decomposition takes microseconds, so nothing
// is gained there; the small, hard designs (high-degree polynomials, nearly
// collinear columns) then keep the direct path's digits, which the tall path
// matches only to within a digit either way in their last places.
inline constexpr int kMinTallRows = 256;

// True when a fit of N observations and NParams parameters (constant
// included) takes the tall path: N >= kMinTallRows and N >= 2·(NParams + 1).
// Below the second bound the design is hardly taller than wide and QR first
// would only add work.
[[nodiscard]] bool UsesTallPath(int N, int NParams);

// Both take and return what SvdLeastSquares does.
[[nodiscard]] int DirectLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y,
                                     const TVector& W, int N, int Nvar, bool WithConstant,
                                     TVector& B, TMatrix& V, TVector* Residuals = nullptr,
                                     int* Rank = nullptr);
[[nodiscard]] int TallLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y,
                                   const TVector& W, int N, int Nvar, bool WithConstant,
                                   TVector& B, TMatrix& V, TVector* Residuals = nullptr,
                                   int* Rank = nullptr);
// The tall path with the Householder reduction whatever the design's
// condition; TallLeastSquares takes the Gram route (numeric/gram_qr.h)
// where it is safe.
[[nodiscard]] int HouseholderTallLeastSquares(bool Weighted, const TMatrix& X, const TVector& Y,
                                              const TVector& W, int N, int Nvar,
                                              bool WithConstant, TVector& B, TMatrix& V,
                                              TVector* Residuals = nullptr, int* Rank = nullptr);

}  // namespace olsfit::lsq_detail
