#include "numeric/fmath.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace olsfit {
namespace {

// A status no routine ever sets: a case that must leave the status alone
// finds it unchanged.
constexpr int kUntouched = 99;

TEST(FmathConstants, BitPatterns) {
  struct Case {
    const char* name;
    double value;
    std::uint64_t bits;
  };
  // Bit patterns of the decimal values as written, rounded to nearest.
  const Case cases[] = {
      {"MachineEps", MachineEps, 0x3CB0000000000000},  // 2^-52
      {"MaxReal", MaxReal, 0x7FEFFFFFFFFFFFFB},
      {"MaxExpArg", MaxExpArg, 0x40862E42FEFA39EF},
      {"MinExpArg", MinExpArg, 0xC086232BDD7ABCD2},
      {"MaxGammaArg", MaxGammaArg, 0x406573FAE561F62E},
      {"MaxLnGammaArg", MaxLnGammaArg, 0x7F574C5DD06D2516},
      {"PowerOverflowLimit", PowerOverflowLimit, 0x0004000000000001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.value), c.bits);
  }
}

TEST(FmathConstants, LimitsKeepTheirPurpose) {
  EXPECT_EQ(MachineEps, std::ldexp(1.0, -52));
  EXPECT_EQ(1.0 - MachineEps, 0.9999999999999998);
  EXPECT_LT(MaxReal, std::numeric_limits<double>::max());
  // exp at the argument limits neither overflows nor flushes to zero.
  EXPECT_TRUE(std::isfinite(std::exp(MaxExpArg)));
  EXPECT_GE(std::exp(MinExpArg), std::numeric_limits<double>::min());
  // Inverting anything at or above the overflow limit stays finite.
  EXPECT_TRUE(std::isfinite(1.0 / PowerOverflowLimit));
}

TEST(MathStatus, FailSetsStatusAndReturnsDefault) {
  InitMathStatus();
  EXPECT_EQ(MathStatus(), kMathOk);
  EXPECT_EQ(MathFail(kMathOverflow, -MaxReal), -MaxReal);
  EXPECT_EQ(MathStatus(), -3);
  EXPECT_EQ(MathFail(kMathPrecisionLoss, 0.25), 0.25);
  EXPECT_EQ(MathStatus(), -6);
  InitMathStatus();
  EXPECT_EQ(MathStatus(), 0);
}

TEST(Elementary, MinMaxAndSign) {
  EXPECT_EQ(IntMin(3, -4), -4);
  EXPECT_EQ(IntMin(INT_MIN, INT_MAX), INT_MIN);
  EXPECT_EQ(FloatMax(1.5, -2.0), 1.5);
  EXPECT_EQ(FloatMax(-2.0, 1.5), 1.5);
  // The second argument wins a tie and any comparison with NaN.
  EXPECT_TRUE(std::signbit(FloatMax(0.0, -0.0)));
  EXPECT_EQ(FloatMax(std::nan(""), 2.0), 2.0);

  struct Case {
    double a, b, expected;
  };
  const Case cases[] = {
      {3.0, 1.0, 3.0},   {-3.0, 1.0, 3.0},   {3.0, -1.0, -3.0},
      {-3.0, -1.0, -3.0}, {3.0, 0.0, 3.0},   {-3.0, -0.0, 3.0},  // a zero B counts as positive
      {3.0, -0.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TransferSign(" << c.a << ", " << c.b << ")");
    EXPECT_EQ(TransferSign(c.a, c.b), c.expected);
  }
}

TEST(Elementary, HypotenuseAvoidsOverflowAndClearsStatus) {
  struct Case {
    double a, b, expected;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0},
      {3.0, 4.0, 5.0},
      {-4.0, 3.0, 5.0},
      {0.0, -7.0, 7.0},
      {7.0, 0.0, 7.0},
      // Squares would overflow or underflow; the true value is sqrt(2)*1E±200.
      {1E200, 1E200, 1.4142135623730951E200},
      {1E-200, -1E-200, 1.4142135623730951E-200},
      {1E308, 1E308, 1.4142135623730951E308},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Hypotenuse(" << c.a << ", " << c.b << ")");
    SetMathStatus(kMathOverflow);
    const double h = Hypotenuse(c.a, c.b);
    EXPECT_NEAR(h, c.expected, 4 * MachineEps * c.expected);
    EXPECT_TRUE(std::isfinite(h));
    EXPECT_EQ(MathStatus(), kMathOk);
  }
}

