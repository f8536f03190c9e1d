// File: numeric/stat.h
//
// Sums and means over X[Lb..Ub]. Each accumulates in a double in increasing
// index order, so a result is reproducible to the last bit.
#pragma once

#include "numeric/matrices.h"

namespace olsfit {

// Σ X[i].
[[nodiscard]] double SumOf(const TVector& X, int Lb, int Ub);
// SumOf(X, Lb, Ub) / (Ub - Lb + 1); Ub >= Lb.
[[nodiscard]] double MeanOf(const TVector& X, int Lb, int Ub);
// Σ (X[i] - M)².
[[nodiscard]] double SumSqDev(const TVector& X, int Lb, int Ub, double M);
// Σ (Y[i] - Ycalc[i])².
[[nodiscard]] double SumSqDiff(const TVector& Y, const TVector& Ycalc, int Lb, int Ub);
// Σ W[i]·(X[i] - M)².
[[nodiscard]] double WSumSqDev(const TVector& X, const TVector& W, int Lb, int Ub, double M);
// Σ W[i]·(Y[i] - Ycalc[i])².
[[nodiscard]] double WSumSqDiff(const TVector& Y, const TVector& Ycalc, const TVector& W, int Lb,
                                int Ub);

}  // namespace olsfit
