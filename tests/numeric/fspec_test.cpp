#include "numeric/fspec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "numeric/fmath.h"

namespace olsfit {
namespace {

// A status no routine ever sets: a case that must leave the status alone
// finds it unchanged.
constexpr int kUntouched = 99;

// Expects `actual` within `rel` (relative) of `expected`; rel = 0 asks for
// the exact value.
void ExpectClose(double actual, double expected, double rel) {
  if (rel == 0.0) {
    EXPECT_EQ(actual, expected);
  } else {
    EXPECT_NEAR(actual, expected, rel * std::fabs(expected));
  }
}

TEST(PolyValue, HornerOverExactlyTheGivenCoefficients) {
  // Vectors of exactly the size needed, so that a read past the last
  // coefficient shows under the address sanitizer.
  const std::vector<double> p = {1.0, -3.0, 2.0};  // x^2 - 3x + 2
  EXPECT_EQ(PolyValue(2.0, p, 2), 0.0);
  EXPECT_EQ(PolyValue(3.0, p, 2), 2.0);
  EXPECT_EQ(PolyValue(-1.0, p, 2), 6.0);
  EXPECT_EQ(PolyValue(5.0, std::vector<double>{7.5}, 0), 7.5);

  const std::vector<double> m = {-3.0, 2.0};  // x^2 - 3x + 2, leading 1 implied
  EXPECT_EQ(PolyValueMonic(2.0, m, 2), 0.0);
  EXPECT_EQ(PolyValueMonic(3.0, m, 2), 2.0);
  EXPECT_EQ(PolyValueMonic(-1.0, m, 2), 6.0);
  EXPECT_EQ(PolyValueMonic(4.0, std::vector<double>{-1.5}, 1), 2.5);
}

TEST(SignGamma, SignOfGammaBetweenPoles) {
  struct Case {
    double x, sign;
  };
  const Case cases[] = {
      {2.5, 1},    {1E-300, 1}, {0.0, -1},   {-0.5, -1}, {-1.5, 1},
      {-2.5, -1},  {-3.0, 1},   {-4.0, -1},
      // Far beyond any integer type: the parity must not go through one.
      {-1E300, -1}, {-std::numeric_limits<double>::infinity(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SignGamma(" << c.x << ")");
    EXPECT_EQ(SignGamma(c.x), c.sign);
  }
}

// The values and statuses that the callers and the output rely on.
TEST(SpecialFunctions, EdgeValuesAndStatus) {
  struct Case {
    const char* name;
    std::function<double()> eval;
    double expected;
    double rel;  // 0: exact
    int status;
  };
  const double kInf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"ProbStudent(1, 1)", [] { return ProbStudent(1, 1); }, 0.5, 1E-15, kMathOk},
      {"ProbStudent(2, 2) = 1 - 2/sqrt(6)", [] { return ProbStudent(2, 2); },
       0.18350341907227397, 1E-15, kMathOk},
      {"ProbStudent(5, 0)", [] { return ProbStudent(5, 0); }, 1, 0, kMathOk},
      {"ProbStudent(3, -1E200)", [] { return ProbStudent(3, -1E200); }, 0, 0, kMathOk},
      {"ProbStudent(0, 1)", [] { return ProbStudent(0, 1); }, 0, 0, kMathDomain},
      {"ProbStudent(-3, 1)", [] { return ProbStudent(-3, 1); }, 0, 0, kMathDomain},

      {"ProbFisher(2, 2, 1)", [] { return ProbFisher(2, 2, 1); }, 0.5, 1E-15, kMathOk},
      {"ProbFisher(2, 4, 3)", [] { return ProbFisher(2, 4, 3); }, 0.16, 1E-15, kMathOk},
      {"ProbFisher(3, 10, 0)", [] { return ProbFisher(3, 10, 0); }, 0, 0, kMathDomain},
      {"ProbFisher(3, 10, -1)", [] { return ProbFisher(3, 10, -1); }, 0, 0, kMathDomain},
      {"ProbFisher(0, 10, 1)", [] { return ProbFisher(0, 10, 1); }, 0, 0, kMathDomain},
      {"ProbFisher(3, 0, 1)", [] { return ProbFisher(3, 0, 1); }, 0, 0, kMathDomain},
      // The largest F still gets its (subnormal) tail, about 1/F.
      {"ProbFisher(1, 2, MaxReal)", [] { return ProbFisher(1, 2, MaxReal); }, 1 / MaxReal,
       1E-12, kMathOk},

      {"BetaRegularized(2, 3, 1.5)", [] { return BetaRegularized(2, 3, 1.5); }, 1, 0,
       kMathDomain},
      {"BetaRegularized(0, 1, 0.5)", [] { return BetaRegularized(0, 1, 0.5); }, 0, 0,
       kMathDomain},
      {"BetaRegularized(1, -1, 0.5)", [] { return BetaRegularized(1, -1, 0.5); }, 0, 0,
       kMathDomain},
      {"BetaRegularized(1, 1, -0.1)", [] { return BetaRegularized(1, 1, -0.1); }, 0, 0,
       kMathDomain},
      {"BetaRegularized(2, 3, 0)", [] { return BetaRegularized(2, 3, 0); }, 0, 0, kMathOk},
      {"BetaRegularized(2, 3, 1)", [] { return BetaRegularized(2, 3, 1); }, 1, 0, kMathOk},
      // A swapped tail below rounding stops at 1 - MachineEps.
      {"BetaRegularized(0.5, 10, 0.99)", [] { return BetaRegularized(0.5, 10, 0.99); },
       0.9999999999999998, 0, kMathOk},

      {"GammaFunc(5)", [] { return GammaFunc(5); }, 24, 1E-15, kMathOk},
      {"GammaFunc(2)", [] { return GammaFunc(2); }, 1, 0, kMathOk},
      {"GammaFunc(0.5) = sqrt(pi)", [] { return GammaFunc(0.5); }, 1.7724538509055160,
       1E-15, kMathOk},
      {"GammaFunc(-0.5)", [] { return GammaFunc(-0.5); }, -3.5449077018110321, 1E-15,
       kMathOk},
      {"GammaFunc(171) = 170!", [] { return GammaFunc(171); }, 7.2574156153079990E306,
       1E-13, kMathOk},
      {"GammaFunc(172)", [] { return GammaFunc(172); }, MaxReal, 0, kMathOverflow},
      {"GammaFunc(inf)", [=] { return GammaFunc(kInf); }, MaxReal, 0, kMathOverflow},
      {"GammaFunc(0)", [] { return GammaFunc(0); }, -MaxReal, 0, kMathSingularity},
      {"GammaFunc(-3)", [] { return GammaFunc(-3); }, MaxReal, 0, kMathSingularity},
      {"GammaFunc(-4)", [] { return GammaFunc(-4); }, -MaxReal, 0, kMathSingularity},
      {"GammaFunc(-1E300)", [] { return GammaFunc(-1E300); }, -MaxReal, 0,
       kMathSingularity},
      // So close to the pole at 0 that Gamma leaves the double range.
      {"GammaFunc(1E-320)", [] { return GammaFunc(1E-320); }, MaxReal, 0, kMathOverflow},
      {"GammaFunc(-1E-320)", [] { return GammaFunc(-1E-320); }, -MaxReal, 0,
       kMathOverflow},

      {"LnGammaFunc(1)", [] { return LnGammaFunc(1); }, 0, 0, kMathOk},
      {"LnGammaFunc(2)", [] { return LnGammaFunc(2); }, 0, 0, kMathOk},
      {"LnGammaFunc(0.5)", [] { return LnGammaFunc(0.5); }, 0.5723649429247001, 1E-15,
       kMathOk},
      {"LnGammaFunc(0)", [] { return LnGammaFunc(0); }, MaxReal, 0, kMathSingularity},
      {"LnGammaFunc(-2)", [] { return LnGammaFunc(-2); }, MaxReal, 0, kMathSingularity},
      {"LnGammaFunc(3E305)", [] { return LnGammaFunc(3E305); }, MaxReal, 0, kMathOverflow},
      // Gamma itself overflows here, its logarithm does not.
      {"LnGammaFunc(1E-320)", [] { return LnGammaFunc(1E-320); }, 736.82724089097391,
       1E-15, kMathOk},
      {"LnGammaFunc(-1E-320)", [] { return LnGammaFunc(-1E-320); }, 736.82724089097391,
       1E-15, kMathOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMathStatus(kUntouched);
    ExpectClose(c.eval(), c.expected, c.rel);
    EXPECT_EQ(MathStatus(), c.status);
  }
}

// Reference values: mpmath 1.3.0 at 40 digits, evaluated at the double
// nearest each decimal argument: mpmath.gamma(x), mpmath.log(abs(
// mpmath.gamma(x))). The tolerance is the accuracy of the branch. Stirling's
// formula takes exp of (x - 0.5) ln x - x, a number about ln Gamma(x) in
// size, so its rounding costs a few units of MachineEps * ln Gamma(x).
TEST(GammaFunc, AgreesWithReferenceOnEveryBranch) {
  struct Case {
    double x, expected, rel;
  };
  const Case cases[] = {
      {0.01, 99.432585119150601632, 1E-15},         // series of 1/Gamma, x > 0
      {-0.01, -100.58719796441077711, 1E-15},       // series of 1/Gamma, x < 0
      {0.03125, 31.452835177076061273, 1E-15},
      {-0.03125, -32.609040801813566418, 1E-15},
      {0.1, 9.5135076986687312858, 1E-15},          // recurrence upwards
      {-0.2, -5.8211485686265166074, 1E-15},
      {1.5, 0.88622692545275801365, 1E-15},
      {2.5, 1.3293403881791370205, 1E-15},          // rational on [2, 3)
      {2.999, 1.9981556772200350524, 1E-15},
      {-2.5, -0.94530872048294188123, 1E-15},
      {-12.7, -1.3570129246842738978E-9, 1E-14},
      {12.9, 3.722275246644961854E8, 1E-15},        // recurrence downwards
      {13.5, 1.7105420683195732157E9, 2E-14},       // Stirling
      {20, 1.21645100408832E17, 3E-14},
      {50.5, 4.2904629123519598109E63, 1E-13},
      {100.25, 2.94846628183876997E156, 2E-13},
      {171.6, 1.585896909667256509E308, 4E-13},
      {-13.5, 1.3604492473031710486E-10, 2E-14},    // reflection
      {-20.5, -2.8346565743913348714E-19, 3E-14},
      {-35.8, 2.9486208822740065695E-41, 5E-14},
      {-60.9, -3.0235383906684421884E-83, 1E-13},
      {-100.25, -1.5030877093227509089E-158, 2E-13},
      {-170.5, -3.3127395215386073148E-308, 4E-13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "GammaFunc(" << c.x << ")");
    SetMathStatus(kUntouched);
    ExpectClose(GammaFunc(c.x), c.expected, c.rel);
    EXPECT_EQ(MathStatus(), kMathOk);
  }
}

TEST(LnGammaFunc, AgreesWithReferenceOnEveryBranch) {
  struct Case {
    double x, expected, rel;
  };
  const Case cases[] = {
      {1E-10, 23.025850929882735237, 1E-15},       // near zero
      {0.01, 4.5994798780420217016, 1E-15},
      {-0.01, 4.6110249927528011235, 1E-15},
      {0.1, 2.252712651734205902, 1E-15},          // recurrence upwards
      {2.75, 0.47521466691493713031, 1E-15},       // rational on [2, 3)
      {3.5, 1.2009736023470742248, 1E-15},
      {-0.5, 1.2655121234846453965, 1E-15},
      {-2.5, -0.056243716497674050673, 1E-14},
      {12.5, 18.734347511936445702, 1E-15},        // recurrence downwards
      {-33.5, -85.669241055931674019, 1E-15},
      {13, 19.98721449566188615, 1E-15},           // Stirling series
      {34, 85.054467017581517414, 1E-15},
      {35, 88.580827542197678804, 1E-15},
      {40, 106.63176026064345913, 1E-15},
      {1E11, 2.4328436022817049729E12, 1E-15},     // Stirling without the series
      {1E300, 6.8977552789821374147E302, 1E-15},
      {-34.5, -89.210200379968988092, 1E-15},      // reflection
      {-35.8, -93.324651249249421663, 1E-15},
      {-100.25, -363.40092322782154071, 1E-15},
      {-100.75, -365.70848501793128737, 1E-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "LnGammaFunc(" << c.x << ")");
    SetMathStatus(kUntouched);
    ExpectClose(LnGammaFunc(c.x), c.expected, c.rel);
    EXPECT_EQ(MathStatus(), kMathOk);
  }
}

// Gamma(x+1) = x Gamma(x) across the branch boundaries (0, 2, 3, 13 and the
// reflection beyond -13), and ln|Gamma| agreeing with Gamma wherever both
// are finite: a mistyped coefficient in any table breaks one of them. The
// tolerance follows the accuracy of Stirling's formula (see above).
TEST(GammaFunc, RecurrenceAndLogarithmIdentities) {
  for (double x = -30.37; x < 170.0; x += 0.173) {
    SCOPED_TRACE(testing::Message() << "x = " << x);
    const double g = GammaFunc(x);
    const double g1 = GammaFunc(x + 1.0);
    const double ln_g = std::log(std::fabs(g));
    const double rel = 2E-14 + 8 * MachineEps * std::fabs(std::log(std::fabs(g1)));
    EXPECT_NEAR(g1, x * g, rel * std::fabs(g1));
    EXPECT_NEAR(LnGammaFunc(x), ln_g, 2E-14 * std::fabs(ln_g) + 1E-15);
  }
}

// Reference values: mpmath 1.3.0 at 40 digits, mpmath.betainc(a, b, 0, x,
// regularized=True) at the doubles nearest the decimal arguments.
TEST(BetaRegularized, AgreesWithReferenceOnEveryPath) {
  struct Case {
    const char* path;
    double a, b, x, expected, rel;
  };
  const Case cases[] = {
      {"series", 2, 0.4, 0.5, 0.090570060093761156175, 1E-15},
      {"series", 0.5, 5, 0.05, 0.51520878690160298495, 1E-15},
      {"series", 5, 0.5, 0.9, 0.3166429150200123125, 1E-14},
      {"swapped series", 1.5, 3, 0.8, 0.98386991009990747685, 1E-15},
      {"fraction A", 10, 20, 0.3, 0.36400408107194422775, 1E-14},
      {"fraction B", 10, 20, 0.33, 0.50191424899676092439, 1E-14},
      {"swapped fraction", 20, 10, 0.7, 0.63599591892805552278, 1E-14},
      {"swapped, near 1", 200, 10, 0.999, 0.99999999999997061013, 1E-15},
      // a + b beyond the gamma range: through logarithms, whose rounding
      // grows with a and b.
      {"logarithms", 100, 200, 0.34, 0.60162293459242997201, 1E-13},
      {"swapped series, logarithms", 1000, 0.5, 0.999999, 0.96433385493294030471, 1E-13},
      {"logarithms, large", 3000, 4000, 0.43, 0.59584151566901473697, 1E-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << ": I(" << c.a << ", " << c.b << ", " << c.x
                                    << ")");
    SetMathStatus(kUntouched);
    ExpectClose(BetaRegularized(c.a, c.b, c.x), c.expected, c.rel);
    EXPECT_EQ(MathStatus(), kMathOk);
  }
}

TEST(BetaRegularized, ClosedFormsAndSymmetry) {
  // Complements of these x are exact, so the symmetry is tested, not 1 - x.
  const double xs[] = {0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 0.984375};
  const double params[] = {0.5, 1, 1.5, 2, 3.25, 7, 12.5, 40};
  for (double x : xs) {
    SCOPED_TRACE(testing::Message() << "x = " << x);
    EXPECT_NEAR(BetaRegularized(1, 1, x), x, 2 * MachineEps);
    for (double p : params) {
      SCOPED_TRACE(testing::Message() << "p = " << p);
      // I_x(a, 1) = x^a and I_x(1, b) = 1 - (1 - x)^b.
      EXPECT_NEAR(BetaRegularized(p, 1, x), std::pow(x, p), 1E-14);
      EXPECT_NEAR(BetaRegularized(1, p, x), 1 - std::pow(1 - x, p), 1E-14);
      for (double q : params) {
        SCOPED_TRACE(testing::Message() << "q = " << q);
        // The gamma ratio comes from Stirling's formula once a + b passes 13,
        // which costs digits as a + b grows.
        const double tol = 1E-14 + 1E-15 * (p + q);
        EXPECT_NEAR(BetaRegularized(p, q, x), 1 - BetaRegularized(q, p, 1 - x), tol);
      }
    }
  }
}

// Reference values: the regularised incomplete beta function above, at the
// x the probability computes (mpmath 1.3.0).
TEST(Probabilities, AgreeWithReference) {
  struct Case {
    const char* name;
    std::function<double()> eval;
    double expected, rel;
  };
  const Case cases[] = {
      {"t(10) at its 5% point", [] { return ProbStudent(10, 2.228138851986274); },
       0.050000000000000029966, 1E-14},
      {"t(10), negative t", [] { return ProbStudent(10, -2.228138851986274); },
       0.050000000000000029966, 1E-14},
      {"t(30)", [] { return ProbStudent(30, 0.5); }, 0.62072300488512787012, 1E-14},
      {"t(3)", [] { return ProbStudent(3, 12.5); }, 1.1036313310960583261E-3, 1E-14},
      {"t(200)", [] { return ProbStudent(200, 4); }, 8.9130952185934428375E-5, 1E-13},
      // Half a million as a beta parameter: the logarithms cost digits.
      {"t(1000000)", [] { return ProbStudent(1000000, 1.959963984540054); },
       0.050000277294871013449, 1E-9},
      {"F(3, 20)", [] { return ProbFisher(3, 20, 3.098391212); }, 0.050000000006609267398,
       1E-14},
      {"F(1, 2) of a straight-line fit", [] { return ProbFisher(1, 2, 56.333333333333336); },
       0.01729237017600921011, 1E-14},
      {"F(5, 100)", [] { return ProbFisher(5, 100, 2.3); }, 0.050469625280776777453, 1E-13},
      {"F(10, 5)", [] { return ProbFisher(10, 5, 0.3); }, 0.95030325886648837183, 1E-14},
      {"F(40, 60)", [] { return ProbFisher(40, 60, 1.7); }, 0.030728982786289694584, 1E-13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMathStatus(kUntouched);
    ExpectClose(c.eval(), c.expected, c.rel);
    EXPECT_EQ(MathStatus(), kMathOk);
  }
}

TEST(Probabilities, FisherWithOneNumeratorDegreeIsTwoSidedStudent) {
  const int nus[] = {1, 2, 5, 17, 120};
  const double ts[] = {0.01, 0.3, 1.0, 2.5, 7.0, 40.0};
  for (int nu : nus) {
    for (double t : ts) {
      SCOPED_TRACE(testing::Message() << "nu = " << nu << ", t = " << t);
      const double f = t * t;
      const double p = ProbStudent(nu, std::sqrt(f));
      EXPECT_NEAR(ProbFisher(1, nu, f), p, 1E-13 * p);
    }
  }
}

TEST(BetaFraction, ReportsNonConvergenceWithTheLastApproximation) {
  // Parameters this large need far more than 401 passes near the mean.
  SetMathStatus(kUntouched);
  const double a = BetaFractionA(1E12, 1E12, 0.5);
  EXPECT_EQ(MathStatus(), kMathPrecisionLoss);
  EXPECT_TRUE(std::isfinite(a));
  SetMathStatus(kUntouched);
  const double b = BetaFractionB(1E12, 1E12, 0.5);
  EXPECT_EQ(MathStatus(), kMathPrecisionLoss);
  EXPECT_TRUE(std::isfinite(b));

  // A converging fraction leaves the status alone.
  SetMathStatus(kUntouched);
  BetaFractionA(10, 20, 0.3);
  BetaFractionB(10, 20, 0.33);
  EXPECT_EQ(MathStatus(), kUntouched);
}

}  // namespace
}  // namespace olsfit
