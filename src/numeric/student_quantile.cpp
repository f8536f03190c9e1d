#include "numeric/student_quantile.h"

#include <cmath>
#include <limits>

#include "numeric/fmath.h"

namespace olsfit {

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;

// ln Gamma(z) - ((z - 1/2) ln z - z + ln(2 pi)/2): the sum of Stirling's
// series, for z >= 10, where its seven terms leave an error below 3e-17.
double StirlingRemainder(double z) {
  const double r = 1.0 / z;
  const double r2 = r * r;
  return r * (1.0 / 12.0 -
              r2 * (1.0 / 360.0 -
                    r2 * (1.0 / 1260.0 -
                          r2 * (1.0 / 1680.0 -
                                r2 * (1.0 / 1188.0 - r2 * (691.0 / 360360.0 - r2 / 156.0))))));
}

// Gamma(a + 1/2) / (Gamma(a) sqrt(a)), which tends to 1 as a grows. For
// a >= 10 the logarithm is a log1p(1/(2a)) - 1/2 plus the difference of two
// Stirling remainders: small terms only, so the ratio is exact to a few
// units of the last place. Below 10 the ratio is carried down from a + n by
// Gamma(a + 1/2)/Gamma(a) = Gamma(a + 3/2)/Gamma(a + 1) * a/(a + 1/2).
double GammaHalfRatio(double a) {
  double z = a;
  double factor = 1.0;
  while (z < 10.0) {
    factor *= z / (z + 0.5);
    z += 1.0;
  }
  const double log_ratio =
      z * std::log1p(0.5 / z) - 0.5 + (StirlingRemainder(z + 0.5) - StirlingRemainder(z));
  return std::exp(log_ratio) * factor * std::sqrt(z / a);
}

// The two-sided tail and the central probability as integrals over the
// angle: with t = sqrt(nu) tan(theta) the density becomes a power of
// cos(theta), and
//
//   P(|T| >= t) = K * integral of cos^(nu-1) over [theta0, pi/2],
//   P(|T| <  t) = K * integral of cos^(nu-1) over [0, theta0],
//
// theta0 = atan(t/sqrt(nu)), K = 2 GammaHalfRatio(nu/2) sqrt(nu/(2 pi)).
// Every term of either sum is positive, so nothing cancels however small
// the probability or however many the degrees of freedom (the continued
// fraction of the incomplete beta function loses digits in proportion to nu
// near the mean). The tail is taken when it is the smaller of the two, the
// central probability otherwise, so that neither is found as the difference
// from 1 of a value near 1.
//
// The integrals are taken by the tanh-sinh rule, whose nodes crowd
// double-exponentially at both ends: with many degrees of freedom the mass
// sits in a layer about 1/(t sqrt(nu)) wide at one end, and the rule
// resolves it without knowing its width. Each node comes with its distance
// to both ends, so an angle near pi/2 is known by its complement: cos(theta)
// is then sin(pi/2 - theta), and near 0 it is 1 - 2 sin^2(theta/2), both
// keeping their digits under the power nu - 1.
struct AngleRange {
  double theta0 = 0.0;  // atan(t/sqrt(nu))
  double phi0 = 0.0;    // pi/2 - theta0, formed as atan(sqrt(nu)/t)
};

// cos(theta)^power, theta being given with its complement phi = pi/2 - theta;
// the smaller of the two is the accurate one.
double CosPower(double power, double theta, double phi) {
  if (power == 0.0) return 1.0;
  double log_cos;
  if (theta <= kPi / 4.0) {
    const double half = std::sin(theta / 2.0);
    log_cos = std::log1p(-2.0 * half * half);
  } else {
    log_cos = std::log(std::sin(phi));
  }
  return std::exp(power * log_cos);
}

// The tanh-sinh rule on [0, length] for g(from_left, from_right): s runs
// over [-kReach, kReach] in steps h = 2^-level, the node lying at
// length/(1 + exp(-2u)), u = (pi/2) sinh(s); beyond kReach the weights fall
// below 1e-35 of the interval. Each level adds the nodes halfway between the
// previous ones; the error about squares from one level to the next, so a
// change below 1e-10 of the sum leaves it exact to rounding.
template <typename Integrand>
double TanhSinhIntegral(double length, const Integrand &g) {
  constexpr double kReach = 4.0;
  constexpr int kMaxLevel = 14;
  const auto node_term = [&](double s) {
    const double u = kPi / 2.0 * std::sinh(s);
    const double from_left = length / (1.0 + std::exp(-2.0 * u));
    const double from_right = length / (1.0 + std::exp(2.0 * u));
    const double cosh_u = std::cosh(u);
    const double weight = length * kPi / 2.0 * std::cosh(s) / (2.0 * cosh_u * cosh_u);
    if (!(weight > 0.0)) return 0.0;
    return weight * g(from_left, from_right);
  };
  double h = 1.0;
  double sum = node_term(0.0);
  for (double s = h; s <= kReach; s += h) sum += node_term(s) + node_term(-s);
  double estimate = h * sum;
  for (int level = 1; level <= kMaxLevel; ++level) {
    h /= 2.0;
    for (double s = h; s <= kReach; s += 2.0 * h) sum += node_term(s) + node_term(-s);
    const double refined = h * sum;
    if (std::fabs(refined - estimate) <= 1e-10 * refined) return refined;
    estimate = refined;
  }
  SetMathStatus(kMathPrecisionLoss);
  return estimate;
}

double AngleFactor(double nu) {
  return 2.0 * GammaHalfRatio(nu / 2.0) * std::sqrt(nu / (2.0 * kPi));
}

AngleRange RangeOf(double nu, double t) {
  const double root = std::sqrt(nu);
  return {std::atan2(t, root), std::atan2(root, t)};
}

// P(|T| >= t) for t >= 0.
double TwoSidedTail(double nu, double t) {
  if (t == 0.0) return 1.0;
  if (std::isinf(t)) return 0.0;
  const AngleRange range = RangeOf(nu, t);
  // Nodes over phi in [0, phi0]: theta = theta0 + (phi0 - phi).
  const double integral = TanhSinhIntegral(range.phi0, [&](double from_left, double from_right) {
    return CosPower(nu - 1.0, range.theta0 + from_right, from_left);
  });
  return AngleFactor(nu) * integral;
}

// P(|T| < t) for t >= 0.
double CentralProbability(double nu, double t) {
  if (t == 0.0) return 0.0;
  if (std::isinf(t)) return 1.0;
  const AngleRange range = RangeOf(nu, t);
  // Nodes over theta in [0, theta0]: phi = phi0 + (theta0 - theta).
  const double integral = TanhSinhIntegral(range.theta0, [&](double from_left, double from_right) {
    return CosPower(nu - 1.0, from_left, range.phi0 + from_right);
  });
  return AngleFactor(nu) * integral;
}

// Twice the density of Student's t at t: minus the slope of the two-sided
// tail.
double TwiceDensity(double nu, double t) {
  const double s = t / std::sqrt(nu);
  const double log1p_s2 = s < 1e100 ? std::log1p(s * s) : 2.0 * std::log(s);
  // Gamma((nu+1)/2) / (Gamma(nu/2) sqrt(nu pi)) = GammaHalfRatio(nu/2) / sqrt(2 pi).
  return 2.0 * GammaHalfRatio(nu / 2.0) / std::sqrt(2.0 * kPi) *
         std::exp(-(nu + 1.0) / 2.0 * log1p_s2);
}

// The t >= 0 whose two-sided tail is alpha, 0 < alpha <= 1. The tail is
// convex and falling (the central probability concave and rising), so a Newton
// step from the left of the root stays on the left and one from the right lands
// on the left; the bracket [lo, hi] catches a step that leaves it anyway
// (rounding, a density that underflows) and replaces it by a bisection, or by a
// doubling while no upper end is known.
double TailRoot(double nu, double alpha) {
  if (alpha >= 1.0) return 0.0;
  // What is left of the target at t, falling as t grows: the tail less alpha,
  // or for a tail of 1/2 or more (1 - alpha exact) the central probability
  // short of 1 - alpha.
  const bool by_tail = alpha < 0.5;
  const double central_target = 1.0 - alpha;
  const auto excess = [&](double t) {
    return by_tail ? TwoSidedTail(nu, t) - alpha : central_target - CentralProbability(nu, t);
  };
  constexpr int kMaxSteps = 5000;
  double lo = 0.0;
  double hi = std::numeric_limits<double>::infinity();
  // The normal quantile of the tail (Abramowitz and Stegun 26.2.23, within
  // 5e-4) with its first correction for nu: a start close enough for the
  // usual levels to need a few steps only.
  const double w = std::sqrt(-2.0 * std::log(alpha / 2.0));
  const double z = w - (2.515517 + w * (0.802853 + w * 0.010328)) /
                           (1.0 + w * (1.432788 + w * (0.189269 + w * 0.001308)));
  double t = std::fmax(z + (z * z * z + z) / (4.0 * nu), 1e-3);
  for (int step = 0; step < kMaxSteps; ++step) {
    const double gap = excess(t);
    if (gap == 0.0) return t;
    if (gap > 0.0) {
      lo = t;
    } else {
      hi = t;
    }
    double next = t + gap / TwiceDensity(nu, t);
    if (!(next > lo && next < hi)) {
      if (std::isinf(hi)) {
        next = 2.0 * t;
        if (std::isinf(next)) {
          if (t == std::numeric_limits<double>::max()) return MathFail(kMathOverflow, MaxReal);
          next = std::numeric_limits<double>::max();
        }
      } else if (lo > 0.0 && hi > 4.0 * lo) {
        next = std::sqrt(lo) * std::sqrt(hi);
      } else {
        next = lo + (hi - lo) / 2.0;
      }
    }
    if (std::fabs(next - t) <= 2.0 * MachineEps * next) return next;
    if (!std::isinf(hi) && hi - lo <= 2.0 * MachineEps * hi) return next;
    t = next;
  }
  SetMathStatus(kMathPrecisionLoss);
  return t;
}

}  // namespace

double StudentTail(int Nu, double T0) {
  SetMathStatus(kMathOk);
  if (Nu < 1) return MathFail(kMathDomain, 0.0);
  return TwoSidedTail(Nu, std::fabs(T0));
}

double StudentQuantile(int Nu, double p) {
  SetMathStatus(kMathOk);
  if (Nu < 1 || !(p > 0.0 && p < 1.0)) return MathFail(kMathDomain, 0.0);
  if (p == 0.5) return 0.0;
  // 1 - p is exact for p >= 1/2, and doubling is exact: the tail carries p's
  // own digits.
  return p > 0.5 ? TailRoot(Nu, 2.0 * (1.0 - p)) : -TailRoot(Nu, 2.0 * p);
}

double StudentCriticalValue(int Nu, double Level) {
  SetMathStatus(kMathOk);
  if (Nu < 1 || !(Level >= 0.0 && Level < 1.0)) return MathFail(kMathDomain, 0.0);
  return TailRoot(Nu, 1.0 - Level);
}

}  // namespace olsfit
