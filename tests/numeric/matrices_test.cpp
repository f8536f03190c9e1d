/*
 * Checks the allocation helpers and two small range helpers for vectors and matrices. A size
 * argument is the highest index, so n gives n + 1 zeroed elements and a negative value empties the
 * container. Containers are reused between calls, so leftovers from an earlier allocation would
 * show.
 */
#include "numeric/matrices.h"

#include <gtest/gtest.h>

namespace olsfit {
namespace {

TEST(MakeVector, AllocatesZerosFromIndexZero) {
  TVector v;
  MakeVector(v, 0);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], 0.0);

  MakeVector(v, 4);
  for (double& x : v) x = 7.5;
  MakeVector(v, 6);  // re-allocation drops the old values
  ASSERT_EQ(v.size(), 7u);
  for (double x : v) EXPECT_EQ(x, 0.0);

  MakeVector(v, -1);
  EXPECT_TRUE(v.empty());
  MakeVector(v, -1);  // releasing an empty vector does nothing
  EXPECT_TRUE(v.empty());
}

TEST(MakeVector, IntAndStringFollowTheSameRules) {
  TIntVector iv;
  MakeIntVector(iv, 2);
  iv[1] = 5;
  MakeIntVector(iv, 3);
  EXPECT_EQ(iv, TIntVector({0, 0, 0, 0}));
  MakeIntVector(iv, -1);
  EXPECT_TRUE(iv.empty());

  TStrVector sv;
  MakeStrVector(sv, 2);
  sv[2] = "kept?";
  // The size is unchanged here, so keeping the existing storage without clearing it would leave
  // the old string in element 2.
  MakeStrVector(sv, 2);
  EXPECT_EQ(sv, TStrVector({"", "", ""}));
  MakeStrVector(sv, -5);
  EXPECT_TRUE(sv.empty());
}

TEST(MakeMatrix, ShapesAndRelease) {
  TMatrix a;
  MakeMatrix(a, 0, 0);
  ASSERT_EQ(a.Rows(), 1u);
  ASSERT_EQ(a.Cols(), 1u);
  EXPECT_EQ(a[0][0], 0.0);

  MakeMatrix(a, 2, 3);
  ASSERT_EQ(a.Rows(), 3u);
  ASSERT_EQ(a.Cols(), 4u);
  // Rows are distinct: a write reaches exactly one element.
  a[1][3] = 4.0;
  a[2][0] = 5.0;
  for (int i = 0; i <= 2; ++i) {
    for (int j = 0; j <= 3; ++j) {
      const double want = (i == 1 && j == 3) ? 4.0 : (i == 2 && j == 0) ? 5.0 : 0.0;
      EXPECT_EQ(a[i][j], want) << i << "," << j;
    }
  }
  MakeMatrix(a, 2, 3);
  EXPECT_EQ(a[1][3], 0.0);

  // One negative bound empties both dimensions; four rows of no columns would fail the Rows check.
  MakeMatrix(a, 3, -1);
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.Rows(), 0u);
  MakeMatrix(a, -1, 3);
  EXPECT_TRUE(a.Empty());
}

TEST(CopyMatrixColumn, GathersOneObservationOfAVariableMajorMatrix) {
  // X[j][i]: variable j at observation i.
  TMatrix x;
  MakeMatrix(x, 3, 2);
  // Each value encodes its indices: 12 is variable 1 at observation 2, while swapped indices would
  // read 21.
  for (int j = 0; j <= 3; ++j) {
    for (int i = 0; i <= 2; ++i) x[j][i] = 10.0 * j + i;
  }
  TVector row;
  MakeVector(row, 3);
  row[0] = -1.0;
  CopyMatrixColumn(row, x, 1, 3, 2);
  EXPECT_EQ(row, TVector({-1.0, 12.0, 22.0, 32.0}));  // element 0 is outside the bounds
}

TEST(VectorMax, LargestWithinTheBounds) {
  // The larger values sit just outside 1..3, so overrunning either bound would return 100 or 50
  // instead of 2.
  const TVector v = {100.0, -3.0, 2.0, -1.0, 50.0};
  EXPECT_EQ(VectorMax(v, 1, 3), 2.0);
  // An all-negative range catches a maximum that starts from 0.
  EXPECT_EQ(VectorMax(v, 1, 1), -3.0);
  EXPECT_EQ(VectorMax(v, 0, 4), 100.0);
}

}  // namespace
}  // namespace olsfit
