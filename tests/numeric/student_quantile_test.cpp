/*
 * Checks the Student t quantile, critical value and two-sided tail against a high-precision table,
 * against each other and against the probability used by the significance tests. The table drives
 * three tests: forward from probability to quantile, mirrored into the lower tail, and back from
 * quantile to probability. The remaining tests cover the limits: huge degrees of freedom, far
 * tails, overflow, bad arguments and the median. Errors are reported through a shared status
 * besides the returned value, so MathStatus is read right after the call it belongs to.
 */
#include "numeric/student_quantile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numeric/fmath.h"
#include "numeric/fspec.h"

namespace olsfit {
namespace {

// Every p in the table is above one half, so each quantile is positive. For example, with nu = 1
// the quantile at 0.75 is 1, because 1/2 + atan(1)/pi = 0.75.
struct QuantileCase {
  int nu;
  double p;
  double quantile;
};

// Quantiles from tests/data/student-t/quantiles.py, which sums the closed
// form of the t distribution for integer degrees of freedom in 80-digit
// decimal arithmetic; p is the double nearest the decimal shown.
constexpr QuantileCase kReference[] = {
    {1, 0.55, 1.583844403245364368534383E-1},
    {1, 0.75, 1.000000000000000000000000E+0},
    {1, 0.9, 3.077683537175254133078953E+0},
    {1, 0.95, 6.313751514675037397924723E+0},
    {1, 0.975, 1.270620473617469331410164E+1},
    {1, 0.99, 3.182051595377392975843956E+1},
    {1, 0.995, 6.365674116287152444715737E+1},
    {1, 0.999, 3.183088389855501632047849E+2},
    {1, 0.9995, 6.366192487687897298287326E+2},
    {1, 0.99999, 3.183098860805195530506179E+4},
    {1, 0.999999999999, 3.183169279017796516876017E+11},
    {2, 0.55, 1.421338109037404170476287E-1},
    {2, 0.75, 8.164965809277260327324280E-1},
    {2, 0.9, 1.885618083164127022493448E+0},
    {2, 0.95, 2.919985580353724170312560E+0},
    {2, 0.975, 4.302652729749461789420376E+0},
    {2, 0.99, 6.964556734283270999198876E+0},
    {2, 0.995, 9.924843200918288640334206E+0},
    {2, 0.999, 2.232712477011986549022454E+1},
    {2, 0.9995, 3.159905457644536341298157E+1},
    {2, 0.99999, 2.236034436345460251006886E+2},
    {2, 0.999999999999, 7.071146025244079313261501E+5},
    {3, 0.55, 1.365981993536990298454546E-1},
    {3, 0.75, 7.648923284043452806575452E-1},
    {3, 0.9, 1.637744353696210322185524E+0},
    {3, 0.95, 2.353363434801822898963501E+0},
    {3, 0.975, 3.182446305283708435883998E+0},
    {3, 0.99, 4.540702858568132057558740E+0},
    {3, 0.995, 5.840909309733355411261167E+0},
    {3, 0.999, 1.021453185240738345649836E+1},
    {3, 0.9995, 1.292397863668796432248032E+1},
    {3, 0.99999, 4.792772837600670691701988E+1},
    {3, 0.999999999999, 1.033118442604609126261642E+4},
    {5, 0.55, 1.321751752316873817955740E-1},
    {5, 0.75, 7.266868438004226530150011E-1},
    {5, 0.9, 1.475884048824481251627357E+0},
    {5, 0.95, 2.015048373333023541741204E+0},
    {5, 0.975, 2.570581835636314782788546E+0},
    {5, 0.99, 3.364929998907217778737072E+0},
    {5, 0.995, 4.032142983555227179275848E+0},
    {5, 0.999, 5.893429531356008953514033E+0},
    {5, 0.9995, 6.868826625881275131821040E+0},
    {5, 0.99999, 1.554685453496915756192409E+1},
    {5, 0.999999999999, 3.939587026499901800332928E+2},
    {10, 0.55, 1.288901892932739030781486E-1},
    {10, 0.75, 6.998120613124316273440688E-1},
    {10, 0.9, 1.372183641110335774599868E+0},
    {10, 0.95, 1.812461122811675869259563E+0},
    {10, 0.975, 2.228138851986274224519862E+0},
    {10, 0.99, 2.763769458112695681195710E+0},
    {10, 0.995, 3.169272672616950711781712E+0},
    {10, 0.999, 4.143700494046589109093603E+0},
    {10, 0.9995, 4.586893858702707738464066E+0},
    {10, 0.99999, 7.526954019343624072976599E+0},
    {10, 0.999999999999, 4.053218634381144546591542E+1},
    {30, 0.55, 1.267296131320737074776104E-1},
    {30, 0.75, 6.827556933212925530051242E-1},
    {30, 0.9, 1.310415025391395711218388E+0},
    {30, 0.95, 1.697260886593957383682665E+0},
    {30, 0.975, 2.042272456301237887834999E+0},
    {30, 0.99, 2.457261542400590987300923E+0},
    {30, 0.995, 2.749995653567224966393475E+0},
    {30, 0.999, 3.385184866829304785318283E+0},
    {30, 0.9995, 3.645958635042062807941407E+0},
    {30, 0.99999, 5.054032421448105558526898E+0},
    {30, 0.999999999999, 1.139722779541601109095488E+1},
    {100, 0.55, 1.259808820415397871594271E-1},
    {100, 0.75, 6.769510430114714779440130E-1},
    {100, 0.9, 1.290074761346516097572260E+0},
    {100, 0.95, 1.660234326085339114997740E+0},
    {100, 0.975, 1.983971518523551894556437E+0},
    {100, 0.99, 2.364217366238481788334226E+0},
    {100, 0.995, 2.625890521438017606977045E+0},
    {100, 0.999, 3.173739493738782654836738E+0},
    {100, 0.9995, 3.390491311164263613208099E+0},
    {100, 0.99999, 4.478426902993903890073343E+0},
    {100, 0.999999999999, 8.025830060218646002885604E+0},
    {393, 0.55, 1.257425738672786550825922E-1},
    {393, 0.75, 6.751145266751957443834668E-1},
    {393, 0.9, 1.283709425823829510350773E+0},
    {393, 0.95, 1.648740113636835282500275E+0},
    {393, 0.975, 1.966018614909050207712826E+0},
    {393, 0.99, 2.335873756734207868992986E+0},
    {393, 0.995, 2.588397005172320045318507E+0},
    {393, 0.999, 3.111098647429634643254958E+0},
    {393, 0.9995, 3.315454396777682461819296E+0},
    {393, 0.99999, 4.317516956787561435787531E+0},
    {393, 0.999999999999, 7.266707553420615648644723E+0},
    {10000, 0.55, 1.256645380385818558144047E-1},
    {10000, 0.75, 6.745142844835924335916307E-1},
    {10000, 0.9, 1.281636229730477670580423E+0},
    {10000, 0.95, 1.645006018069242533706489E+0},
    {10000, 0.975, 1.960201239890625877799337E+0},
    {10000, 0.99, 2.326720838669475359001611E+0},
    {10000, 0.995, 2.576321046668528585326218E+0},
    {10000, 0.999, 3.091047516030611849009173E+0},
    {10000, 0.9995, 3.291499965941635691358548E+0},
    {10000, 0.99999, 4.266937665767679011112637E+0},
    {10000, 0.999999999999, 7.043374698348471501992449E+0},
    {100000, 0.55, 1.256616659695920568403821E-1},
    {100000, 0.75, 6.744922035532922058294679E-1},
    {100000, 0.9, 1.281560031449361140604023E+0},
    {100000, 0.95, 1.644868864784969303362674E+0},
    {100000, 0.975, 1.959987707534609258659823E+0},
    {100000, 0.99, 2.326385165355267720310165E+0},
    {100000, 0.995, 2.575878469908374996339579E+0},
    {100000, 0.999, 3.090313809427237349943984E+0},
    {100000, 0.9995, 3.290624031411913657746355E+0},
    {100000, 0.99999, 4.265095403182341135224501E+0},
    {100000, 0.999999999999, 7.035374828293037537309154E+0},
};

// The largest relative error measured over the table is 9.2e-16, about four
// units in the last place; the bound leaves a little room for another
// library's logarithms.
constexpr double kTableRelativeError = 1.5e-15;

TEST(StudentQuantile, MatchesTheReferenceQuantiles) {
  for (const QuantileCase &c : kReference) {
    const double q = StudentQuantile(c.nu, c.p);
    // Checked before the comparison because a quantile clamped on overflow or zeroed on a domain
    // error also returns a number.
    EXPECT_EQ(MathStatus(), kMathOk) << "nu " << c.nu << " p " << c.p;
    // Dividing by the plain quantile is enough since the table holds positive values only. A
    // relative measure is needed because they run from about 0.13 to 3e11.
    const double rel = std::fabs(q - c.quantile) / c.quantile;
    EXPECT_LE(rel, kTableRelativeError)
        << "nu " << c.nu << " p " << c.p << ": " << q << " against " << c.quantile;
  }
}

TEST(StudentQuantile, LowerTailIsTheMirrorAndTheCriticalValueTheSameRoot) {
  for (const QuantileCase &c : kReference) {
    const double upper = StudentQuantile(c.nu, c.p);
    // 1 - p and 2p - 1 are exact for p >= 1/2: the same tail, the same root.
    EXPECT_EQ(StudentQuantile(c.nu, 1.0 - c.p), -upper) << "nu " << c.nu << " p " << c.p;
    // The critical value bounds a central interval, which leaves half of the remainder on each
    // side. A level of 0.95 leaves 0.025 per side, so it equals the quantile at 0.975, and 2 ·
    // 0.975 - 1 = 0.95.
    EXPECT_EQ(StudentCriticalValue(c.nu, 2.0 * c.p - 1.0), upper) << "nu " << c.nu << " p " << c.p;
  }
}

TEST(StudentQuantile, TailOfTheQuantileGivesBackTheProbability) {
  for (const QuantileCase &c : kReference) {
    // The input is the table's quantile, not the result of StudentQuantile, so an error shared by
    // the two functions cannot cancel out.
    const double tail = StudentTail(c.nu, c.quantile);
    // StudentTail counts both sides, hence the factor 2: p = 0.975 must give 0.05.
    const double expected = 2.0 * (1.0 - c.p);
    // The bound scales with the expected tail. For the last p of each group that tail is about
    // 2e-12, and a fixed 1e-14 would accept an error of half a percent.
    EXPECT_NEAR(tail, expected, 1e-14 * expected) << "nu " << c.nu << " p " << c.p;
  }
}

TEST(StudentTail, AgreesWithTheSignificanceTestsProbability) {
  // ProbStudent is the probability the report prints; the two evaluations
  // share no code beyond the library's logarithms.
  for (const int nu : {1, 2, 7, 40, 393, 5000}) {
    for (const double t : {0.01, 0.5, 1.0, 1.96, 3.0, 8.0, 40.0}) {
      const double expected = ProbStudent(nu, t);
      // A relative bound matters here as well, since the probability falls below 1e-300 for nu =
      // 5000 and t = 40.
      EXPECT_NEAR(StudentTail(nu, t), expected, 1e-10 * expected) << "nu " << nu << " t " << t;
      // The tail depends on the size of t alone, so the sign must not change even the last bit.
      EXPECT_EQ(StudentTail(nu, -t), StudentTail(nu, t));
    }
  }
  // At t = 0 the two sides together cover the whole distribution; at infinity nothing is left.
  EXPECT_EQ(StudentTail(3, 0.0), 1.0);
  EXPECT_EQ(StudentTail(3, std::numeric_limits<double>::infinity()), 0.0);
}

TEST(StudentQuantile, ManyDegreesOfFreedomTendToTheNormalQuantile) {
  // Cornish-Fisher: q = z + (z^3 + z)/(4 nu) + O(1/nu^2), z the normal
  // quantile of 0.975 (1.959963984540054...).
  constexpr double z = 1.9599639845400542355;
  constexpr int nu = std::numeric_limits<int>::max();
  // Multiplying by 4.0 moves the product into double; in int it would overflow. The correction is
  // about 9.49/8.6e9 = 1.1e-9, far above the bound below, so returning the plain normal quantile
  // would fail, while the neglected term of order 1/nu^2 is too small to matter.
  const double expected = z + (z * z * z + z) / (4.0 * nu);
  EXPECT_NEAR(StudentQuantile(nu, 0.975), expected, 1e-15 * expected);
  EXPECT_EQ(MathStatus(), kMathOk);
}

TEST(StudentQuantile, FarTailsOfOneDegreeOfFreedom) {
  // nu = 1 is the Cauchy distribution: q(p) = -cot(pi p), -1/(pi p) for tiny p.
  const double p = 1e-300;
  // The result is near -3.2e299, still inside the double range, so the status must stay clear. The
  // bound is written with a positive sign because EXPECT_NEAR needs a non-negative tolerance.
  EXPECT_NEAR(StudentQuantile(1, p), -1.0 / (M_PI * p), 1e-14 / (M_PI * p));
  EXPECT_EQ(MathStatus(), kMathOk);
  // The quantile of the smallest double is beyond the double range.
  EXPECT_EQ(StudentQuantile(1, std::numeric_limits<double>::denorm_min()), -MaxReal);
  EXPECT_EQ(MathStatus(), kMathOverflow);
}

TEST(StudentQuantile, ArgumentsOutsideTheDomainGiveZeroWithTheDomainStatus) {
  struct Case {
    int nu;
    double p;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Probabilities 0 and 1 are excluded along with values beyond them, because their quantiles are
  // infinite. NaN needs its own case: every ordered comparison with it is false, so a test such as
  // p <= 0 || p >= 1 would let it through.
  for (const Case c : {Case{0, 0.9}, Case{-3, 0.9}, Case{5, 0.0}, Case{5, 1.0}, Case{5, -0.5},
                       Case{5, 1.5}, Case{5, nan}}) {
    // Zero is also the true quantile at the median, so the status is what tells a rejected
    // argument from a real answer.
    EXPECT_EQ(StudentQuantile(c.nu, c.p), 0.0) << c.nu << " " << c.p;
    EXPECT_EQ(MathStatus(), kMathDomain);
  }
  // Level 1 is rejected because an interval covering everything has no finite bound, while level 0
  // is valid and is tested below.
  for (const double level : {-0.1, 1.0, nan}) {
    EXPECT_EQ(StudentCriticalValue(5, level), 0.0) << level;
    EXPECT_EQ(MathStatus(), kMathDomain);
  }
  EXPECT_EQ(StudentTail(0, 1.0), 0.0);
  EXPECT_EQ(MathStatus(), kMathDomain);
}

// Both calls describe the same point: an interval of level 0 shrinks to the median, which is 0 by
// symmetry. The status must be kMathOk, which sets these zeros apart from those of the domain
// errors.
TEST(StudentQuantile, MedianAndEmptyIntervalAreZero) {
  EXPECT_EQ(StudentQuantile(4, 0.5), 0.0);
  EXPECT_EQ(MathStatus(), kMathOk);
  EXPECT_EQ(StudentCriticalValue(4, 0.0), 0.0);
  EXPECT_EQ(MathStatus(), kMathOk);
}

}  // namespace
}  // namespace olsfit
