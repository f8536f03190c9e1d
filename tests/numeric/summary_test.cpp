/*
 * Checks the regression summary against small fits worked by hand. ComputeSummary or its weighted
 * form fills a TRegSummary and scales the covariance matrix V in place by the residual variance;
 * ParamSignificance then reads that scaled V, so the order of the two calls matters. Observations
 * start at index 1, while parameters run from a lower bound of 0 with a constant term or 1
 * without. The degenerate cases pin the values that stand in for undefined ratios, and the last
 * tests cover the name tables and the narrowing of the results to finite floats.
 */
#include "numeric/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "numeric/fmath.h"
#include "test_helpers.h"

namespace olsfit {
namespace {

using testing_numeric::NearRel;

// A value printed with `decimals` digits after the point agrees with the
// exact one to half a unit in the last printed digit.
struct Printed {
  const char* name;
  double actual;
  double printed;
  int decimals;
};

void ExpectPrinted(const Printed& p) {
  SCOPED_TRACE(p.name);
  // Seven decimals allow an error of 5e-8. For Ybar, 15 decimals allow 5e-16, just over the
  // 4.4e-16 spacing of doubles near 2.75, so only a result one step off still passes.
  EXPECT_NEAR(p.actual, p.printed, 0.5 * std::pow(10.0, -p.decimals));
}

// The straight line y = -0.5 + 1.3x through (1, 1), (2, 2), (3, 3), (4, 5).
struct StraightLine : ::testing::Test {
  TVector y = {0.0, 1.0, 2.0, 3.0, 5.0};
  TVector ycalc = {0.0, 0.8, 2.1, 3.4, 4.7};
  TVector b = {-0.5, 1.3};
  TMatrix v;
  void SetUp() override {
    // The bounds are the highest indices, so this is a 2 by 2 matrix. It holds the inverse of XᵀX
    // for x = 1..4: the entries 4, 10 and 30 give the determinant 4·30 - 10·10 = 20, hence 30/20,
    // -10/20 and 4/20.
    MakeMatrix(v, 1, 1);
    v[0][0] = 1.5;
    v[0][1] = v[1][0] = -0.5;
    v[1][1] = 0.2;
  }
};

TEST_F(StraightLine, EverySummaryValue) {
  TRegSummary t;
  // The residuals 0.2, -0.1, -0.4 and 0.3 give SSr = 0.3, and Nu2 = 4 - 2 leaves Vr = 0.15. R2 is
  // 8.45/8.75, and F is (8.45/1)/0.15 = 56.33.
  ComputeSummary(y, ycalc, 4, 0, 1, v, t);
  EXPECT_EQ(t.Nobs, 4);
  EXPECT_EQ(t.Npar, 2);
  EXPECT_EQ(t.Nu1, 1);
  EXPECT_EQ(t.Nu2, 2);
  const Printed values[] = {
      {"Ybar", t.Ybar, 2.75, 15}, {"SSt", t.SSt, 8.75, 14},   {"SSe", t.SSe, 8.45, 14},
      {"SSr", t.SSr, 0.3, 14},    {"Vr", t.Vr, 0.15, 14},     {"R2", t.R2, 0.9657143, 7},
      {"R2a", t.R2a, 0.9485714, 7}, {"F", t.F, 56.33333, 5}, {"Prob", t.Prob, 0.0172924, 7},
  };
  for (const Printed& p : values) ExpectPrinted(p);
  // V scaled by Vr, and symmetric.
  EXPECT_TRUE(NearRel(v[0][0], 0.225, 1e-14));
  EXPECT_TRUE(NearRel(v[0][1], -0.075, 1e-14));
  EXPECT_TRUE(NearRel(v[1][1], 0.03, 1e-14));
  EXPECT_EQ(v[1][0], v[0][1]);
}

TEST_F(StraightLine, ParameterTests) {
  TRegSummary t;
  // This call must come first: it turns the 0.2 in V into the variance 0.03, whose root is the
  // 0.1732 expected for SE1. With one slope, the square of its t value, 7.5055, equals F, so Prob1
  // matches the Prob of the whole fit.
  ComputeSummary(y, ycalc, 4, 0, 1, v, t);
  TVector se, tv, prob;
  MakeVector(se, 1);
  MakeVector(tv, 1);
  MakeVector(prob, 1);
  ParamSignificance(b, v, 4, 0, 1, se, tv, prob);
  const Printed values[] = {
      {"SE0", se[0], 0.4743416, 7},    {"SE1", se[1], 0.1732051, 7},
      {"T0", tv[0], -1.0540926, 7},    {"T1", tv[1], 7.5055535, 7},
      {"Prob0", prob[0], 0.4023857, 7}, {"Prob1", prob[1], 0.0172924, 7},
  };
  for (const Printed& p : values) ExpectPrinted(p);
}

TEST_F(StraightLine, WeightedSums) {
  // Ybar stays unweighted; the sums of squares carry the weights.
  const TVector w = {0.0, 2.0, 1.0, 1.0, 2.0};
  TRegSummary t;
  ComputeWeightedSummary(y, ycalc, w, 4, 0, 1, v, t);
  EXPECT_EQ(t.Ybar, 2.75);
  // From the squared deviations: 2·3.0625 + 0.5625 + 0.0625 + 2·5.0625 = 16.875. With these
  // weights SSe + SSr is 16.485, not SSt, so none of the three sums can be had by subtraction from
  // the others.
  EXPECT_TRUE(NearRel(t.SSt, 16.875, 1e-14));
  EXPECT_TRUE(NearRel(t.SSe, 16.055, 1e-14));
  EXPECT_TRUE(NearRel(t.SSr, 0.43, 1e-14));
  EXPECT_TRUE(NearRel(t.Vr, 0.215, 1e-14));
  EXPECT_TRUE(NearRel(v[1][1], 0.2 * 0.215, 1e-14));
}

TEST(ComputeSummary, NoDegreesOfFreedomLeft) {
  // Two observations, two parameters. Ybar, the sums and the degrees of
  // freedom keep what they held.
  const TVector y = {0.0, 1.0, 7.0};
  TMatrix v;
  MakeMatrix(v, 1, 1);
  v[0][0] = v[1][1] = 3.0;
  v[0][1] = v[1][0] = -1.0;
  TRegSummary t;
  // The nines are markers. Computing the fields would give Ybar = 4 and SSr = 0, so a surviving 9
  // shows the field was not written.
  t.Ybar = t.SSt = t.SSe = t.SSr = 9.0;
  t.Nu1 = t.Nu2 = 9;
  ComputeSummary(y, y, 2, 0, 1, v, t);
  EXPECT_EQ(t.Nobs, 2);
  EXPECT_EQ(t.Npar, 2);
  EXPECT_EQ(t.Vr, 0.0);
  EXPECT_EQ(t.R2, 1.0);
  EXPECT_EQ(t.R2a, 0.0);
  EXPECT_EQ(t.F, 0.0);
  EXPECT_EQ(t.Prob, 1.0);
  EXPECT_EQ(t.Ybar, 9.0);
  EXPECT_EQ(t.SSr, 9.0);
  EXPECT_EQ(t.Nu1, 9);
  EXPECT_EQ(t.Nu2, 9);
  for (int i = 0; i <= 1; ++i) {
    for (int j = 0; j <= 1; ++j) EXPECT_EQ(v[i][j], 0.0);
  }
  const TVector b = {-3.0, 2.0};
  // The fives show that ParamSignificance overwrites each entry even with no degrees of freedom:
  // error and t become 0 and the probability 1, which claims no significance.
  TVector se = {5.0, 5.0}, tv = {5.0, 5.0}, prob = {5.0, 5.0};
  ParamSignificance(b, v, 2, 0, 1, se, tv, prob);
  EXPECT_EQ(se, TVector({0.0, 0.0}));
  EXPECT_EQ(tv, TVector({0.0, 0.0}));
  EXPECT_EQ(prob, TVector({1.0, 1.0}));
}

TEST(ComputeSummary, ExactFitWithDegreesOfFreedomLeft) {
  const TVector y = {0.0, 1.0, 3.0, 5.0, 7.0};
  TMatrix v;
  MakeMatrix(v, 1, 1);
  v[0][0] = 1.5;
  v[0][1] = v[1][0] = -0.5;
  v[1][1] = 0.2;
  TRegSummary t;
  // Passing y as its own fit makes the residuals exactly zero while Nu2 is 2. F would divide by
  // zero, so it takes the finite MaxReal with Prob 0; R2a is 1 here, unlike the 0 expected when no
  // degrees of freedom remain.
  ComputeSummary(y, y, 4, 0, 1, v, t);
  EXPECT_EQ(t.Vr, 0.0);
  EXPECT_EQ(t.R2, 1.0);
  EXPECT_EQ(t.R2a, 1.0);
  EXPECT_EQ(t.F, MaxReal);
  EXPECT_EQ(t.Prob, 0.0);
  for (int i = 0; i <= 1; ++i) {
    for (int j = 0; j <= 1; ++j) EXPECT_EQ(v[i][j], 0.0);
  }
  const TVector b = {-1.0, 2.0};
  TVector se(2), tv(2), prob(2);
  // A zero V gives zero standard errors, so b/se has no finite value. The individual tests report
  // t = 0 and probability 1 even though F for the same fit is at its maximum.
  ParamSignificance(b, v, 4, 0, 1, se, tv, prob);
  EXPECT_EQ(se, TVector({0.0, 0.0}));
  EXPECT_EQ(tv, TVector({0.0, 0.0}));
  EXPECT_EQ(prob, TVector({1.0, 1.0}));
}

TEST(ComputeSummary, CasesTheFormulasLeaveUndefinedClaimNothing) {
  struct Case {
    const char* name;
    TVector y, ycalc;
    int lb, ub;
    double r2, r2a, f, prob;
  };
  const Case cases[] = {
      // All observations equal: the mean of three 0.1 is not 0.1, so SSt and
      // SSe are rounding noise; without the rule R2 and F would be noise too.
      {"all equal, constant fitted", {0.0, 0.1, 0.1, 0.1}, {0.0, 0.1, 0.1, 0.1}, 0, 1,
       0.0, 0.0, 0.0, 1.0},
      {"all equal, fit not exact", {0.0, 2.0, 2.0, 2.0, 2.0}, {0.0, 1.5, 2.5, 1.0, 3.0}, 0, 1,
       0.0, 0.0, 0.0, 1.0},
      // A single parameter (Nu1 = 0): no variance ratio.
      {"constant only", {0.0, 1.0, 2.0, 4.0}, {0.0, 7.0 / 3, 7.0 / 3, 7.0 / 3}, 0, 0,
       -1.0, -1.0, 0.0, 1.0},
      {"one slope, no constant", {0.0, 1.0, 2.0, 4.0}, {0.0, 1.1, 2.2, 3.3}, 1, 1,
       -1.0, -1.0, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Element 0 is padding and is not counted as an observation.
    const int n = static_cast<int>(c.y.size()) - 1;
    TMatrix v;
    MakeMatrix(v, 1, 1);
    v[0][0] = v[1][1] = 1.0;
    TRegSummary t;
    ComputeSummary(c.y, c.ycalc, n, c.lb, c.ub, v, t);
    // A negative r2 in the table means R2 and R2a are not pinned for that case; they need only be
    // finite, as the loop below checks.
    if (c.r2 >= 0.0) {
      EXPECT_EQ(t.R2, c.r2);
      EXPECT_EQ(t.R2a, c.r2a);
    }
    EXPECT_EQ(t.F, c.f);
    EXPECT_EQ(t.Prob, c.prob);
    for (double x : {t.Vr, t.R2, t.R2a, t.F, t.Prob, t.Ybar, t.SSt, t.SSe, t.SSr}) {
      EXPECT_TRUE(std::isfinite(x));
    }
  }
}

TEST(ParamSignificance, ZeroVarianceGivesNoTest) {
  const TVector b = {0.0, 4.0, 0.0, 6.0};
  TMatrix v;
  MakeMatrix(v, 3, 3);
  v[1][1] = 4.0;
  v[2][2] = 0.0;  // e.g. a column that was all zero
  v[3][3] = 9.0;
  TVector se(4, -1.0), tv(4, -1.0), prob(4, -1.0);
  // The bounds 1..3 leave element 0 at its marker -1. Parameters 1 and 3 both reach t = 2, as 4/√4
  // and 6/√9, so their probabilities must be identical; parameter 2 would be 0/0.
  ParamSignificance(b, v, 13, 1, 3, se, tv, prob);  // 10 degrees of freedom
  EXPECT_EQ(se, TVector({-1.0, 2.0, 0.0, 3.0}));
  EXPECT_EQ(tv, TVector({-1.0, 2.0, 0.0, 2.0}));
  EXPECT_EQ(prob[2], 1.0);
  // t = 2 with 10 degrees of freedom: two-sided 0.0734 (t tables).
  EXPECT_NEAR(prob[1], 0.07338803, 5e-9);
  EXPECT_EQ(prob[1], prob[3]);
  EXPECT_EQ(prob[0], -1.0);
}

TEST(SummaryNames, TablesInFieldOrder) {
  const char* short_names[] = {"Vr",  "R2",  "R2a",  "F",    "Prob", "Ybar", "SSt",
                               "SSe", "SSr", "Nobs", "Npar", "Nu1",  "Nu2"};
  const char* long_names[] = {"Residual variance",
                              "R-squared Coefficient of determination",
                              "Adjusted R-squared coeff. of determination",
                              "Variance ratio (explained/residual)",
                              "Probability of F",
                              "Average Y value",
                              "Total sum of squares",
                              "Explained sum of squares",
                              "Residual sum of squares",
                              "Number of observations",
                              "Number of fitted parameters",
                              "Degrees of freedom1",
                              "Degrees of freedom2"};
  // The library tables count from 1 and the local lists from 0. The local lists have 13 entries
  // and must grow along with kSummaryCount, which bounds the loop.
  for (int k = 1; k <= kSummaryCount; ++k) {
    EXPECT_EQ(SummaryShortNames[k], short_names[k - 1]);
    EXPECT_EQ(SummaryLongNames[k], long_names[k - 1]);
  }
  EXPECT_EQ(SummaryShortNames[8], "SSe");
  EXPECT_EQ(SummaryLongNames[8], "Explained sum of squares");
}

TEST(SummaryValues, FieldsInOrderAndAlwaysFinite) {
  TRegSummary t;
  t.Vr = 0.15;
  t.R2 = 1.0;
  t.R2a = 1.0;
  t.F = MaxReal;  // the F of an exact fit
  t.Prob = 0.0;
  t.Ybar = -2.5;
  t.SSt = 1e-50;  // below the single range: rounds to 0
  t.SSe = 8.45;
  t.SSr = -1e39;
  t.Nobs = 16777217;  // not a single: rounds to nearest
  t.Npar = 2;
  t.Nu1 = 1;
  t.Nu2 = 16777215;
  const float big = std::numeric_limits<float>::max();
  // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the even one, 16777216.
  // 16777215 still fits exactly. -1e39 lies beyond the float range and stops at its negative end
  // instead of becoming infinite.
  const float want[] = {0.15f, 1.0f, 1.0f, big,   0.0f, -2.5f,      0.0f,
                        8.45f, -big, 16777216.0f, 2.0f, 1.0f, 16777215.0f};
  for (int k = 1; k <= kSummaryCount; ++k) {
    SCOPED_TRACE(SummaryShortNames[k]);
    EXPECT_EQ(SummaryValues(t)[k], want[k - 1]);
    EXPECT_TRUE(std::isfinite(SummaryValues(t)[k]));
  }
}

TEST(SingleFromDouble, ClampsToTheSingleRange) {
  struct Case {
    const char* name;
    double in;
    float out;
  };
  const float big = std::numeric_limits<float>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"ordinary", 1.5, 1.5f},
      {"rounded", 0.1, 0.1f},
      {"largest single", static_cast<double>(big), big},
      {"MaxReal", MaxReal, big},
      {"minus MaxReal", -MaxReal, -big},
      {"infinity", inf, big},
      {"minus infinity", -inf, -big},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0.0f},
      {"tiny", 1e-300, 0.0f},
  };
  // NaN compares false with both limits, so range checks alone would let it through; it has to
  // come out as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SingleFromDouble(c.in), c.out);
  }
}

}  // namespace
}  // namespace olsfit
