/*
 * Checks model selection and the regression that runs on it, using data small enough for the
 * answers to be worked out by hand. Selection tests rebuild the model through the fixture and read
 * back its parameter range, formula and variance factor. Fit tests mostly go through a driver that
 * selects a model, sizes the outputs from that selection and then fits; the sizes depend on the
 * selection, so this order is fixed. Observations and variables count from 1, while slot 0 of a
 * parameter array belongs to the constant. Results that must match bit for bit use EXPECT_EQ,
 * rounded ones a relative bound.
 */
#include "numeric/models.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "numeric/fspec.h"
#include "numeric/least_squares.h"
#include "test_helpers.h"

namespace olsfit {
namespace {

using testing_numeric::NearRel;

// Every test starts from the selection of program start.
class Models : public ::testing::Test {
 protected:
  // Slot 0 of the arguments carries the number of variables and slot 1 the constant switch. No
  // earlier selection is handed over here, unlike in OtherModelTypesAreNeutral.
  void Select(int kind, int var_kind, double nvar, double cst) {
    const TVector args = {nvar, cst};
    model = SelectModel(kind, var_kind, args);
  }
  std::string Formula() const {
    // Starting from text that is not empty shows that ModelFormula replaces the string. Without
    // it, the empty formula expected for other model types would also pass if nothing were
    // written.
    std::string text = "stale";
    model.ModelFormula(text);
    return text;
  }

