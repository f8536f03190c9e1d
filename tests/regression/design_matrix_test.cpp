#include "regression/design_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/linear_values.h"
#include "numeric/models.h"
#include "regression/olsfit_run.h"
#include "support/memory_status.h"

namespace olsfit {
namespace {

TStrVector Names(const std::vector<std::string>& names) {
  TStrVector list(1);
  list.insert(list.end(), names.begin(), names.end());
  return list;
}

// Runs fn and returns the console text, ending as the run does on a fatal
// error; fatal says whether it ended in one.
template <class Fn>
std::string Console(Fn fn, bool& fatal) {
  std::ostringstream out;
  fatal = false;
  try {
    fn(out);
  } catch (const ProgramExit& exit) {
    fatal = true;
    out << "\nFatal Error: " << exit.fatal_message().value_or("") << '\n';
  }
  return out.str();
}

// Design column C over every observation, as the fit reads it.
std::vector<double> ColumnOf(const DesignMatrix& design, int c) {
  std::vector<double> values(static_cast<size_t>(design.U.Rows()));
  design.U.Column(c, 0, values);
  return values;
}

TEST(DummyNameTest, KeepsTwelveCharactersAtMost) {
  struct Case {
    std::string name;
    int32_t level;
    std::string expected;
  };
  const Case cases[] = {
      {"region", 3, "region3"},
      {"occupationcode", 10, "occupation10"},
      {"abcdefghijkl", 10, "abcdefghij10"},
      {"abcdefghijk", 2, "abcdefghijk2"},
      {"abcdefghijkl", 2, "abcdefghijk2"},
      {"x", 123, "x123"},
      {"", 5, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.level));
    EXPECT_EQ(DummyName(c.name, c.level), c.expected);
  }
}

TEST(ListVariablesTest, TwoRealVariables) {
  bool fatal = false;
  VariableCounts counts;
  const std::string text = Console(
      [&](std::ostream& out) {
        counts = ListVariables(out, 2, Names({"income", "size"}), std::vector<float>{0, 0});
      },
      fatal);
  EXPECT_FALSE(fatal);
  EXPECT_EQ(text,
            "LIST OF RHS (explanatory) variables:\n"
            "  1       income  0    real variable\n"
            "  2         size  0    real variable\n"
            "there are 2 explanatory variables.\n");
  EXPECT_EQ(counts.NExpVar, 2);
  EXPECT_EQ(counts.NCategorical, 0);
  EXPECT_EQ(counts.MaxCat, 1);
}

TEST(ListVariablesTest, CategoricalVariablesAreCountedAndLongNamesWrittenWhole) {
  bool fatal = false;
  VariableCounts counts;
  const std::string text = Console(
      [&](std::ostream& out) {
        counts = ListVariables(out, 3, Names({"region", "income", "occupationcode"}),
                               std::vector<float>{3, 0, 12});
      },
      fatal);
  EXPECT_FALSE(fatal);
  EXPECT_EQ(text,
            "LIST OF RHS (explanatory) variables:\n"
            "  1       region  3    categorial variable, should range from 1 to 3\n"
            "  2       income  0    real variable\n"
            "  3 occupationcode 12    categorial variable, should range from 1 to 12\n"
            "Largest categorial variable has 12 values.\n"
            "After expanding categorial variables to dummies,\n"
            "there are 14 explanatory variables.\n");
  EXPECT_EQ(counts.NExpVar, 14);
  EXPECT_EQ(counts.NCategorical, 2);
  EXPECT_EQ(counts.MaxCat, 12);
}

TEST(ListVariablesTest, VsizOfOneOrNegativeIsFatalAfterItsLine) {
  for (const float bad : {1.0f, -2.0f}) {
    SCOPED_TRACE(bad);
    bool fatal = false;
    const std::string text = Console(
        [&](std::ostream& out) {
          ListVariables(out, 2, Names({"income", "region"}), std::vector<float>{0, bad});
        },
        fatal);
    EXPECT_TRUE(fatal);
    EXPECT_EQ(text,
              "LIST OF RHS (explanatory) variables:\n"
              "  1       income  0    real variable\n"
              "  2       region" +
                  std::string(bad < 0 ? " -2" : "  1") +
                  "\n"
                  "\n"
                  "Fatal Error: VSIZ items must be 0 or >1\n");
  }
}

TEST(ListVariablesTest, CountsColumnsBeyondThirtyTwoBits) {
  const float big = 2147483520.0f;  // the largest single below 2^31
  std::ostringstream out;
  const VariableCounts counts =
      ListVariables(out, 2, Names({"a", "b"}), std::vector<float>{big, big});
  EXPECT_EQ(counts.NExpVar, 2 * (int64_t{2147483520} - 1));
}

TEST(BuildDesignMatrixTest, RegionExampleGivesTwoDummyColumns) {
  DesignMatrix design;
  BuildDesignMatrix(1, 4, Names({"region"}), std::vector<float>{3}, std::vector<float>{1, 2, 3, 2},
                    2, design);
  ASSERT_EQ(design.U.Cols(), 2);
  ASSERT_EQ(design.U.Rows(), 4);
  EXPECT_EQ(ColumnOf(design, 1), (std::vector<double>{0, 1, 0, 1}));
  EXPECT_EQ(ColumnOf(design, 2), (std::vector<double>{0, 0, 1, 0}));
  EXPECT_EQ(design.ColNames, (TStrVector{"", "region2", "region3"}));
  EXPECT_EQ(design.ColVar, (TVector{0, 1, 1}));
  EXPECT_EQ(design.ColLevel, (TVector{0, 2, 3}));
}

TEST(BuildDesignMatrixTest, RealVariableBetweenCategoricalOnesKeepsItsPlace) {
  DesignMatrix design;
  // Three observations; variables: a (2 levels), x (real), b (3 levels).
  const std::vector<float> rhs = {2, 1, 2, 0.5f, -1.25f, 3, 3, 1, 2};
  BuildDesignMatrix(3, 3, Names({"a", "x", "b"}), std::vector<float>{2, 0, 3}, rhs, 4, design);
  EXPECT_EQ(design.ColNames, (TStrVector{"", "a2", "x", "b2", "b3"}));
  EXPECT_EQ(design.ColVar, (TVector{0, 1, 2, 3, 3}));
  EXPECT_EQ(design.ColLevel, (TVector{0, 2, 1, 2, 3}));
  const std::vector<std::vector<double>> expected = {
      {1, 0, 1}, {0.5, -1.25, 3}, {0, 0, 1}, {1, 0, 0}};
  for (int c = 1; c <= 4; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(ColumnOf(design, c), expected[static_cast<size_t>(c - 1)]);
  }
}

TEST(BuildDesignMatrixTest, BadCategoricalValuesAreFatalAtTheFirstOffender) {
  struct Case {
    const char* name;
    float value;
    std::string message;
  };
  const Case cases[] = {
      {"fraction", 2.5f,
       "Found non-integer value for categorial variable region at observation no 7"},
      {"zero", 0.0f, "Found value<1 for categorial variable region at observation no 7"},
      {"negative", -3.0f, "Found value<1 for categorial variable region at observation no 7"},
      {"k+1", 4.0f, "Found too-large value for categorial variable region at observation no 7"},
      {"beyond 32 bits", 3.0e9f,
       "Found value too large for a 32-bit integer for categorial variable region at "
       "observation no 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Observations 1..9 of a real variable and of region (3 levels); a
    // second bad value at observation 8 must not be the one reported.
    std::vector<float> rhs = {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    rhs[9 + 6] = c.value;
    rhs[9 + 7] = 0.0f;
    bool fatal = false;
    DesignMatrix design;
    const std::string text = Console(
        [&](std::ostream&) {
          BuildDesignMatrix(2, 9, Names({"x", "region"}), std::vector<float>{0, 3}, rhs, 3, design);
        },
        fatal);
    EXPECT_TRUE(fatal);
    EXPECT_EQ(text, "\nFatal Error: " + c.message + "\n");
  }
}

TEST(BuildDesignMatrixTest, RefusesDesignsBeyondCountsOrMemoryBeforeAllocating) {
  {
    bool fatal = false;
    DesignMatrix design;
    const std::string text = Console(
        [&](std::ostream&) {
          BuildDesignMatrix(2, 1, Names({"a", "b"}),
                            std::vector<float>{2147483520.0f, 2147483520.0f},
                            std::vector<float>{1, 1}, 2 * (int64_t{2147483520} - 1), design);
        },
        fatal);
    EXPECT_TRUE(fatal);
    EXPECT_EQ(text,
              "\nFatal Error: Too many design columns: 4294967038 after expanding categorial "
              "variables, but at most 2147483646 can be fitted\n");
    EXPECT_TRUE(design.U.Empty());
  }
  {
    // The memory a fit needs from the design on: the tall fit reads the
    // design a block at a time, so 100 columns by 100000 observations need
    // the copy of the data (0.4 MB), the observation vectors (6.4 MB) and the
    // parameters' matrices (0.3 MB); the direct fit of a design hardly taller
    // than wide also copies it whole: 3000 columns by 4000 observations,
    // 96 MB more than its 288 MB of matrices.
    struct Case {
      int32_t nobs;
      float levels;
      int64_t columns;
      int64_t available_mb;
      const char* message;
    };
    const Case cases[] = {
        {100000, 101, 100, 6,
         "100 design columns by 100000 observations need about 7 MB, but only 6 MB are "
         "available"},
        {4000, 3001, 3000, 300,
         "3000 design columns by 4000 observations need about 367 MB, but only 300 MB are "
         "available"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.columns);
      const ScopedMemFigures figures((c.available_mb + 10) * 1024, 10 * 1024);
      bool fatal = false;
      DesignMatrix design;
      std::vector<float> rhs(static_cast<size_t>(c.nobs), 1.0f);
      const std::string text = Console(
          [&](std::ostream&) {
            BuildDesignMatrix(1, c.nobs, Names({"a"}), std::vector<float>{c.levels}, rhs,
                              c.columns, design);
          },
          fatal);
      EXPECT_TRUE(fatal);
      EXPECT_EQ(text, std::string("\nFatal Error: Not enough memory for the regression: ") +
                          c.message + "\n");
      EXPECT_TRUE(design.U.Empty());
    }
  }
}

// The fit takes a categorical variable's dummy columns by each row's one
// term. Its results must be the ones the same columns give value by value,
// bit for bit: estimates, covariance, fitted values, spreads and summary, on
// the direct and the tall path, with and without a constant, for an exact
// fit and a weighted one (whose dummy columns hold the weights' roots and
// go value by value).
TEST(BuildDesignMatrixTest, DummyColumnsFitAsTheirValuesBitForBit) {
  struct Case {
    const char* name;
    int32_t nobs;
    int constant;
    int variance_kind;  // 0 unweighted, 1 the linear variance model
    bool exact;         // y exactly on the model
  };
  const Case cases[] = {
      {"direct", 60, 1, 0, false},        {"tall", 2071, 1, 0, false},
      {"tall, no constant", 2071, 0, 0, false}, {"tall, exact", 1100, 1, 0, true},
      {"tall, weighted", 1100, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // x, a 5-level region without any row at level 4, z, and urban (2
    // levels); the rows run over the levels in no aligned pattern.
    const auto n = static_cast<size_t>(c.nobs);
    std::vector<float> rhs(4 * n);
    TVector y(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * 10.0);
      const float region = std::array<float, 4>{1, 2, 3, 5}[(i * 7 + i / 5) % 4];
      const float z = static_cast<float>((i * 13) % 17) - 8.0f;
      const float urban = (i * 11) % 3 == 0 ? 1.0f : 2.0f;
      rhs[i] = x;
      rhs[n + i] = region;
      rhs[2 * n + i] = z;
      rhs[3 * n + i] = urban;
      y[i + 1] = 3.0 + 0.5 * x - 2.0 * (region == 2) + 1.25 * (region == 5) + 0.75 * z -
                 4.0 * (urban == 2) + (c.exact ? 0.0 : std::cos(1.3 * static_cast<double>(i)));
    }
    DesignMatrix design;
    BuildDesignMatrix(4, c.nobs, Names({"x", "region", "z", "urban"}),
                      std::vector<float>{0, 5, 0, 2}, rhs, 7, design);
    ASSERT_EQ(design.U.Cols(), 7);
    const std::vector<CategoryColumns> categories = design.U.Categories();
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0].first_column, 2);
    EXPECT_EQ(categories[0].levels, 5);
    EXPECT_EQ(categories[1].first_column, 7);
    EXPECT_EQ(categories[1].levels, 2);

    TMatrix expanded;
    MakeMatrix(expanded, 7, c.nobs);
    for (int j = 1; j <= 7; ++j) {
      const std::vector<double> column = ColumnOf(design, j);
      std::copy(column.begin(), column.end(), expanded[static_cast<size_t>(j)].begin() + 1);
    }

    struct Fit {
      TVector theta, b, ycalc, s;
      TMatrix v;
      TRegSummary test;
      int res = -1;
    };
    auto fit = [&](const DesignSource& u) {
      const ModelSelection model =
          SelectModel(1, c.variance_kind, TVector{7.0, static_cast<double>(c.constant)});
      Fit out;
      MakeVector(out.theta, model.VarianceParamCount());
      if (c.variance_kind != 0) out.theta[1] = 0.01;
      MakeVector(out.b, 7);
      MakeMatrix(out.v, 7, 7);
      MakeVector(out.ycalc, c.nobs);
      MakeVector(out.s, c.nobs);
      const TVector none;
      out.res = FitRegression(model, none, u, y, c.nobs, true, 1, 0.1, out.theta, out.b, none,
                              none, out.v, out.ycalc, out.s, out.test);
      return out;
    };
    const Fit by_terms = fit(design.U);
    const Fit by_values = fit(MatrixDesign(expanded));
    ASSERT_EQ(by_terms.res, kMatOk);
    ASSERT_EQ(by_values.res, kMatOk);
    EXPECT_EQ(by_terms.b, by_values.b);
    for (size_t i = 0; i <= 7; ++i) {
      for (size_t j = 0; j <= 7; ++j) EXPECT_EQ(by_terms.v[i][j], by_values.v[i][j]) << i << j;
    }
    EXPECT_EQ(by_terms.ycalc, by_values.ycalc);
    EXPECT_EQ(by_terms.s, by_values.s);
    EXPECT_EQ(by_terms.theta, by_values.theta);
    EXPECT_EQ(by_terms.test.SSe, by_values.test.SSe);
    EXPECT_EQ(by_terms.test.SSr, by_values.test.SSr);
    EXPECT_EQ(by_terms.test.R2, by_values.test.R2);
    EXPECT_EQ(by_terms.test.F, by_values.test.F);
    EXPECT_EQ(by_terms.b[4], 0.0);  // region's level 4: no row
    // The pass after the fit, with the column means the centred sum takes
    // (which the sum's second centring would forgive a wrong one).
    TVector fitted_terms, fitted_values;
    MakeVector(fitted_terms, c.nobs);
    MakeVector(fitted_values, c.nobs);
    const FittedPass pass_terms = FittedValuesPass(design.U, y, by_terms.b, &y, c.nobs, 7,
                                                   c.constant == 1, true, fitted_terms);
    const FittedPass pass_values = FittedValuesPass(MatrixDesign(expanded), y, by_terms.b, &y,
                                                    c.nobs, 7, c.constant == 1, true,
                                                    fitted_values);
    EXPECT_EQ(pass_terms.means, pass_values.means);
    EXPECT_EQ(fitted_terms, fitted_values);
    if (c.exact) {
      const double want[] = {3.0, 0.5, -2.0, 0.0, 0.0, 1.25, 0.75, -4.0};
      for (size_t j = 0; j <= 7; ++j) EXPECT_NEAR(by_terms.b[j], want[j], 1e-12) << j;
      EXPECT_EQ(by_terms.test.SSr, 0.0);
    }
  }
}

}  // namespace
}  // namespace olsfit
