// The fit at its degenerate ends against exact answers: constant y, exact
// fits with binary and non-binary slopes, no residual degrees of freedom,
// one left, a tiny R², and designs with dropped directions (an all-zero
// column, two equal columns, a real column equal to a sum of dummies).
// Designs and answers come from tests/data/degenerate/make_degenerate.py,
// which works in rational arithmetic; the designs hold values single
// precision stores exactly, as the program's input does.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/models.h"
#include "numeric/summary.h"

namespace olsfit {
namespace {

struct Case {
  bool constant = true;
  std::map<std::string, std::map<int, double>> design;  // "x1".., "y": index -> value
  std::map<std::string, std::map<int, double>> expect;  // quantity: index -> value
};

std::map<std::string, Case> ReadCases() {
  std::map<std::string, Case> cases;
  std::ifstream in(std::string(PROJECT_TEST_DATA_DIR) + "/degenerate/degenerate.csv");
  EXPECT_TRUE(in.good());
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string name, kind, key, index, value;
    std::getline(fields, name, ',');
    std::getline(fields, kind, ',');
    std::getline(fields, key, ',');
    std::getline(fields, index, ',');
    std::getline(fields, value, ',');
    const double v = value == "inf" ? std::numeric_limits<double>::infinity()
                                    : std::strtod(value.c_str(), nullptr);
    Case& c = cases[name];
    if (kind == "design" && key == "constant") {
      c.constant = v != 0.0;
    } else {
      (kind == "design" ? c.design : c.expect)[key][std::stoi(index)] = v;
    }
  }
  return cases;
}

// |actual - expected| within rel of scale (exactly equal when scale is 0).
::testing::AssertionResult Near(double actual, double expected, double scale, double rel) {
  if (std::fabs(actual - expected) <= rel * scale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "actual " << actual << " expected " << expected
                                       << " difference " << std::fabs(actual - expected)
                                       << " allowed " << rel * scale;
}

TEST(DegenerateFits, EveryCaseGivesTheExactAnswer) {
  const std::map<std::string, Case> cases = ReadCases();
  ASSERT_GE(cases.size(), 12u);
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    const int n = static_cast<int>(c.design.at("y").size());
    const int nvar = static_cast<int>(c.design.size()) - 1;
    TMatrix u;
    TVector y;
    MakeMatrix(u, nvar, n);
    MakeVector(y, n);
    for (int j = 1; j <= nvar; ++j) {
      for (const auto& [i, v] : c.design.at("x" + std::to_string(j))) u[j][i] = v;
    }
    double y_scale = 0.0;
    for (const auto& [i, v] : c.design.at("y")) {
      y[i] = v;
      y_scale = std::max(y_scale, std::fabs(v));
    }

    const TVector args = {static_cast<double>(nvar), c.constant ? 1.0 : 0.0};
    const ModelSelection model = SelectModel(1, 0, args);
    TVector theta, b, ycalc, s;
    TMatrix v;
    MakeVector(theta, model.VarianceParamCount());
    MakeVector(b, nvar);
    MakeMatrix(v, nvar, nvar);
    MakeVector(ycalc, n);
    MakeVector(s, n);
    TRegSummary test;
    const TVector none;
    ASSERT_EQ(
        FitRegression(model, none, u, y, n, true, 1, 0.1, theta, b, none, none, v, ycalc, s, test),
        kMatOk);

    const auto& e = c.expect;
    const auto value = [&](const char* key) { return e.at(key).at(0); };
    EXPECT_EQ(test.Npar, static_cast<int>(value("Npar")));
    if (value("Nu2") > 0) {
      EXPECT_EQ(test.Nu1, static_cast<int>(value("Nu1")));
      EXPECT_EQ(test.Nu2, static_cast<int>(value("Nu2")));
    }
    // Summary values to about the last digit of a double.
    constexpr double kRel = 1e-13;
    const std::pair<const char*, double> summary[] = {
        {"Vr", test.Vr}, {"R2", test.R2}, {"R2a", test.R2a}, {"ProbF", test.Prob},
        {"SSr", test.SSr}, {"SSe", test.SSe}, {"SSt", test.SSt},
    };
    for (const auto& [key, actual] : summary) {
      if (e.count(key) == 0) continue;
      SCOPED_TRACE(key);
      const double expected = value(key);
      // The F probability carries the incomplete beta function's own
      // accuracy, about 1e-11 near 1; the report prints 4 decimals of it.
      const bool probability = std::string(key) == "ProbF";
      EXPECT_TRUE(Near(actual, expected, probability ? 1.0 : std::fabs(expected),
                       probability ? 1e-10 : kRel));
    }
    if (std::isinf(value("F"))) {
      EXPECT_EQ(test.F, MaxReal);
      EXPECT_EQ(SingleFromDouble(test.F), std::numeric_limits<float>::max());
    } else {
      EXPECT_TRUE(Near(test.F, value("F"), std::fabs(value("F")), 1e-12)) << "F";
    }
    for (const auto& [i, fitted] : e.at("fitted")) {
      EXPECT_TRUE(Near(ycalc[i], fitted, y_scale, kRel)) << "fitted " << i;
    }

    // Full-rank designs: every estimate, standard error, t and probability.
    if (e.count("b") == 0) continue;
    TVector se, t, prob;
    MakeVector(se, nvar);
    MakeVector(t, nvar);
    MakeVector(prob, nvar);
    ParamSignificance(b, v, n, model.FirstParamIndex(), nvar, se, t, prob, test.Npar);
    for (const auto& [k, expected_b] : e.at("b")) {
      SCOPED_TRACE("parameter " + std::to_string(k));
      const double expected_se = e.at("se").at(k);
      EXPECT_TRUE(Near(b[k], expected_b, std::max(std::fabs(expected_b), expected_se), kRel));
      EXPECT_TRUE(Near(se[k], expected_se, expected_se, kRel));
      const double expected_t = e.at("t").at(k);
      EXPECT_TRUE(Near(t[k], expected_t, std::max(std::fabs(expected_t), 1.0), 1e-12));
      EXPECT_TRUE(Near(prob[k], e.at("prob").at(k), 1.0, 1e-10));
    }
  }
}

}  // namespace
}  // namespace olsfit
