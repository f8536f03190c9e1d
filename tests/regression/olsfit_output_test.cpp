// The output file of a completed run, read back: every input header
// unchanged, then the seven result headers with the values of the fit, the
// history lines and the creation headers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "har/har_data.h"
#include "har/har_reader.h"
#include "regression/jobs.h"
#include "regression/run_fixture.h"
#include "testing/har_files.h"

namespace olsfit::test {
namespace {

// Results are stored in single precision.
constexpr double kSingleTolerance = 2e-7;

// The allowance is absolute up to a magnitude of 1 and relative above it, since a single keeps a
// fixed number of significant digits. For an expected 615.752688172 it is about 1.2e-4; for an
// expected 0 it is 2e-7, where a purely relative bound would demand an exact match.
void ExpectNear(double actual, double expected) {
  EXPECT_NEAR(actual, expected, kSingleTolerance * std::max(1.0, std::fabs(expected)));
}

// Set name and element names of dimension d of a real array.
void ExpectLabels(const THeadRecz& head, int d, const std::string& set,
                  const std::vector<std::string>& elements) {
  SCOPED_TRACE(head.Name + " dimension " + std::to_string(d));
  // Sizes, set names and element names share one index that runs backwards: dimension 1 sits in
  // slot 7, dimension 2 in slot 6 and dimension 3 in slot 5.
  EXPECT_EQ(head.SetNames[8 - d], set);
  EXPECT_EQ(test::StringsOf(head.SetElements[8 - d], head.Dims[8 - d]), elements);
}

// The output starts with every header of the input, in its order and with
// its data unchanged.
void ExpectInputHeadersFirst(const THarData& input, const THarData& output) {
  // Guards the indexing below, which walks the output by the input's count. A failure here returns
  // from this helper alone, and the calling test goes on. Headers are numbered from 1.
  ASSERT_GE(output.NHeaders, input.NHeaders);
  for (int32_t i = 1; i <= input.NHeaders; ++i) {
    const THeadRecz& in = *input.Headers[i];
    const THeadRecz& out = *output.Headers[i];
    SCOPED_TRACE(in.Name);
    EXPECT_EQ(out.Name, in.Name);
    EXPECT_EQ(out.HeadType, in.HeadType);
    EXPECT_EQ(out.Dims, in.Dims);
    EXPECT_EQ(out.LongName, in.LongName);
    // The type code decides which store holds the data: strings for 1C, IntData for 2I and HeadMat
    // for the rest. A new header type with another store needs its own branch here.
    if (in.HeadType == "1C") {
      EXPECT_EQ(test::StringsOf(out.StringRec, out.NStrings), test::StringsOf(in.StringRec, in.NStrings));
    } else if (in.HeadType == "2I") {
      // IntData is a pointer that may be unset, so both sides are tested before they are
      // dereferenced.
      ASSERT_TRUE(in.IntData && out.IntData);
      const std::vector<int32_t> a(in.IntData->Values().begin(), in.IntData->Values().end());
      const std::vector<int32_t> b(out.IntData->Values().begin(), out.IntData->Values().end());
      EXPECT_EQ(b, a);
    } else {
      // Compared without a tolerance, because input values must come through with the very same
      // single-precision value, unlike computed results.
      const std::vector<float> a(in.HeadMat.Values().begin(), in.HeadMat.Values().end());
      const std::vector<float> b(out.HeadMat.Values().begin(), out.HeadMat.Values().end());
      EXPECT_EQ(b, a);
    }
  }
}

// The region job's fit, from expected/reference_fit.py (values region).
const double kB[] = {1.91666666667, 4.41666666667, 5.83333333333, 1.91666666667};
// Indexed like kB: entry 0 belongs to the constant term, entries 1 to 3 to region level 2, region
// level 3 and income.
const double kSE[] = {1.89039972257, 0.748145856249, 1.31233464567, 0.207498326633};
// Covers the three slopes without the constant, so row i belongs to kSE[i + 1]. The diagonal holds
// the squared standard errors: 0.748145856249 squared is 0.559722222222.
const double kCov[3][3] = {{0.559722222222, 0.861111111111, -0.129166666667},
                           {0.861111111111, 1.72222222222, -0.258333333333},
                           {-0.129166666667, -0.258333333333, 0.0430555555556}};
// In the order of the SummaryStats labels, and tied together: the residual variance is
// 1.29166666667 / 5 = 0.258333333333, R2 is 477.208333333 / 478.5, and F is (477.208333333 / 3) /
// 0.258333333333, about 615.75.
const double kSummary[] = {0.258333333333,
                           0.997300592128,
                           0.995680947405,
                           615.752688172,
                           7.70517065591e-7,
                           28.3333333333,
                           478.5,
                           477.208333333,
                           1.29166666667,
                           9,
                           4,
                           3,
                           5};

class OutputFileTest : public RunFixture {};

TEST_F(OutputFileTest, HoldsTheInputThenTheResultsOfTheFit) {
  const Job job = RegionJob();
  WriteJob("in.har", JobHeaders(job));
  // Fatal on failure, since the rest of the test reads the file that this run has to produce.
  ASSERT_EQ(Run({"in.har", "out.har"}).status, 0);
  const PHarData input = test::ReadHarBack("in.har");
  const PHarData output = test::ReadHarBack("out.har");
  ASSERT_TRUE(input && output);

  // Names are compared at their full four characters, so RHS and LHS carry a trailing blank. The
  // first five come from the job and the last seven are results.
  const std::vector<std::string> names = {"CTRL", "VSIZ", "RHS ", "RVAR", "LHS ", "PRED",
                                          "BETA", "COVM", "CNST", "SMRY", "SUMD", "NCOL"};
  // Must stop the test on a mismatch, because the loop indexes names by the header count. The
  // history and creation headers are reached through their own pointers and are not part of this
  // count.
  ASSERT_EQ(output->NHeaders, static_cast<int32_t>(names.size()));
  for (int32_t i = 1; i <= output->NHeaders; ++i) {
    EXPECT_EQ(output->Headers[i]->Name, names[static_cast<size_t>(i - 1)]);
  }
  ExpectInputHeadersFirst(*input, *output);

  const THeadRecz& pred = test::HeaderNamed(*output, "PRED");
  EXPECT_EQ(pred.LongName, "Observed values, predicted values and residuals");
  EXPECT_EQ(pred.REDetails.CoefName, "ObsPredRes");
  EXPECT_EQ(pred.Dims, MakeDims7({9, 3}));
  ExpectLabels(pred, 1, "OBS",
               {"Obs1", "Obs2", "Obs3", "Obs4", "Obs5", "Obs6", "Obs7", "Obs8", "Obs9"});
  ExpectLabels(pred, 2, "Values", {"Observed", "Predicted", "Residual"});
  for (int32_t i = 1; i <= job.nobs; ++i) {
    SCOPED_TRACE(i);
    const auto o = static_cast<size_t>(i - 1);
    const double region = job.rhs[o];
    // The right-hand values are stored variable by variable: nine regions, then nine incomes,
    // hence the offset of 9. Region 1 is the base level and adds nothing. With region 2 and income
    // 4 the sum is 1.91666666667 + 4.41666666667 + 4 * 1.91666666667 = 14.
    const double fitted =
        kB[0] + (region == 2 ? kB[1] : 0) + (region == 3 ? kB[2] : 0) + kB[3] * job.rhs[9 + o];
    // The observed column repeats the input and must match exactly, while the two computed columns
    // get the tolerance.
    EXPECT_EQ(pred.HeadMat.Elem(i, 1), job.lhs[o]);
    ExpectNear(pred.HeadMat.Elem(i, 2), fitted);
    ExpectNear(pred.HeadMat.Elem(i, 3), job.lhs[o] - fitted);
  }

  // Each estimate sits under its variable and level: region's levels 2 and
  // 3 are b1 and b2, its base level stays 0; income (real) is b3 at level 1.
  const THeadRecz& beta = test::HeaderNamed(*output, "BETA");
  EXPECT_EQ(beta.LongName, "Estimated parameters, standard deviations, and t-values");
  EXPECT_EQ(beta.REDetails.CoefName, "EstParam");
  EXPECT_EQ(beta.Dims, MakeDims7({2, 3, 3}));
  ExpectLabels(beta, 1, "RHSVAR", {"region", "income"});
  ExpectLabels(beta, 2, "Elements", {"Elm1", "Elm2", "Elm3"});
  ExpectLabels(beta, 3, "Estimates", {"Estimated", "StandardDev", "t_value"});
  struct Cell {
    int32_t variable;
    int32_t level;
    int parameter;  // 0: the cell stays zero
  };
  // BETA is a full rectangle of variables by levels, so the base level of region and levels 2 and
  // 3 of the real variable have cells without a parameter. Listing all six cells also proves that
  // those are zero.
  const Cell cells[] = {{1, 1, 0}, {1, 2, 1}, {1, 3, 2}, {2, 1, 3}, {2, 2, 0}, {2, 3, 0}};
  for (const Cell& cell : cells) {
    SCOPED_TRACE(std::to_string(cell.variable) + "," + std::to_string(cell.level));
    // Parameter 0 stands for an empty cell here, so it must not reach kB[0], which is the constant
    // term.
    const double b = cell.parameter ? kB[cell.parameter] : 0.0;
    const double se = cell.parameter ? kSE[cell.parameter] : 0.0;
    ExpectNear(beta.HeadMat.Elem(cell.variable, cell.level, 1), b);
    ExpectNear(beta.HeadMat.Elem(cell.variable, cell.level, 2), se);
    // The condition also avoids 0 / 0 for an empty cell, which would give NaN and fail each
    // comparison. Income gives 1.91666666667 / 0.207498326633, about 9.237.
    ExpectNear(beta.HeadMat.Elem(cell.variable, cell.level, 3), cell.parameter ? b / se : 0.0);
  }

  const THeadRecz& covm = test::HeaderNamed(*output, "COVM");
  EXPECT_EQ(covm.LongName, "Covariance matrix");
  EXPECT_EQ(covm.REDetails.CoefName, "CovMat");
  EXPECT_EQ(covm.Dims, MakeDims7({3, 3}));
  // A category variable contributes one label for each level above its base, name and level
  // joined, and a real variable just its name. Both dimensions use the same set.
  ExpectLabels(covm, 1, "RHSVARA", {"region2", "region3", "income"});
  ExpectLabels(covm, 2, "RHSVARA", {"region2", "region3", "income"});
  for (int32_t i = 1; i <= 3; ++i) {
    for (int32_t k = 1; k <= 3; ++k) ExpectNear(covm.HeadMat.Elem(i, k), kCov[i - 1][k - 1]);
  }

  // The constant has no row in BETA, so its estimate, standard error and t value are checked here,
  // with the same Estimates labels.
  const THeadRecz& cnst = test::HeaderNamed(*output, "CNST");
  EXPECT_EQ(cnst.LongName, "Constant Term estimates");
  EXPECT_EQ(cnst.REDetails.CoefName, "EstConst");
  ExpectLabels(cnst, 1, "Estimates", {"Estimated", "StandardDev", "t_value"});
  ExpectNear(cnst.HeadMat.Elem(1), kB[0]);
  ExpectNear(cnst.HeadMat.Elem(2), kSE[0]);
  ExpectNear(cnst.HeadMat.Elem(3), kB[0] / kSE[0]);

  const THeadRecz& smry = test::HeaderNamed(*output, "SMRY");
  EXPECT_EQ(smry.LongName, "Regression summary");
  EXPECT_EQ(smry.REDetails.CoefName, "SumStat");
  ExpectLabels(
      smry, 1, "SummaryStats",
      {"Vr", "R2", "R2a", "F", "Prob", "Ybar", "SSt", "SSe", "SSr", "Nobs", "Npar", "Nu1", "Nu2"});
  // Elem counts from 1 and kSummary from 0. The last four values are counts: 9 observations less 4
  // parameters leave the 5 of Nu2.
  for (int32_t k = 1; k <= 13; ++k) {
    SCOPED_TRACE(k);
    ExpectNear(smry.HeadMat.Elem(k), kSummary[k - 1]);
  }

  const THeadRecz& sumd = test::HeaderNamed(*output, "SUMD");
  EXPECT_EQ(sumd.HeadType, "1C");
  EXPECT_EQ(sumd.LongName, "Description of regression summary values");
  EXPECT_EQ(sumd.LenString, 80);
  // One line for each SMRY value, in the same order, so a change to the summary labels must be
  // made here too.
  EXPECT_EQ(test::StringsOf(sumd.StringRec, sumd.NStrings),
            (std::vector<std::string>{
                "Vr = Residual variance", "R2 = R-squared Coefficient of determination",
                "R2a = Adjusted R-squared coeff. of determination",
                "F = Variance ratio (explained/residual)", "Prob = Probability of F",
                "Ybar = Average Y value", "SSt = Total sum of squares",
                "SSe = Explained sum of squares", "SSr = Residual sum of squares",
                "Nobs = Number of observations", "Npar = Number of fitted parameters",
                "Nu1 = Degrees of freedom1", "Nu2 = Degrees of freedom2"}));

  const THeadRecz& ncol = test::HeaderNamed(*output, "NCOL");
  EXPECT_EQ(ncol.HeadType, "2I");
  EXPECT_EQ(ncol.LongName, "Number of columns in BETA matrix");
  ASSERT_TRUE(ncol.IntData);
  // Equals the size of BETA's level dimension, 3 for the region variable. At counts from 0, unlike
  // Elem.
  EXPECT_EQ(ncol.IntData->At(0, 0), 3);

  ASSERT_TRUE(output->HistoryHead && output->CreatingProgHead && output->CreationDateHead &&
              output->CompilerHead);
  EXPECT_EQ(
      test::StringsOf(output->HistoryHead->StringRec, output->HistoryHead->NStrings),
      (std::vector<std::string>{"This file was created by the command:", "Olsfit in.har out.har"}));
  EXPECT_EQ(test::StringsOf(output->CreatingProgHead->StringRec, 2),
            (std::vector<std::string>{"Olsfit", "HARFILE 11/Jan/2016"}));
  // Just the fixed start is compared, since a creation time differs from run to run.
  EXPECT_EQ(output->CreationDateHead->StringRec->at(1).substr(0, 3), "at ");
}

TEST_F(OutputFileTest, WithoutConstantTermCnstIsZeroAndStillWritten) {
  WriteJob("in.har", JobHeaders(NoConstantJob()));
  ASSERT_EQ(Run({"in.har", "out.har"}).status, 0);
  const PHarData output = test::ReadHarBack("out.har");
  ASSERT_TRUE(output);
  const THeadRecz& cnst = test::HeaderNamed(*output, "CNST");
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(cnst.HeadMat.Elem(k), 0.0f);
  const THeadRecz& beta = test::HeaderNamed(*output, "BETA");
  // Both variables of this job need a single level, so the level dimension shrinks to 1, and NCOL
  // below must agree with it.
  EXPECT_EQ(beta.Dims, MakeDims7({2, 1, 3}));
  ExpectLabels(beta, 2, "Elements", {"Elm1"});
  ExpectNear(beta.HeadMat.Elem(1, 1, 1), 2.1618705036);
  ExpectNear(beta.HeadMat.Elem(2, 1, 2), 0.45716721586);
  EXPECT_EQ(test::HeaderNamed(*output, "NCOL").IntData->At(0, 0), 1);
}

// The lines of a report from the one starting with `from` up to, not
// including, the one starting with `to`.
std::string ReportLines(const std::string& report, const std::string& from, const std::string& to) {
  // The search for the end starts at the beginning found, so an earlier match of the end marker is
  // ignored. If either marker is absent the result is empty rather than an exception from substr.
  const size_t begin = report.find(from);
  const size_t end = report.find(to, begin);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return report.substr(begin, end - begin);
}

TEST_F(OutputFileTest, UnusedLevelIsLeftOutOfTheDegreesOfFreedom) {
  // region declared with 4 levels, level 4 never used: its dummy column is
  // all zero and the fit drops it. The model actually fitted is the 3-level
  // one, so every identifiable result is that fit's exact reference
  // (expected/region.report.txt): Npar 4, Nu2 = 9 - 4, the same residual
  // error, R2, F and t values.
  Job job = RegionJob();
  // Each entry is the level count of a variable, with 0 for a real one. The design then has 5
  // parameters: the constant, dummies for region levels 2, 3 and 4, and income.
  job.vsiz = {4, 0};
  WriteJob("in.har", JobHeaders(job));
  const RunResult run = Run({"in.har", "out.har"});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.transcript.find("Warning: the design determines only 4 of its 5 parameters: 1 "
                                "direction was dropped and the degrees of freedom count the 4 "
                                "kept; all-zero column: region4\n"),
            std::string::npos)
      << run.transcript;
  const PHarData output = test::ReadHarBack("out.har");
  ASSERT_TRUE(output);
  const THeadRecz& beta = test::HeaderNamed(*output, "BETA");
  EXPECT_EQ(beta.Dims, MakeDims7({2, 4, 3}));
  // The dropped level keeps its place in BETA, with exact zeros for estimate, standard error and t
  // value.
  for (int32_t k = 1; k <= 3; ++k) EXPECT_EQ(beta.HeadMat.Elem(1, 4, k), 0.0f);
  ExpectNear(beta.HeadMat.Elem(2, 1, 1), kB[3]);
  const THeadRecz& smry = test::HeaderNamed(*output, "SMRY");
  // Elements 11 to 13 are Npar, Nu1 and Nu2. They count the 4 parameters kept, not the 5 declared.
  EXPECT_EQ(smry.HeadMat.Elem(11), 4.0f);
  EXPECT_EQ(smry.HeadMat.Elem(12), 3.0f);
  EXPECT_EQ(smry.HeadMat.Elem(13), 5.0f);

  const std::string report = ReadText("Olsfit.out");
  const std::string reference = ExpectedText("region.report.txt");
  // The dropped region4 still takes number b3 in the report, and its line ends right after the
  // estimate.
  EXPECT_NE(report.find("\n   b3       0.00000000\n"), std::string::npos) << report;
  EXPECT_EQ(ReportLines(report, "   b0", "   b3"), ReportLines(reference, "   b0", "   b3"));
  std::string income = ReportLines(report, "   b4", "---");
  // Has to come before the character at index 4 is replaced, because ReportLines may return an
  // empty string.
  ASSERT_FALSE(income.empty()) << report;
  // Income is b4 here but b3 in the reference. The digit follows three blanks and the letter b, so
  // changing that one character lets the whole line be compared as text.
  income[4] = '3';
  EXPECT_EQ(income, ReportLines(reference, "   b3", "---"));
  // The summary and the table of residuals, to the end.
  const std::string summary = "Number of observations";
  // Without this check a missing summary would make substr throw instead of printing the report.
  ASSERT_NE(report.find(summary), std::string::npos) << report;
  EXPECT_EQ(report.substr(report.find(summary)), reference.substr(reference.find(summary)));
}

}  // namespace
}  // namespace olsfit::test
