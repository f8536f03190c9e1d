// End-to-end runs of the program on job files built in code: the whole
// console transcript (but the time figure) and the whole text report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regression/jobs.h"
#include "regression/olsfit_run.h"
#include "regression/run_fixture.h"

namespace olsfit::test {
namespace {

class CompletedRunTest : public RunFixture {};

TEST_F(CompletedRunTest, TranscriptAndReportMatchTheReference) {
  struct Case {
    std::string name;
    Job job;
    std::string listing;
  };
  const std::vector<Case> cases = {
      {"two_reals", TwoRealsJob(),
       "LIST OF RHS (explanatory) variables:\n"
       "  1       income  0    real variable\n"
       "  2         size  0    real variable\n"
       "there are 2 explanatory variables.\n"},
      {"region", RegionJob(),
       "LIST OF RHS (explanatory) variables:\n"
       "  1       region  3    categorial variable, should range from 1 to 3\n"
       "  2       income  0    real variable\n"
       "Largest categorial variable has 3 values.\n"
       "After expanding categorial variables to dummies,\n"
       "there are 3 explanatory variables.\n"},
      {"no_constant", NoConstantJob(),
       "LIST OF RHS (explanatory) variables:\n"
       "  1            x  0    real variable\n"
       "  2            z  0    real variable\n"
       "there are 2 explanatory variables.\n"},
      {"many_columns", ManyColumnsJob(),
       "LIST OF RHS (explanatory) variables:\n"
       "  1        hours  0    real variable\n"
       "  2       sector  9    categorial variable, should range from 1 to 9\n"
       "  3       tenure  0    real variable\n"
       "Largest categorial variable has 9 values.\n"
       "After expanding categorial variables to dummies,\n"
       "there are 10 explanatory variables.\n"},
      {"obs1999", Obs1999Job(),
       "LIST OF RHS (explanatory) variables:\n"
       "  1            x  0    real variable\n"
       "there are 1 explanatory variables.\n"},
      {"obs2000", Obs2000Job(),
       "LIST OF RHS (explanatory) variables:\n"
       "  1            x  0    real variable\n"
       "there are 1 explanatory variables.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteJob("in.har", JobHeaders(c.job));
    const RunResult result = Run({"in.har", "out.har"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.transcript, CompletedTranscript(c.job, c.listing));
    EXPECT_EQ(ReadText("Olsfit.out"), ExpectedText(c.name + ".report.txt"));
    EXPECT_TRUE(Exists("out.har"));
  }
}

TEST_F(CompletedRunTest, ReadsBothLayoutsAndTwoDimensionalRealMatrices) {
  const Job job = RegionJob();
  std::vector<HeaderRecords> headers = JobHeaders(job);
  Put(headers, RealMatrix2R("RHS", job.nobs, job.nvar, job.rhs));
  WriteJob("in.har", headers, Layout::kLahey);
  const RunResult result = Run({"in.har", "out.har"});
  EXPECT_EQ(result.status, 0) << result.transcript;
  EXPECT_EQ(ReadText("Olsfit.out"), ExpectedText("region.report.txt"));
}

TEST_F(CompletedRunTest, OutputEqualToInputReplacesIt) {
  const Job job = TwoRealsJob();
  WriteJob("data.har", JobHeaders(job));
  const std::string before = ReadText("data.har");
  const RunResult result = Run({"data.har", "data.har"});
  EXPECT_EQ(result.status, 0);
  const std::string listing =
      "LIST OF RHS (explanatory) variables:\n"
      "  1       income  0    real variable\n"
      "  2         size  0    real variable\n"
      "there are 2 explanatory variables.\n";
  std::string expected = CompletedTranscript(job, listing, "data.har");
  EXPECT_EQ(result.transcript, expected);
  EXPECT_NE(ReadText("data.har"), before);
  // The replaced file is itself a job: a second run on it fits the same
  // model and only stops at the result headers it now holds.
  const RunResult again = Run({"data.har", "again.har"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.transcript.find("Illegal header \"PRED\" on input file."), std::string::npos);
}

TEST_F(CompletedRunTest, FitWithoutResidualErrorPrintsNoNonFiniteValue) {
  // Two observations, two parameters: no degrees of freedom are left, so the
  // residual variance, every standard deviation and each S[i] are 0. The
  // parameters show only their estimates, and the standardised residuals
  // print as 0.
  Job job;
  job.nobs = 2;
  job.nvar = 1;
  job.vsiz = {0};
  job.rhs = {1, 2};
  job.names = {"x"};
  job.lhs = {3, 5};
  WriteJob("in.har", JobHeaders(job));
  ASSERT_EQ(Run({"in.har", "out.har"}).status, 0);
  const std::string report = ReadText("Olsfit.out");
  EXPECT_EQ(report.find("nan"), std::string::npos) << report;
  EXPECT_EQ(report.find("inf"), std::string::npos) << report;
  EXPECT_NE(report.find("\n   b0       1.00000000\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n   b1       2.00000000\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Residual error                    : s   = 0.00000000\n"
                        "Coefficient of determination      : r2  = 1.00000000\n"
                        "Adjusted coeff. of determination  : r2a = 0.00000000\n"
                        "Variance ratio (explained/resid.) : F   =     0.0000    "
                        "Prob(>F) = 1.0000\n"),
            std::string::npos)
      << report;
  for (const char* line :
       {"\n  1        3.0000        3.0000", "\n  2        5.0000        5.0000"}) {
    const size_t at = report.find(line);
    ASSERT_NE(at, std::string::npos) << report;
    const size_t end = report.find('\n', at + 1);
    EXPECT_EQ(report.substr(end - 28, 28), "        0.0000        0.0000") << report;
  }
}

TEST_F(CompletedRunTest, StatisticsOutsideZeroToOneAreLeftOut) {
  // Four observations, two variables and a poor fit: the adjusted R2 is
  // negative and its line is left out.
  Job job;
  job.nobs = 4;
  job.nvar = 2;
  job.vsiz = {0, 0};
  job.rhs = {1, 2, 3, 4, 2, 1, 2, 1};
  job.names = {"a", "b"};
  job.lhs = {5, 1, 2, 4};
  WriteJob("in.har", JobHeaders(job));
  ASSERT_EQ(Run({"in.har", "out.har"}).status, 0);
  const std::string report = ReadText("Olsfit.out");
  EXPECT_NE(report.find("Coefficient of determination      : r2  = "), std::string::npos);
  EXPECT_EQ(report.find("Adjusted coeff. of determination"), std::string::npos);
  EXPECT_NE(report.find("Residual error                    : s   = "
                        "3.00000000\nCoefficient of determination      : r2  = 0.10000000\n"
                        "Variance ratio (explained/resid.) : F   = "),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace olsfit::test
