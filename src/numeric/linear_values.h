// File: numeric/linear_values.h
//
// The values of the multiple linear model at every observation, from the
// variable-major design or a source of it (numeric/design_source.h), read a
// block of rows at a time.
#pragma once

#include <span>
#include <vector>

#include "numeric/design_source.h"
#include "numeric/matrices.h"

namespace olsfit {

// The explained sum of squares of a model with a constant term, Σ (Ycalc[i]
// − mean of Ycalc)², taken from the centred design: Σ over i of
// (Σ_j (U[j][i] − Ū_j)·B[j])², i = 1..N, j = 1..Nvar, in twice the working
// precision. Fitted values close to their mean (a tiny R²) would lose their
// digits in Ycalc[i] − Ybar; the deviations of the design from its means do
// not cancel against anything. A constant error in the means shifts every
// deviation alike and is taken out by centring the deviations once more.
//
// What remains is the rounding of each U[j][i] − Ū_j, which the estimates
// of an ill-conditioned design (large terms of both signs) magnify:
// error_bound is 2ε·sqrt(SSe·Σ_i g_i²) with g_i = Σ_j |U[j][i] − Ū_j|·|B[j]|,
// so a caller can take SSt − SSr instead where that is the better of the two.
struct CentredSum {
  double value = 0.0;
  double error_bound = 0.0;
};
[[nodiscard]] CentredSum CentredExplainedSumOfSquares(const TMatrix& U, const TVector& B, int N,
                                                      int Nvar);
[[nodiscard]] CentredSum CentredExplainedSumOfSquares(const DesignSource& U, const TVector& B,
                                                      int N, int Nvar);

// Whether the residuals R[1..N] of the model are no larger than the
// rounding of its own arithmetic explains:
//   ‖R‖₂ ≤ kExactFitFactor·(p + 1)·ε·‖ |Y| + |b0| + Σ_j |U[j]|·|B[j]| ‖₂,
// with p = Nvar and ε the double precision. Both sides scale alike with the
// units of Y and of every column, so the test does not depend on them. Data
// stored in single precision that do not lie exactly on the model leave
// residuals at least about 1e-8 of their size, orders of magnitude above the
// bound; an exact fit computed in double precision leaves about 1e-16.
inline constexpr double kExactFitFactor = 16.0;
[[nodiscard]] bool ResidualsAtRoundingLevel(const TMatrix& U, const TVector& Y, const TVector& B,
                                            const TVector& R, int N, int Nvar,
                                            bool WithConstant);
[[nodiscard]] bool ResidualsAtRoundingLevel(const DesignSource& U, const TVector& Y,
                                            const TVector& B, const TVector& R, int N, int Nvar,
                                            bool WithConstant);

// Ycalc[i] := b0 + B[1]·U[1][i] + ... + B[Nvar]·U[Nvar][i] for i = 1..N, with
// b0 = B[0] when WithConstant, else 0. Each value receives the same
// operations in the same order as ModelSelection::RowModelValue
// (numeric/models.h), so the values are bit-identical to it; the design is
// read column by column, in its own order, and the loop vectorises. Ycalc
// must be allocated to N.
void LinearModelValues(const TMatrix& U, const TVector& B, int N, int Nvar, bool WithConstant,
                       TVector& Ycalc);
void LinearModelValues(const DesignSource& U, const TVector& B, int N, int Nvar,
                       bool WithConstant, TVector& Ycalc);

// What a fit reads from the design once its estimates are final, taken in
// one pass over the design instead of one per question: the fitted values
// (LinearModelValues, into Ycalc), whether the residuals R are at the
// rounding level (ResidualsAtRoundingLevel; asked only when R is given, and
// Y is read only then), and the means of the design's columns 1..Nvar (only
// when asked), which the centred explained sum needs. The routines above are
// this pass with the other questions left out, so each figure is the one its
// own routine gives, bit for bit.
struct FittedPass {
  bool residuals_at_rounding_level = false;
  std::vector<double> means;  // slots 1..Nvar when asked; slot 0 unused
};
[[nodiscard]] FittedPass FittedValuesPass(const DesignSource& U, const TVector& Y,
                                          const TVector& B, const TVector* R, int N, int Nvar,
                                          bool WithConstant, bool WithMeans, TVector& Ycalc);

// CentredExplainedSumOfSquares with the column means already at hand
// (FittedValuesPass), in one pass over the design.
[[nodiscard]] CentredSum CentredExplainedSumOfSquares(const DesignSource& U, const TVector& B,
                                                      int N, int Nvar,
                                                      std::span<const double> means);

}  // namespace olsfit
