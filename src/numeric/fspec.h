// File: numeric/fspec.h
//
// The special functions behind the significance tests: the two-sided tail
// probability of Student's t, the upper tail of Fisher's F, the regularised
// incomplete beta function they are computed from, and the gamma and
// log-gamma functions that one needs.
//
// Every public function here clears MathStatus on entry (numeric/fmath.h)
// and reports a rejected argument through it with a default result; none
// stops the program or allocates memory. Each computes in double precision
// with its operations in a fixed order, so results are reproducible to the
// last digit.
#pragma once

#include <span>

namespace olsfit {

// Two-sided tail probability of Student's t with Nu degrees of freedom:
// P(|t| >= |T|). Nu < 1: 0 with status -1.
double ProbStudent(int Nu, double T);

// Upper-tail probability of Fisher's F with Nu1 and Nu2 degrees of freedom:
// P(F' >= F). Nu1 < 1, Nu2 < 1 or F <= 0: 0 with status -1.
double ProbFisher(int Nu1, int Nu2, double F);

// The regularised incomplete beta integral I_X(A, B), by a power series or
// one of two continued fractions after an argument swap.
// A <= 0, B <= 0 or X < 0: 0 with status -1; X > 1: 1 with status -1.
// A continued fraction that has not converged after 401 passes sets
// status -6 and the last approximation is used (a later gamma evaluation
// inside the same call may clear that status again).
// Near 1, a swapped evaluation never returns more than 1 - MachineEps.
double BetaRegularized(double A, double B, double X);

// The gamma function. 0 or a negative whole number: SignGamma(X)*MaxReal
// (so -MaxReal at 0) with status -2. A result beyond the double range
// (X > MaxGammaArg among them): ±MaxReal with status -3.
double GammaFunc(double X);

// ln |Gamma(X)|. 0 or a negative whole number: MaxReal with status -2;
// X > MaxLnGammaArg: MaxReal with status -3.
double LnGammaFunc(double X);

// Coef[0]*X^N + Coef[1]*X^(N-1) + ... + Coef[N] by Horner's rule.
// Precondition: Coef holds at least N+1 values.
double PolyValue(double X, std::span<const double> Coef, int N);

// X^N + Coef[0]*X^(N-1) + ... + Coef[N-1] by Horner's rule, the leading 1
// implied. Precondition: N >= 1 and Coef holds at least N values.
double PolyValueMonic(double X, std::span<const double> Coef, int N);

// The steps of the functions above, exposed so that their ranges can be
// tested on their own.

// +1 when x > 0; otherwise +1 when trunc(|x|) is odd and -1 when it is even
// (so -1 at 0): the sign of Gamma(x) away from its poles.
double SignGamma(double x);

// Gamma(x) by Stirling's series, for x > 13.
double StirlingGamma(double x);

// z / Gamma-reciprocal series at x, for |x| <= 1/32: the value z*Gamma(x).
// x = 0: MaxReal with status -2; a quotient beyond the double range:
// ±MaxReal with status -3.
double GammaNearZero(double x, double z);

// ln Gamma(x) by Stirling's series, for x >= 13.
double LnGammaStirling(double x);

// The power series of I_x(a, b), for b*x <= 1 and x <= 0.95.
double BetaSeries(double a, double b, double x);

// The two continued fractions of the incomplete beta function; see
// BetaRegularized for how they are combined. After 401 passes without
// convergence: status -6 and the last approximation.
double BetaFractionA(double a, double b, double x);
double BetaFractionB(double a, double b, double x);

}  // namespace olsfit
