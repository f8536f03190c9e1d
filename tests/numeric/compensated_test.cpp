#include "numeric/compensated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace olsfit {
namespace {

// |(hi + lo) − target| measured in twice the working precision, relative to
// |target|: the error of a double-double result checked against a double
// that the exact value is known to equal.
double RelativeGap(DoubleDouble value, DoubleDouble target) {
  const DoubleDouble gap = SubCompensated(value, target);
  return std::fabs(gap.Value()) / std::fabs(target.Value());
}

TEST(Compensated, ProductsAndSumsKeepTheRoundingError) {
  // (1 + 2⁻³⁰)² = 1 + 2⁻²⁹ + 2⁻⁶⁰: the last term is what a double loses.
  const double a = 1.0 + 0x1.0p-30;
  const DoubleDouble sq = MulCompensated(a, a);
  EXPECT_EQ(sq.hi, 1.0 + 0x1.0p-29);
  EXPECT_EQ(sq.lo, 0x1.0p-60);

  // 1e16 + 1 − 1e16 over a dot product and over an update of a vector: a
  // plain double loses the 1 entirely.
  const std::vector<double> x = {1e16, 1.0, -1e16, 0.5};
  const std::vector<double> ones(4, 1.0);
  EXPECT_EQ(DotCompensated(x, ones).Value(), 1.5);
  std::vector<double> hi = {1e16}, lo = {0.0};
  AxpyCompensated(hi, lo, std::vector<double>{1.0}, 1.0);
  AxpyCompensated(hi, lo, std::vector<double>{1e16}, -1.0);
  EXPECT_EQ(hi[0] + lo[0], 1.0);
}

TEST(Compensated, DivisionAndSquareRootReachTwiceTheWorkingPrecision) {
  // Each result is checked by undoing it in double-double arithmetic: the
  // round trip must close to far below MachineEps (about 1.1e-16).
  constexpr double kTight = 1e-30;
  struct Case {
    double num, den;
  };
  for (const Case& c : {Case{1.0, 3.0}, Case{2.0, 7.0}, Case{-1e20, 3.3e-5}, Case{5.0, -0.1}}) {
    SCOPED_TRACE(c.num / c.den);
    const DoubleDouble den{c.den, 0.0};
    const DoubleDouble q = DivCompensated(DoubleDouble{c.num, 0.0}, den);
    EXPECT_LT(RelativeGap(MulCompensated(q, den), DoubleDouble{c.num, 0.0}), kTight);
  }
  // A double-double divisor with a low part that matters.
  const DoubleDouble third = DivCompensated(DoubleDouble{1.0, 0.0}, DoubleDouble{3.0, 0.0});
  const DoubleDouble back = DivCompensated(DoubleDouble{1.0, 0.0}, third);
  EXPECT_LT(RelativeGap(back, DoubleDouble{3.0, 0.0}), kTight);

  for (double v : {2.0, 3.0, 1e-200, 7.25e250, 0.1}) {
    SCOPED_TRACE(v);
    const DoubleDouble r = SqrtCompensated(DoubleDouble{v, 0.0});
    EXPECT_LT(RelativeGap(MulCompensated(r, r), DoubleDouble{v, 0.0}), kTight);
  }
  EXPECT_EQ(SqrtCompensated(DoubleDouble{0.0, 0.0}).Value(), 0.0);
}

}  // namespace
}  // namespace olsfit
