#include "numeric/fspec.h"

#include <array>
#include <cmath>

#include "numeric/fmath.h"

namespace olsfit {

namespace {

// Coefficient tables, highest power first, as stored.

// Series of StirlingGamma, 13 < x <= 1024.
constexpr std::array<double, 9> StirlingCoef = {
    7.147391378143611E-4,   -2.363848809501759E-5,  -5.95023755405633E-4,
    6.989332260623193E-5,   7.840334842744753E-4,   -2.2947197478731854E-4,
    -2.6813271618763043E-3, 3.472222222230075E-3,   8.333333333333331E-2};

// 1/Gamma(x) = x * P(x) near 0, for x > 0.
constexpr std::array<double, 9> RecipGammaPos = {
    -1.19394505138151E-3,    7.22059947803691E-3, -9.622023360406271E-3,
    -4.2197733607059154E-2,  1.665386113720805E-1, -4.200263503403344E-2,
    -6.55878071520254E-1,    5.772156649015329E-1, 1.0};

// 1/Gamma(x) = |x| * P(|x|) near 0, for x < 0.
constexpr std::array<double, 9> RecipGammaNeg = {
    1.1333741672438944E-3,  7.22083726189317E-3,  9.621911155035977E-3,
    -4.219773343731192E-2,  -1.6653861139444134E-1, -4.200263503402113E-2,
    6.558780715202537E-1,   5.772156649015329E-1,  -1.0};

// Gamma(2 + u) = GammaNum(u) / GammaDen(u) for u in [0, 1).
constexpr std::array<double, 8> GammaNum = {
    4.212760487471622E-5,  4.5429319606080093E-4, 4.092666828394036E-3,
    2.3853632434611083E-2, 1.1130628160193616E-1, 3.6295154366402393E-1,
    8.378004301573126E-1,  1.0};

constexpr std::array<double, 9> GammaDen = {
    -1.3971485174761705E-5, 2.346584059160635E-4,  -1.2377992466531523E-3,
    -7.955933682494738E-4,  2.773706565840073E-2,  -4.633887671244534E-2,
    -2.2435109056703292E-1, 4.1501609505884557E-1, 1.0};

// Series of LnGammaStirling in 1/x^2.
constexpr std::array<double, 7> LnGammaStirlingCoef = {
    4.885026142432271E-3,  -1.880801938119377E-3,  8.412723297322498E-4,
    -5.952345851765688E-4, 7.936507795855071E-4,   -2.7777777777503497E-3,
    8.333333333333331E-2};

// ln Gamma(2 + u) = u * LnGammaNum(u) / LnGammaDen(u) for u in [0, 1); the
// denominator's leading 1 is implied.
constexpr std::array<double, 7> LnGammaNum = {
    -2163.690827643813,  -87238.71522843512,   -1104326.8146914642, -6111225.012005215,
    -16255680.625437006, -20039374.181038152,  -8875666.783650704};

constexpr std::array<double, 7> LnGammaDen = {
    -513.948148443537,   -34035.708405343044,  -622744.116406622,   -4814940.379411882,
    -17854332.87045078,  -31386464.076561827,  -20993367.17757896};

constexpr double kSqrt2Pi = 2.50662827463100050;
constexpr double kLnSqrt2Pi = 0.918938533204672742;
constexpr double kLnPi = 1.14472988584940017;
constexpr double kPi = 3.14159265358979324;

// pi/MaxReal: a reflection product at or below it would overflow pi/z.
constexpr double kReflectionLimit = 1.7475689218952306E-308;

// The power series converges fast enough only for x up to this limit.
constexpr double kSeriesLimit = 0.95;

// Below this magnitude Gamma comes from the series of its reciprocal.
constexpr double kNearZero = 0.03125;

// Convergence of the continued fractions: a relative change below three
// units of rounding is as good as the arithmetic allows.
constexpr double kFractionThreshold = 6.661338147750939E-16;

// The continued fractions' numerators and denominators grow or shrink
// geometrically; rescaling by 2^63 keeps them in range without touching
// their ratio (a power of two changes no digit).
constexpr double kBig = 9.223372036854775808E18;
constexpr double kBigInv = 1.0842021724855044E-19;

// The most passes a continued fraction runs: 401.
constexpr int kFractionMaxPass = 400;

bool IsWhole(double x) { return x == std::trunc(x); }

// 1/Gamma(x) for 0 < |x| <= 1/32, from the series of the reciprocal.
double NearZeroDenominator(double x) {
  if (x > 0.0) return x * PolyValue(x, RecipGammaPos, 8);
  return std::fabs(x) * PolyValue(std::fabs(x), RecipGammaNeg, 8);
}

// The eight running coefficients of a continued fraction and their change
// after each pass.
struct FractionTerms {
  std::array<double, 8> k;
  std::array<double, 8> step;
};

double BetaFraction(double z, FractionTerms terms) {
  std::array<double, 8>& k = terms.k;
  double pkm2 = 0.0;
  double qkm2 = 1.0;
  double pkm1 = 1.0;
  double qkm1 = 1.0;
  double ans = 1.0;
  double r = 1.0;
  int n = 0;
  do {
    double xk = -(z * k[0] * k[1]) / (k[2] * k[3]);
    double pk = pkm1 + pkm2 * xk;
    double qk = qkm1 + qkm2 * xk;
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;

    xk = (z * k[4] * k[5]) / (k[6] * k[7]);
    pk = pkm1 + pkm2 * xk;
    qk = qkm1 + qkm2 * xk;
    pkm2 = pkm1;
    pkm1 = pk;
    qkm2 = qkm1;
    qkm1 = qk;

    if (qk != 0.0) r = pk / qk;
    double d = 1.0;
    if (r != 0.0) {
      d = std::fabs((ans - r) / r);
      ans = r;
    }
    if (d < kFractionThreshold) return ans;

    for (std::size_t i = 0; i < k.size(); ++i) k[i] += terms.step[i];

    if (std::fabs(qk) + std::fabs(pk) > kBig) {
      pkm2 *= kBigInv;
      pkm1 *= kBigInv;
      qkm2 *= kBigInv;
      qkm1 *= kBigInv;
    }
    if (std::fabs(qk) < kBigInv || std::fabs(pk) < kBigInv) {
      pkm2 *= kBig;
      pkm1 *= kBig;
      qkm2 *= kBig;
      qkm1 *= kBig;
    }
    ++n;
  } while (n <= kFractionMaxPass);
  return MathFail(kMathPrecisionLoss, ans);
}

}  // namespace

double PolyValue(double X, std::span<const double> Coef, int N) {
  double r = Coef[0];
  for (int i = 1; i <= N; ++i) r = r * X + Coef[static_cast<std::size_t>(i)];
  return r;
}

double PolyValueMonic(double X, std::span<const double> Coef, int N) {
  double r = X + Coef[0];
  for (int i = 1; i < N; ++i) r = r * X + Coef[static_cast<std::size_t>(i)];
  return r;
}

double SignGamma(double x) {
  if (x > 0.0) return 1.0;
  // Parity through fmod: trunc(|x|) may be far beyond any integer type.
  return std::fmod(std::trunc(std::fabs(x)), 2.0) == 1.0 ? 1.0 : -1.0;
}

double StirlingGamma(double x) {
  const double w = 1.0 / x;
  double p;
  if (x > 1024.0) {
    p = ((((6.97281375836585777E-5 * w + 7.84039221720066627E-4) * w -
           2.29472093621399177E-4) * w - 2.68132716049382716E-3) * w +
         3.47222222222222222E-3) * w + 8.33333333333333333E-2;
  } else {
    p = PolyValue(w, StirlingCoef, 8);
  }
  const double y = std::exp((x - 0.5) * std::log(x) - x);
  return kSqrt2Pi * y * (1.0 + w * p);
}

double GammaNearZero(double x, double z) {
  if (x == 0.0) return MathFail(kMathSingularity, MaxReal);
  const double g = z / NearZeroDenominator(x);
  // Gamma has a pole at 0: close enough to it the quotient leaves the double
  // range, which is an overflow like any other.
  if (std::isinf(g)) return MathFail(kMathOverflow, g > 0.0 ? MaxReal : -MaxReal);
  return g;
}

double GammaFunc(double X) {
  SetMathStatus(kMathOk);
  const double sg = SignGamma(X);
  if (X == 0.0 || (X < 0.0 && IsWhole(X))) return MathFail(kMathSingularity, sg * MaxReal);
  if (X > MaxGammaArg) return MathFail(kMathOverflow, MaxReal);

  const double q = std::fabs(X);
  if (q > 13.0) {
    if (X >= 0.0) {
      return StirlingGamma(X);
    }
    // Reflection: Gamma(x) Gamma(1-x) = pi / sin(pi x).
    double i = std::trunc(q);
    double z = q - i;
    if (z > 0.5) {
      i = i + 1.0;
      z = q - i;
    }
    z = std::fabs(q * std::sin(kPi * z)) * StirlingGamma(q);
    if (z <= kReflectionLimit) return MathFail(kMathOverflow, sg * MaxReal);
    return sg * kPi / z;
  }

  // Recurrence onto [2, 3), or onto the neighbourhood of 0.
  double z = 1.0;
  double u = X;
  while (u >= 3.0) {
    u = u - 1.0;
    z = z * u;
  }
  while (u < -kNearZero) {
    z = z / u;
    u = u + 1.0;
  }
  if (u <= kNearZero) return GammaNearZero(u, z);
  while (u < 2.0) {
    z = z / u;
    u = u + 1.0;
  }
  if (u == 2.0) return z;
  u = u - 2.0;
  return z * PolyValue(u, GammaNum, 7) / PolyValue(u, GammaDen, 8);
}

double LnGammaStirling(double x) {
  const double q = (x - 0.5) * std::log(x) - x + kLnSqrt2Pi;
  if (x > 1E10) return q;
  return q + PolyValue(1.0 / (x * x), LnGammaStirlingCoef, 6) / x;
}

double LnGammaFunc(double X) {
  SetMathStatus(kMathOk);
  const double sg = SignGamma(X);
  if (X == 0.0 || (X < 0.0 && IsWhole(X))) return MathFail(kMathSingularity, MaxReal);
  if (X > MaxLnGammaArg) return MathFail(kMathOverflow, MaxReal);

  const double q = std::fabs(X);
  if (q > 34.0) {
    if (X >= 0.0) return LnGammaStirling(X);
    // Reflection, as for GammaFunc, in logarithms.
    double i = std::trunc(q);
    double z = q - i;
    if (z > 0.5) {
      i = i + 1.0;
      z = i - q;
    }
    z = q * std::sin(kPi * z);
    if (z == 0.0) return MathFail(kMathOverflow, sg * MaxReal);
    return kLnPi - std::log(z) - LnGammaStirling(q);
  }

  if (X < 13.0) {
    double z = 1.0;
    double u = X;
    while (u >= 3.0) {
      u = u - 1.0;
      z = z * u;
    }
    while (u < 2.0) {
      if (std::fabs(u) <= kNearZero) {
        const double d = NearZeroDenominator(u);
        const double g = z / d;
        // Within about 1E-308 of the pole the quotient overflows although
        // its logarithm is an ordinary number: take the logarithms apart.
        if (std::isinf(g)) return std::log(std::fabs(z)) - std::log(std::fabs(d));
        return std::log(std::fabs(g));
      }
      z = z / u;
      u = u + 1.0;
    }
    z = std::fabs(z);
    if (u == 2.0) return std::log(z);
    u = u - 2.0;
    return std::log(z) + u * PolyValue(u, LnGammaNum, 6) / PolyValueMonic(u, LnGammaDen, 7);
  }
  return LnGammaStirling(X);
}

double BetaSeries(double a, double b, double x) {
  const double ai = 1.0 / a;
  double u = (1.0 - b) * x;
  double v = u / (a + 1.0);
  const double t1 = v;
  double t = u;
  double n = 2.0;
  double s = 0.0;
  const double z = MachineEps * ai;
  while (std::fabs(v) > z) {
    u = (n - b) * x / n;
    t = t * u;
    v = t / (a + n);
    s = s + v;
    n = n + 1.0;
  }
  s = s + t1;
  s = s + ai;

  u = a * std::log(x);
  if (a + b < MaxGammaArg && std::fabs(u) < MaxExpArg) {
    return s * (GammaFunc(a + b) / (GammaFunc(a) * GammaFunc(b))) * RealPower(x, a);
  }
  t = LnGammaFunc(a + b) - LnGammaFunc(a) - LnGammaFunc(b) + u + std::log(s);
  return t < MinExpArg ? 0.0 : std::exp(t);
}

double BetaFractionA(double a, double b, double x) {
  return BetaFraction(x, {{a, a + b, a, a + 1.0, 1.0, b - 1.0, a + 1.0, a + 2.0},
                          {1.0, 1.0, 2.0, 2.0, 1.0, -1.0, 2.0, 2.0}});
}

double BetaFractionB(double a, double b, double x) {
  return BetaFraction(x / (1.0 - x), {{a, b - 1.0, a, a + 1.0, 1.0, a + b, a + 1.0, a + 2.0},
                                      {1.0, -1.0, 2.0, 2.0, 1.0, 1.0, 2.0, 2.0}});
}

double BetaRegularized(double A, double B, double X) {
  SetMathStatus(kMathOk);
  if (A <= 0.0 || B <= 0.0 || X < 0.0) return MathFail(kMathDomain, 0.0);
  if (X > 1.0) return MathFail(kMathDomain, 1.0);
  if (X == 0.0 || X == 1.0) return X;
  if (B * X <= 1.0 && X <= kSeriesLimit) return BetaSeries(A, B, X);

  // I_x(a, b) = 1 - I_(1-x)(b, a): evaluate on the side where the fractions
  // converge quickly.
  const double w = 1.0 - X;
  double a, b, x, xc;
  bool swapped;
  if (X > A / (A + B)) {
    a = B;
    b = A;
    x = w;
    xc = X;
    swapped = true;
  } else {
    a = A;
    b = B;
    x = X;
    xc = w;
    swapped = false;
  }

  double t;
  if (swapped && b * x <= 1.0 && x <= kSeriesLimit) {
    t = BetaSeries(a, b, x);
  } else {
    double y = x * (a + b - 2.0) - (a - 1.0);
    const double frac = y < 0.0 ? BetaFractionA(a, b, x) : BetaFractionB(a, b, x) / xc;
    y = a * std::log(x);
    t = b * std::log(xc);
    if (a + b < MaxGammaArg && std::fabs(y) < MaxExpArg && std::fabs(t) < MaxExpArg) {
      t = RealPower(xc, b) * RealPower(x, a) / a * frac;
      t = t * GammaFunc(a + b) / (GammaFunc(a) * GammaFunc(b));
    } else {
      y = (y + t) + LnGammaFunc(a + b) - LnGammaFunc(a) - LnGammaFunc(b) + std::log(frac / a);
      t = y < MinExpArg ? 0.0 : std::exp(y);
    }
  }

  if (!swapped) return t;
  // The complement of a tail below rounding would be exactly 1; stop just
  // short of it.
  return t <= MachineEps ? 1.0 - MachineEps : 1.0 - t;
}

double ProbStudent(int Nu, double T) {
  SetMathStatus(kMathOk);
  if (Nu < 1) return MathFail(kMathDomain, 0.0);
  const double nu = Nu;
  return BetaRegularized(nu / 2.0, 0.5, nu / (nu + T * T));
}

double ProbFisher(int Nu1, int Nu2, double F) {
  SetMathStatus(kMathOk);
  if (Nu1 < 1 || Nu2 < 1 || F <= 0.0) return MathFail(kMathDomain, 0.0);
  const double nu1 = Nu1;
  const double nu2 = Nu2;
  return BetaRegularized(nu2 / 2.0, nu1 / 2.0, nu2 / (nu2 + nu1 * F));
}

}  // namespace olsfit
