// File: numeric/linear_values.h
//
// The values of the multiple linear model at every observation, from the
// variable-major design.
#pragma once

#include "numeric/matrices.h"

namespace olsfit {

// Ycalc[i] := b0 + B[1]·U[1][i] + ... + B[Nvar]·U[Nvar][i] for i = 1..N, with
// b0 = B[0] when WithConstant, else 0. Each value receives the same
// operations in the same order as RowModelValue (numeric/models.h), so the
// values are bit-identical to it; the design is read column by column, in
// its own order, and the loop vectorises. Ycalc must be allocated to N.
void LinearModelValues(const TMatrix& U, const TVector& B, int N, int Nvar, bool WithConstant,
                       TVector& Ycalc);

}  // namespace olsfit
