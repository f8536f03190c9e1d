#include "regression/design_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace olsfit