  ModelSelection model;
};

TEST_F(Models, SelectionStartsAsDocumented) {
  EXPECT_EQ(model.ModelKind(), 0);
  EXPECT_EQ(model.VarianceKind(), 0);
  EXPECT_EQ(model.VarCount(), 2);
  EXPECT_TRUE(model.WithConstant());
  EXPECT_EQ(model.RegressionMethod(), 1);
}

TEST_F(Models, SelectingTheMultipleLinearModel) {
  struct Case {
    const char* name;
    double nvar, cst;
    int var_count;
    bool constant;
    int first, last;
    const char* formula;
  };
  const Case cases[] = {
      {"three with constant", 3, 1, 3, true, 0, 3, "y = b0 + b1.x1 + b2.x2 + b3.x3"},
      {"one without constant", 1, 0, 1, false, 1, 1, "y = b1.x1"},
      {"switch other than 1 means none", 2, 0.5, 2, false, 1, 2, "y = b1.x1 + b2.x2"},
      {"switch 2 means none", 1, 2, 1, false, 1, 1, "y = b1.x1"},
      {"half rounds to even, down", 2.5, 1, 2, true, 0, 2, "y = b0 + b1.x1 + b2.x2"},
      {"half rounds to even, up", 3.5, 1, 4, true, 0, 4,
       "y = b0 + b1.x1 + b2.x2 + b3.x3 + b4.x4"},
      {"nearest", 1.6, 1, 2, true, 0, 2, "y = b0 + b1.x1 + b2.x2"},
      {"two-digit indices", 11, 0, 11, false, 1, 11,
       "y = b1.x1 + b2.x2 + b3.x3 + b4.x4 + b5.x5 + b6.x6 + b7.x7 + b8.x8 + b9.x9 + b10.x10 + "
       "b11.x11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(1, 0, c.nvar, c.cst);
    EXPECT_EQ(model.ModelKind(), 1);
    EXPECT_EQ(model.VarCount(), c.var_count);
    EXPECT_EQ(model.WithConstant(), c.constant);
    // The range starts at 0 with a constant and at 1 without, and ends at the variable count
    // either way. Three variables with a constant give 0..3, four parameters.
    EXPECT_EQ(model.FirstParamIndex(), c.first);
    EXPECT_EQ(model.LastParamIndex(), c.last);
    EXPECT_EQ(Formula(), c.formula);
  }
}

TEST_F(Models, OtherModelTypesAreNeutral) {
  Select(1, 0, 3, 1);
  const TVector unread;
  model = SelectModel(4, 0, unread, model);  // CstPar is read only for the multiple linear model
  EXPECT_EQ(model.ModelKind(), 4);
  // The empty argument vector cannot supply a count, so this 3 is carried over from the selection
  // passed as the fourth argument.
  EXPECT_EQ(model.VarCount(), 3);
  EXPECT_EQ(Formula(), "");
  // A first index above the last one makes the parameter range empty, so a loop over it runs zero
  // times.
  EXPECT_GT(model.FirstParamIndex(), model.LastParamIndex());
  const TVector b = {1.0, 2.0, 3.0, 4.0};
  EXPECT_EQ(model.RowModelValue(b, b), 0.0);
  EXPECT_EQ(model.ModelValue(b, 2.0), 0.0);
}

TEST_F(Models, NameTables) {
  // The index is the same number that SelectModel takes as the model kind: the fits here select
  // kind 1, the multiple linear entry.
  EXPECT_EQ(ModelNames[0], "Linear");
  EXPECT_EQ(ModelNames[1], "Multiple linear");
  EXPECT_EQ(ModelNames[6], "Exponential + linear");
  EXPECT_EQ(ModelNames[12], "Acid/Base titration curve");
  EXPECT_EQ(VarianceModelNames[0], "Constant");
  EXPECT_EQ(VarianceModelNames[2], "2nd degree polynomial");
  EXPECT_EQ(VarianceModelNames[5], "Power");
  std::string label;
  model.ParamLabel(0, label);
  EXPECT_EQ(label, "b0");
  // The same string is passed again, so the label must replace the earlier b0, and an index above
  // 9 must print both digits.
  model.ParamLabel(12, label);
  EXPECT_EQ(label, "b12");
}

TEST_F(Models, RowModelValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN survives any arithmetic, so even a read of slot 0 multiplied by zero would make the
  // comparisons below fail.
  const TVector xrow = {nan, 2.0, -1.0};  // Xrow[0] is never read
  const TVector b = {0.5, 3.0, 4.0};
  Select(1, 0, 2, 1);
  EXPECT_EQ(model.RowModelValue(xrow, b), 0.5 + 6.0 - 4.0);
  // b[0] still holds 0.5, but without a constant it must not enter the sum: the result drops from
  // 2.5 to 2.
  Select(1, 0, 2, 0);
  EXPECT_EQ(model.RowModelValue(xrow, b), 6.0 - 4.0);
}

TEST_F(Models, VarianceModels) {
  // Variance parameters start at slot 1; the expected factors use 0.5, 0.25 and 2 only. At 2 the
  // cubic gives 1 + 2·(0.5 + 2·4.25) = 19, and the power model 2^0.5.
  const TVector theta = {0.0, 0.5, 0.25, 2.0};
  struct Case {
    int kind;
    int params;
    double factor_at_2;
  };
  const Case cases[] = {
      {0, 0, 1.0},
      {1, 1, 1.0 + 0.5 * 2},
      {2, 2, 1.0 + 2 * (0.5 + 0.25 * 2)},
      {3, 3, 1.0 + 2 * (0.5 + 2 * (0.25 + 2.0 * 2))},
      {4, 1, std::exp(0.5 * 2)},
      {5, 1, std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Select(1, c.kind, 1, 1);
    // The count leaves out slot 0, which a fit fills with the residual variance, so the constant
    // model has 0 parameters and still needs a vector of one element.
    EXPECT_EQ(model.VarianceParamCount(), c.params);
    EXPECT_TRUE(NearRel(model.VarianceFactor(theta, 2.0), c.factor_at_2, 1e-15));
  }
}

// The driver's sequence: select, size the outputs, fit.
struct Outputs {
  // Kept beside the results so that a test can ask for the parameter range the outputs were sized
  // with.
  ModelSelection model;
  TVector theta, b, ycalc, s;
  TMatrix v;
  TRegSummary test;
  int res = 0;
};

Outputs RunDriver(const TMatrix& u, const TVector& y, int n, int nvar, int cst, int var_kind = 0,
                  double theta1 = 0.0) {
  const TVector args = {static_cast<double>(nvar), static_cast<double>(cst)};
  Outputs o;
  o.model = SelectModel(1, var_kind, args);
  MakeVector(o.theta, o.model.VarianceParamCount());
  // With the constant variance model theta has slot 0 alone, so writing slot 1 unconditionally
  // would run past its end.
  if (var_kind != 0) o.theta[1] = theta1;
  // MakeVector takes the highest index, not the length: a last index of 1 gives room for b[0] and
  // b[1].
  MakeVector(o.b, o.model.LastParamIndex());
  MakeMatrix(o.v, o.model.LastParamIndex(), o.model.LastParamIndex());
  MakeVector(o.ycalc, n);
  MakeVector(o.s, n);
  const TVector none;
  o.res = FitRegression(o.model, none, u, y, n, true, 1, 0.1, o.theta, o.b, none, none, o.v,
                        o.ycalc, o.s, o.test);
  return o;
}

// The variable is the first index and the observation the second, so the single predictor x = 1,
// 2, 3, 4 fills u[1].
TMatrix LineDesign() {
  TMatrix u;
  MakeMatrix(u, 1, 4);
  for (int i = 1; i <= 4; ++i) u[1][i] = i;
  return u;
}

TEST_F(Models, FitRegressionStraightLine) {
  // The means are 2.5 and 2.75, Sxy is 6.5 and Sxx is 5, so the slope is 1.3 and the intercept
  // 2.75 - 3.25 = -0.5.
  const TVector y = {0.0, 1.0, 2.0, 3.0, 5.0};
  const Outputs o = RunDriver(LineDesign(), y, 4, 1, 1);
  ASSERT_EQ(o.res, kMatOk);
  EXPECT_TRUE(NearRel(o.b[0], -0.5, 1e-14));
  EXPECT_TRUE(NearRel(o.b[1], 1.3, 1e-14));
  const double want_ycalc[] = {0.8, 2.1, 3.4, 4.7};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(NearRel(o.ycalc[i], want_ycalc[i - 1], 1e-14));
    EXPECT_EQ(o.s[i], std::sqrt(o.test.Vr));
  }
  // The residuals 0.2, -0.1, -0.4 and 0.3 have squares summing to 0.3, which is divided by 4 - 2
  // degrees of freedom.
  EXPECT_TRUE(NearRel(o.test.Vr, 0.15, 1e-13));
  EXPECT_EQ(o.theta.size(), 1u);
  EXPECT_EQ(o.theta[0], o.test.Vr);
  // The covariance is Vr times the inverse of X'X = [[30, -10], [-10, 4]], whose determinant is
  // 20: 0.15 · 30/20 = 0.225, 0.15 · -10/20 = -0.075 and 0.15 · 4/20 = 0.03.
  EXPECT_TRUE(NearRel(o.v[0][0], 0.225, 1e-13));
  EXPECT_TRUE(NearRel(o.v[0][1], -0.075, 1e-13));
  EXPECT_TRUE(NearRel(o.v[1][1], 0.03, 1e-13));
  // The bound is half a unit in the last decimal of the reference value.
  EXPECT_NEAR(o.test.Prob, 0.0172924, 5e-8);
}

// The straight line above fitted through designs that carry it in more
// columns than it has directions: an all-zero column (an unused category
// level) anywhere, a multiple of x, x plus the constant. The fit keeps two
// directions, so every identifiable result is the line's exact one (Nobs 4,
// Npar 2, Nu1 1, Nu2 2, Vr 0.15, R2 8.45/8.75, F 8.45/0.15), not that of a
// three-parameter model with one residual degree of freedom.
TEST_F(Models, RankDeficientDesignsCountOnlyTheKeptDirections) {
  struct Case {
    const char* name;
    std::array<double, 4> first;
    std::array<double, 4> second;
  };
  // The last case is dependent only because a constant is fitted too: the second column minus the
  // first is a column of ones.
  const Case cases[] = {
      {"zero column last", {1, 2, 3, 4}, {0, 0, 0, 0}},
      {"zero column first", {0, 0, 0, 0}, {1, 2, 3, 4}},
      {"x and 2x", {1, 2, 3, 4}, {2, 4, 6, 8}},
      {"x and x + 1", {1, 2, 3, 4}, {2, 3, 4, 5}},
  };
  const TVector y = {0.0, 1.0, 2.0, 3.0, 5.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMatrix u;
    MakeMatrix(u, 2, 4);
    for (int i = 1; i <= 4; ++i) {
      u[1][i] = c.first[static_cast<size_t>(i - 1)];
      u[2][i] = c.second[static_cast<size_t>(i - 1)];
    }
    const Outputs o = RunDriver(u, y, 4, 2, 1);
    ASSERT_EQ(o.res, kMatOk);
    EXPECT_EQ(o.test.Nobs, 4);
    EXPECT_EQ(o.test.Npar, 2);
    EXPECT_EQ(o.test.Nu1, 1);
    EXPECT_EQ(o.test.Nu2, 2);
    const double want_ycalc[] = {0.8, 2.1, 3.4, 4.7};
    // Fitted values are unique even when the columns are dependent, whereas the separate
    // coefficients are not, so b itself is not compared here.
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(NearRel(o.ycalc[i], want_ycalc[i - 1], 1e-13));
    EXPECT_TRUE(NearRel(o.test.Vr, 0.15, 1e-12));
    EXPECT_TRUE(NearRel(o.test.R2, 8.45 / 8.75, 1e-13));
    // The ratio 3/2 is (Nobs - 1)/(Nobs - Npar); counting all three columns would make it 3/1.
    EXPECT_TRUE(NearRel(o.test.R2a, 1.0 - (0.3 / 8.75) * 3.0 / 2.0, 1e-12));
    EXPECT_TRUE(NearRel(o.test.F, 8.45 / 0.15, 1e-12));
    EXPECT_NEAR(o.test.Prob, 0.0172924, 5e-8);
    // The t values use the same two residual degrees of freedom.
    TVector se;
    TVector t;
    TVector prob;
    MakeVector(se, 2);
    MakeVector(t, 2);
    MakeVector(prob, 2);
    // The last argument passes the number of directions kept, giving 4 - 2 = 2 degrees of freedom
    // where the index range 0..2 alone would suggest 4 - 3 = 1.
    ParamSignificance(o.b, o.v, 4, 0, 2, se, t, prob, o.test.Npar);
    for (int k = 0; k <= 2; ++k) {
      // A t value needs a nonzero standard error as its divisor, so other parameters are skipped.
      if (se[k] > 0.0) {
        EXPECT_NEAR(prob[k], ProbStudent(2, t[k]), 1e-15);
      }
    }
  }
}

// Three observations and three design columns, one of them twice another:
// the fit kept two directions, so one residual degree of freedom is left and
// the summary is the straight line's, not the "no degrees of freedom" one.
// Exact: y = (1, 2, 4) on x = (1, 2, 3) gives slope 3/2, SSr 1/6, SSt 14/3,
// SSe 9/2, R2 27/28, F 27.
TEST_F(Models, NoDegreesOfFreedomLeftIsDecidedOnTheRank) {
  TMatrix u;
  MakeMatrix(u, 2, 3);
  for (int i = 1; i <= 3; ++i) {
    u[1][i] = i;
    u[2][i] = 2 * i;
  }
  const TVector y = {0.0, 1.0, 2.0, 4.0};
  const Outputs o = RunDriver(u, y, 3, 2, 1);
  ASSERT_EQ(o.res, kMatOk);
  EXPECT_EQ(o.test.Npar, 2);
  EXPECT_EQ(o.test.Nu1, 1);
  EXPECT_EQ(o.test.Nu2, 1);
  EXPECT_TRUE(NearRel(o.test.Vr, 1.0 / 6.0, 1e-12));
  EXPECT_TRUE(NearRel(o.test.SSr, 1.0 / 6.0, 1e-12));
  EXPECT_TRUE(NearRel(o.test.SSe, 4.5, 1e-13));
  EXPECT_TRUE(NearRel(o.test.R2, 27.0 / 28.0, 1e-13));
  EXPECT_TRUE(NearRel(o.test.F, 27.0, 1e-12));
  // Only this combination is determined by the data, because b1·x + b2·2x = (b1 + 2·b2)·x.
  EXPECT_TRUE(NearRel(o.b[1] + 2 * o.b[2], 1.5, 1e-13));
}

// On the tall path too: a repeated column among 300 observations leaves
// the summary of the design without it.
TEST_F(Models, TallDesignWithARepeatedColumnHasTheReducedModelsSummary) {
  constexpr int kN = 300;
  TMatrix full;
  TMatrix reduced;
  MakeMatrix(full, 3, kN);
  MakeMatrix(reduced, 2, kN);
  TVector y;
  MakeVector(y, kN);
  testing_numeric::Uniform u(7);
  for (int i = 1; i <= kN; ++i) {
    reduced[1][i] = full[1][i] = u.Next();
    reduced[2][i] = full[2][i] = u.Next();
    full[3][i] = full[1][i];
    // The noise term keeps the residual variance away from zero, so the relative comparisons of Vr
    // and F below have something to measure.
    y[i] = 1.0 + 2.0 * full[1][i] - full[2][i] + 0.1 * u.Next();
  }
  const Outputs a = RunDriver(full, y, kN, 3, 1);
  const Outputs b = RunDriver(reduced, y, kN, 2, 1);
  ASSERT_EQ(a.res, kMatOk);
  ASSERT_EQ(b.res, kMatOk);
  // Four columns counting the constant, but the copy adds no direction, so both designs report 3.
  EXPECT_EQ(a.test.Npar, 3);
  EXPECT_EQ(a.test.Nu2, kN - 3);
  EXPECT_EQ(b.test.Npar, 3);
  EXPECT_TRUE(NearRel(a.test.Vr, b.test.Vr, 1e-12));
  EXPECT_TRUE(NearRel(a.test.F, b.test.F, 1e-12));
  EXPECT_TRUE(NearRel(a.test.R2a, b.test.R2a, 1e-12));
  // The minimum-norm solution shares the repeated variable's effect.
  EXPECT_TRUE(NearRel(a.b[1] + a.b[3], b.b[1], 1e-12));
  EXPECT_TRUE(NearRel(a.b[1], a.b[3], 1e-12));
}

TEST_F(Models, FitRegressionWithoutConstantLeavesSlotZeroAtZero) {
  const TVector y = {0.0, 2.1, 3.9, 6.2, 7.8};
  const Outputs o = RunDriver(LineDesign(), y, 4, 1, 0);
  ASSERT_EQ(o.res, kMatOk);
  EXPECT_EQ(o.model.FirstParamIndex(), 1);
  // The arrays keep a slot 0 even when the parameters start at 1, and it must read as zero, not as
  // a leftover.
  EXPECT_EQ(o.b[0], 0.0);
  EXPECT_EQ(o.v[0][0], 0.0);
  EXPECT_EQ(o.v[0][1], 0.0);
  EXPECT_EQ(o.v[1][0], 0.0);
  // Σxy/Σx² = 59.7/30.
  EXPECT_TRUE(NearRel(o.b[1], 59.7 / 30.0, 1e-14));
  EXPECT_EQ(o.test.Npar, 1);
  // Nu1 is Npar - 1 here too, although no constant was fitted.
  EXPECT_EQ(o.test.Nu1, 0);
}

TEST_F(Models, FitRegressionWeightedByTheVarianceModel) {
  // Variance model 1 with θ1 = 0.5: weights 1/(1 + 0.5·y) from the observed
  // values, and S[i] = sqrt(Vr·g(y[i])).
  const TVector y = {0.0, 1.0, 2.0, 3.0, 5.0};
  const TMatrix u = LineDesign();
  const Outputs o = RunDriver(u, y, 4, 1, 1, 1, 0.5);
  ASSERT_EQ(o.res, kMatOk);
  // The leading element fills slot 0 so that the pushed weights land on 1..4; y = 2 gets 1/(1 + 1)
  // = 0.5.
  TVector w = {0.0};
  for (int i = 1; i <= 4; ++i) w.push_back(1.0 / (1.0 + 0.5 * y[i]));
  TVector b;
  TMatrix v;
  MakeVector(b, 1);
  MakeMatrix(v, 1, 1);
  ASSERT_EQ(WeightedMultipleFit(u, y, w, 4, 1, true, b, v), kMatOk);
  // Exact equality demands that FitRegression derive the very same weights and reach the same
  // solution as the direct call.
  EXPECT_EQ(o.b, b);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(NearRel(o.s[i], std::sqrt(o.test.Vr * (1.0 + 0.5 * y[i])), 1e-14));
  }
  EXPECT_EQ(o.theta[0], o.test.Vr);
  EXPECT_EQ(o.theta[1], 0.5);
}

TEST_F(Models, NonConvergenceWritesNoOutput) {
  TMatrix u = LineDesign();
  // One NaN in the design is enough to make the fit report non-convergence.
  u[1][3] = std::numeric_limits<double>::quiet_NaN();
  const TVector y = {0.0, 1.0, 2.0, 3.0, 5.0};
  const TVector args = {1.0, 1.0};
  model = SelectModel(1, 0, args);
  // Every output is filled with 4 beforehand, so any write before the failure is noticed shows up
  // in the comparisons below.
  TVector theta = {4.0}, b = {4.0, 4.0}, ycalc(5, 4.0), s(5, 4.0);
  TMatrix v;
  MakeMatrix(v, 1, 1);
  v[1][1] = 4.0;
  TRegSummary test;
  test.Vr = 4.0;
  const TVector none;
  EXPECT_EQ(
      FitRegression(model, none, u, y, 4, true, 1, 0.1, theta, b, none, none, v, ycalc, s, test),
      kMatNonConvergence);
  EXPECT_EQ(theta, TVector({4.0}));
  EXPECT_EQ(b, TVector({4.0, 4.0}));
  EXPECT_EQ(ycalc, TVector(5, 4.0));
  EXPECT_EQ(s, TVector(5, 4.0));
  EXPECT_EQ(v[1][1], 4.0);
  EXPECT_EQ(test.Vr, 4.0);
  EXPECT_EQ(test.Nobs, 0);
}

TEST_F(Models, WithoutFittingTheCallersEstimatesAreUsed) {
  const TVector y = {0.0, 1.0, 2.0, 3.0, 5.0};
  const TVector args = {1.0, 1.0};
  model = SelectModel(1, 0, args);
  TVector theta(1), b = {-0.5, 1.3}, ycalc(5), s(5);
  TMatrix v;
  MakeMatrix(v, 1, 1);
  TRegSummary test;
  const TVector none;
  // The false flag skips the fit, so b is an input: it must come back unchanged while the summary
  // is computed from it. The values are the line's own solution, hence the residual sum 0.3.
  ASSERT_EQ(FitRegression(model, none, LineDesign(), y, 4, false, 1, 0.1, theta, b, none, none, v,
                          ycalc, s, test),
            kMatOk);
  EXPECT_EQ(b, TVector({-0.5, 1.3}));
  EXPECT_TRUE(NearRel(test.SSr, 0.3, 1e-14));
}

}  // namespace
}  // namespace olsfit
