// File: numeric/student_quantile.h
//
// Quantiles of Student's t distribution, for confidence intervals of
// estimates: the critical value q with P(|T| <= q) = level, and the quantile
// of a one-sided probability.
//
// The quantile is the root of the two-sided tail (or, for tails above 1/2,
// of the central probability), found by Newton steps kept inside a bracket.
// The probabilities are evaluated here rather than through ProbStudent: that
// one passes x = nu/(nu + t^2) alone to the incomplete beta function, whose
// continued fraction and log-gamma prefactor lose digits in proportion to nu
// (1e-13 of the quantile at nu = 1e4). Here they are integrals of a power of
// cos over an angle, sums of positive terms whose every factor is formed to
// full precision, and the quantiles come out within a few units of the last
// place of a double.
//
// Like the other special functions, these clear MathStatus on entry
// (numeric/fmath.h) and report a rejected argument through it with a default
// result.
#pragma once

namespace olsfit {

// The t with P(T <= t) = p, T following Student's t with Nu degrees of
// freedom. Nu < 1 or p outside (0, 1): 0 with status -1. A quantile beyond
// the double range: ±MaxReal with status -3.
double StudentQuantile(int Nu, double p);

// The two-sided critical value q >= 0 with P(|T| <= q) = Level: the
// quantile of (1 + Level)/2, computed from the tail 1 - Level without
// rounding (1 - Level is exact for Level >= 1/2). Nu < 1 or Level outside
// [0, 1): 0 with status -1. Too large for a double: MaxReal with status -3.
double StudentCriticalValue(int Nu, double Level);

// The two-sided tail P(|T| >= T0) of Student's t with Nu degrees of freedom,
// to nearly full double precision. Nu < 1: 0 with status -1.
double StudentTail(int Nu, double T0);

}  // namespace olsfit
