#include "numeric/compensated.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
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

// The sums of a categorical variable's dummy columns taken by each row's one
// term are the column-by-column sums bit for bit: the lanes, the tail that
// goes to lane 0, and the blocks an accumulator is fed in, over rows in no
// column (level 1) and a column with no row.
TEST(Compensated, TermsOfDummyColumnsAddAsTheirProducts) {
  constexpr std::size_t kGroups = 4;  // group 3 has no row
  for (const std::size_t n : {0u, 5u, 16u, 17u, 255u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint32_t> group(n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t g = static_cast<std::uint32_t>((i * 7 + i / 3) % 5);
      group[i] = g == 3 ? 0 : g;
      // Terms of both signs and sizes too far apart for one double-double:
      // each order of adding them rounds its own way.
      y[i] = std::ldexp(1.0 + 0.1 * static_cast<double>(i % 13),
                        static_cast<int>(i * 37 % 1200) - 600) *
             (i % 3 == 0 ? -1.0 : 1.0);
    }
    // Fed whole and in blocks of 40 rows, each with a tail for lane 0.
    for (const std::size_t block : {std::max<std::size_t>(n, 1), std::size_t{40}}) {
      SCOPED_TRACE(block);
      GroupSumAccumulator grouped(kGroups);
      std::vector<DotAccumulator> columns(kGroups + 1);
      std::vector<std::vector<double>> ones(kGroups + 1, std::vector<double>(n));
      for (std::size_t i = 0; i < n; ++i) ones[group[i]][i] = 1.0;
      const std::vector<double> factor = {0.0, -0.3, 1e10, 7.0, 2.5e-7};
      std::vector<double> hi(n, 0.5), lo(n, 0.0), hi_cols(n, 0.5), lo_cols(n, 0.0);
      for (std::size_t first = 0; first < n; first += block) {
        const std::size_t rows = std::min(block, n - first);
        const auto part = [&](auto& v) { return std::span(v).subspan(first, rows); };
        grouped.Add(part(group), part(y));
        AddPickedCompensated(part(hi), part(lo), part(group), factor);
        for (std::size_t g = 1; g <= kGroups; ++g) {
          columns[g].Add(part(ones[g]), part(y));
          AxpyCompensated(part(hi_cols), part(lo_cols), part(ones[g]), factor[g]);
        }
      }
      for (std::size_t g = 1; g <= kGroups; ++g) {
        EXPECT_EQ(grouped.Value(g).hi, columns[g].Value().hi) << g;
        EXPECT_EQ(grouped.Value(g).lo, columns[g].Value().lo) << g;
      }
      EXPECT_EQ(hi, hi_cols);
      EXPECT_EQ(lo, lo_cols);
    }
  }
}

}  // namespace
}  // namespace olsfit
