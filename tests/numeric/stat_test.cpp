#include "numeric/stat.h"

#include <gtest/gtest.h>

namespace olsfit {
namespace {

TEST(Stat, SumsStayWithinTheBounds) {
  // Element 0 and the last element lie outside the bounds 1..3.
  const TVector x = {100.0, 1.0, 2.0, 6.0, 100.0};
  const TVector c = {100.0, 1.5, 2.0, 4.0, 100.0};
  const TVector w = {100.0, 2.0, 0.5, 1.0, 100.0};
  EXPECT_EQ(SumOf(x, 1, 3), 9.0);
  EXPECT_EQ(MeanOf(x, 1, 3), 3.0);
  EXPECT_EQ(SumSqDev(x, 1, 3, 3.0), 4.0 + 1.0 + 9.0);
  EXPECT_EQ(SumSqDiff(x, c, 1, 3), 0.25 + 0.0 + 4.0);
  EXPECT_EQ(WSumSqDev(x, w, 1, 3, 3.0), 2.0 * 4.0 + 0.5 * 1.0 + 1.0 * 9.0);
  EXPECT_EQ(WSumSqDiff(x, c, w, 1, 3), 2.0 * 0.25 + 0.0 + 1.0 * 4.0);
  EXPECT_EQ(MeanOf(x, 2, 2), 2.0);
}

TEST(Stat, SumsRunInIncreasingIndexOrder) {
  // 1 + 1e16 rounds back to 1e16, so the sum in increasing order is 0; in
  // decreasing order it would be 1.
  const TVector x = {0.0, 1.0, 1e16, -1e16};
  EXPECT_EQ(SumOf(x, 1, 3), 0.0);
  const TVector zeros = {0.0, 0.0, 0.0, 0.0};
  const TVector roots = {0.0, 1.0, 1e8, 1e8};
  const TVector signs = {0.0, 1.0, 1.0, -1.0};
  // Squares 1, 1e16, 1e16: the 1 is absorbed first, then doubled away.
  EXPECT_EQ(SumSqDiff(roots, zeros, 1, 3), 2e16);
  EXPECT_EQ(WSumSqDev(roots, signs, 1, 3, 0.0), 0.0);
}

}  // namespace
}  // namespace olsfit
