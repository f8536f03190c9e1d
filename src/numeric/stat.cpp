/*
 * One-pass sums over an inclusive index range, giving 0 when it is empty; the deviation sums take
 * a mean the caller computed beforehand.
 */
#include "numeric/stat.h"

namespace olsfit {

double SumOf(const TVector& X, int Lb, int Ub) {
  double sum = 0.0;
  for (int i = Lb; i <= Ub; ++i) sum = sum + X[i];
  return sum;
}

double MeanOf(const TVector& X, int Lb, int Ub) { return SumOf(X, Lb, Ub) / (Ub - Lb + 1); }

// M need not be the mean of X: the regression summary passes fitted values with the mean of the
// observations.
double SumSqDev(const TVector& X, int Lb, int Ub, double M) {
  double sum = 0.0;
  for (int i = Lb; i <= Ub; ++i) {
    const double d = X[i] - M;
    sum = sum + d * d;
  }
  return sum;
}

double SumSqDiff(const TVector& Y, const TVector& Ycalc, int Lb, int Ub) {
  double sum = 0.0;
  for (int i = Lb; i <= Ub; ++i) {
    const double d = Y[i] - Ycalc[i];
    sum = sum + d * d;
  }
  return sum;
}

double WSumSqDev(const TVector& X, const TVector& W, int Lb, int Ub, double M) {
  double sum = 0.0;
  for (int i = Lb; i <= Ub; ++i) {
    const double d = X[i] - M;
    sum = sum + W[i] * (d * d);
  }
  return sum;
}

double WSumSqDiff(const TVector& Y, const TVector& Ycalc, const TVector& W, int Lb, int Ub) {
  double sum = 0.0;
  for (int i = Lb; i <= Ub; ++i) {
    const double d = Y[i] - Ycalc[i];
    // The weight enters unrooted, outside the square: W 4 and d 3 add 36.
    sum = sum + W[i] * (d * d);
  }
  return sum;
}

}  // namespace olsfit