TEST(Elementary, PowerResultsAndStatus) {
  enum class Fn { kInteger, kReal };
  struct Case {
    const char* name;
    Fn fn;
    double x;
    double y;
    double expected;
    int status;  // kUntouched: the status must be left as it was
  };
  const Case cases[] = {
      {"2^10", Fn::kInteger, 2, 10, 1024, kUntouched},
      {"2^-2", Fn::kInteger, 2, -2, 0.25, kUntouched},
      {"0.5^-3", Fn::kInteger, 0.5, -3, 8, kUntouched},
      {"(-2)^3", Fn::kInteger, -2, 3, -8, kUntouched},
      {"(-2)^-3", Fn::kInteger, -2, -3, -0.125, kUntouched},
      {"0^0", Fn::kInteger, 0, 0, 1, kUntouched},
      {"0^3", Fn::kInteger, 0, 3, 0, kUntouched},
      {"0^-1 is a pole", Fn::kInteger, 0, -1, MaxReal, kMathSingularity},
      {"5^0", Fn::kInteger, 5, 0, 1, kUntouched},
      {"-7^1", Fn::kInteger, -7, 1, -7, kUntouched},
      // The inverted base's power underflows to 0 before the final inversion.
      {"10^400 overflows", Fn::kInteger, 10, 400, MaxReal, kMathOverflow},
      {"0.1^-400 overflows", Fn::kInteger, 0.1, -400, MaxReal, kMathOverflow},
      {"10^-400 underflows silently", Fn::kInteger, 10, -400, 0, kUntouched},
      // An odd power of a negative base overflows towards minus infinity.
      {"(-10)^401 overflows negative", Fn::kInteger, -10, 401, -MaxReal, kMathOverflow},
      {"(-10)^400 overflows positive", Fn::kInteger, -10, 400, MaxReal, kMathOverflow},
      // The most negative exponent has no positive int counterpart.
      {"2^INT_MIN", Fn::kInteger, 2, INT_MIN, 0, kUntouched},
      {"0.5^INT_MIN", Fn::kInteger, 0.5, INT_MIN, MaxReal, kMathOverflow},
      {"1^INT_MIN", Fn::kInteger, 1, INT_MIN, 1, kUntouched},

      {"(-8)^(1/3) outside the domain", Fn::kReal, -8, 1.0 / 3.0, 0, kMathDomain},
      {"(-2)^3 whole exponent", Fn::kReal, -2, 3, -8, kUntouched},
      {"10^400.5 overflows", Fn::kReal, 10, 400.5, MaxReal, kMathOverflow},
      {"10^-400.5 underflows", Fn::kReal, 10, -400.5, 0, kMathUnderflow},
      {"0^-0.5 is a pole", Fn::kReal, 0, -0.5, MaxReal, kMathSingularity},
      {"0^0.5", Fn::kReal, 0, 0.5, 0, kUntouched},
      {"3^0", Fn::kReal, 3, 0, 1, kUntouched},
      {"-3^1", Fn::kReal, -3, 1, -3, kUntouched},
      {"2^-1074 whole, through IntegerPower", Fn::kReal, 2, -1074, 4.9406564584124654E-324,
       kUntouched},
      // Beyond the 32-bit range a whole exponent takes the logarithm path.
      {"2^3E9 overflows", Fn::kReal, 2, 3E9, MaxReal, kMathOverflow},
      {"2^-3E9 underflows", Fn::kReal, 2, -3E9, 0, kMathUnderflow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMathStatus(kUntouched);
    const double r = c.fn == Fn::kInteger ? IntegerPower(c.x, static_cast<int>(c.y))
                                          : RealPower(c.x, c.y);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(MathStatus(), c.status);
  }
}

TEST(Elementary, PowersAgreeWithTheLibraryWithinRounding) {
  struct Case {
    double x, y;
  };
  // Reference: std::pow, correctly rounded or nearly so on glibc. The inverted
  // base and the exp(y ln x) path each cost a few ulps.
  const Case cases[] = {{1.5, 3}, {1.5, -7}, {0.3, 25}, {-1.1, 31},   {7, 0.5},
                        {4, 0.5}, {2.5, -1.25}, {1E-3, 2.5}, {123.4, 3.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "^" << c.y);
    SetMathStatus(kUntouched);
    const double expected = std::pow(c.x, c.y);
    EXPECT_NEAR(RealPower(c.x, c.y), expected, 1E-13 * std::fabs(expected));
    EXPECT_EQ(MathStatus(), kUntouched);
  }
}

}  // namespace
}  // namespace olsfit
