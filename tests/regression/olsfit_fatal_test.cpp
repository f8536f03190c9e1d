// Every fatal error of the input contract, the design matrix and the result
// headers: the exact console lines up to and including the message, exit
// status 1, and an existing output file left exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "regression/jobs.h"
#include "regression/olsfit_run.h"
#include "regression/run_fixture.h"
#include "support/memory_status.h"
#include "testing/har_builder.h"

namespace olsfit::test {
namespace {

constexpr char kPreviousOutput[] = "the output of an earlier run";
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const char kTwoRealsListing[] =
    "LIST OF RHS (explanatory) variables:\n"
    "  1       income  0    real variable\n"
    "  2         size  0    real variable\n"
    "there are 2 explanatory variables.\n";

std::string Fatal(const std::string& message) { return "\nFatal Error: " + message + "\n"; }

// The lines of a completed run up to and including "Regression performed OK".
std::string ThroughReport(const Job& job, const std::string& listing) {
  const std::string all = CompletedTranscript(job, listing);
  const std::string last = "Regression performed OK\n";
  return all.substr(0, all.find(last) + last.size());
}

std::vector<HeaderRecords> With(std::vector<HeaderRecords> headers, HeaderRecords header) {
  Put(headers, std::move(header));
  return headers;
}

std::vector<HeaderRecords> Without(std::vector<HeaderRecords> headers, std::string_view name) {
  Remove(headers, name);
  return headers;
}

HeaderRecords Ctrl(std::vector<float> values) {
  const auto n = static_cast<int32_t>(values.size());
  return RealHeader("CTRL", {n}, values);
}

class FatalRunTest : public RunFixture {
 protected:
  // Runs in.har -> out.har over an existing out.har and checks the run's
  // end: status 1, the transcript, the output untouched.
  void ExpectFatal(const std::vector<HeaderRecords>& headers, const std::string& transcript) {
    WriteJob("in.har", headers);
    scratch_.WriteText("out.har", kPreviousOutput);
    const RunResult result = Run({"in.har", "out.har"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.transcript, transcript);
    EXPECT_EQ(ReadText("out.har"), kPreviousOutput);
  }
};

TEST_F(FatalRunTest, ControlVectorChecks) {
  const Job job = TwoRealsJob();
  const std::vector<HeaderRecords> base = JobHeaders(job);
  const std::string length = "CTRL vector is length 3\n";
  struct Case {
    std::string name;
    HeaderRecords ctrl;
    std::string transcript;
  };
  const std::vector<Case> cases = {
      {"no variables", Ctrl({10, 0, 1}),
       length + "NObs=10\nNRHSVar=0\n" + Fatal("Number of explanatory variables must be >0")},
      {"negative constant", Ctrl({10, 2, -1}),
       length + "NObs=10\nNRHSVar=2\n" +
           Fatal("Constant field in CTRL field is negative: should be 0 or 1")},
      {"constant above 1", Ctrl({10, 2, 2}),
       length + "NObs=10\nNRHSVar=2\n" +
           Fatal("Constant field in CTRL field is >1 : should be 0 or 1")},
      {"no observations", Ctrl({0, 2, 1}),
       length + "NObs=0\nNRHSVar=2\n" + Fatal("Number of observations must be >0")},
      {"four elements", Ctrl({8, 2, 1, 0}),
       "CTRL vector is length 4\n" +
           Fatal("CTRL vector too long, must be no more than 3 elements")},
      {"two elements", Ctrl({8, 2}),
       "CTRL vector is length 2\n" + Fatal("CTRL vector too short, must be at least 3 elements")},
      {"fraction", Ctrl({10, 2.5f, 1}),
       length + Fatal("Element 2 of vector at CTRL is not an integer")},
      {"beyond 32 bits", Ctrl({3.0e9f, 2, 1}),
       length + Fatal("Element 1 of vector at CTRL is outside the 32-bit integer range")},
      {"one by three", RealHeader("CTRL", {1, 3}, {8, 2, 1}),
       Fatal("header \"CTRL\" is not a vector, dimensions are 1*3")},
      {"integer header", IntHeader("CTRL", 1, 3, {8, 2, 1}),
       Fatal("header \"CTRL\" is not of real type")},
      {"not a number", Ctrl({8, kNaN, 1}),
       length + Fatal("header \"CTRL\" holds 1 value that is not a finite number (a missing "
                      "value?): every value must be a number")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFatal(With(base, c.ctrl), c.transcript);
  }
}

TEST_F(FatalRunTest, ThreeByOneControlCountsAsAVector) {
  const Job job = TwoRealsJob();
  WriteJob("in.har", With(JobHeaders(job), RealHeader("CTRL", {3, 1}, {8, 2, 1})));
  const RunResult result = Run({"in.har", "out.har"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.transcript, CompletedTranscript(job, kTwoRealsListing));
}

TEST_F(FatalRunTest, InputHeaderChecks) {
  const Job job = TwoRealsJob();
  const std::vector<HeaderRecords> base = JobHeaders(job);
  const std::string control = ControlLines(job);
  const std::string vsiz = control + "VSIZ vector is length 2\n";
  const std::string rhs = vsiz + " RHS matrix has dimensions 8 rows, 2 columns\n";
  const std::string inputs = InputLines(job);
  const std::string listed = inputs + kTwoRealsListing;
  struct Case {
    std::string name;
    std::vector<HeaderRecords> headers;
    std::string transcript;
  };
  const std::vector<Case> cases = {
      {"VSIZ too long", With(base, RealHeader("VSIZ", {3}, {0, 0, 0})),
       control + "VSIZ vector is length 3\n" +
           Fatal("VSIZ vector too long, must be no more than 2 elements")},
      {"VSIZ fraction", With(base, RealHeader("VSIZ", {2}, {0, 2.5f})),
       vsiz + Fatal("Element 2 of vector at VSIZ is not an integer")},
      {"VSIZ infinite", With(base, RealHeader("VSIZ", {2}, {kInf, -kInf})),
       vsiz + Fatal("header \"VSIZ\" holds 2 values that are not finite numbers (a missing "
                    "value?): every value must be a number")},
      {"RHS transposed", With(base, RealHeader("RHS", {2, 8}, std::vector<float>(16, 1.0f))),
       vsiz + " RHS matrix has dimensions 2 rows, 8 columns\n" +
           "Expected dimensions 8 rows, 2 columns\n" +
           Fatal("Unexpected size for RHS data matrix")},
      {"RHS three dimensions",
       With(base, RealHeader("RHS", {8, 2, 2}, std::vector<float>(32, 1.0f))),
       vsiz + Fatal("header \"RHS\" is not a matrix, dimensions are 8*2*2")},
      {"RHS missing value",
       [&] {
         std::vector<float> values = job.rhs;
         values[11] = kNaN;
         return With(base, RealHeader("RHS", {8, 2}, values));
       }(),
       rhs + Fatal("header \"RHS\" holds 1 value that is not a finite number (a missing "
                   "value?): every value must be a number")},
      {"RVAR real", With(base, RealHeader("RVAR", {2}, {1, 2})),
       rhs + Fatal("header \"RVAR\" is not of string type")},
      {"RVAR short", With(base, StringHeader("RVAR", {"income"})),
       rhs + "RVAR vector is length 1\n" +
           Fatal("RVAR vector too short, must be at least 2 strings")},
      {"LHS missing", Without(base, "LHS"),
       listed + Fatal("Cannot locate header \"LHS\" on input file: in.har")},
      {"LHS strings", With(base, StringHeader("LHS", {"a", "b"})),
       listed + Fatal("header \"LHS\" is not of real type")},
      {"LHS too short", With(base, RealHeader("LHS", {7}, {1, 2, 3, 4, 5, 6, 7})),
       listed + " LHS vector is length 7\n" +
           Fatal("LHS vector too short, must be at least 8 elements")},
      {"LHS missing values", With(base, RealHeader("LHS", {8}, {1, 2, kNaN, 4, kNaN, 6, kInf, 8})),
       listed + " LHS vector is length 8\n" +
           Fatal("header \"LHS\" holds 3 values that are not finite numbers (a missing "
                 "value?): every value must be a number")},
      {"CTRL missing", Without(base, "CTRL"),
       Fatal("Cannot locate header \"CTRL\" on input file: in.har")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFatal(c.headers, c.transcript);
  }
}

// A labelled "RE" array whose labelling describes only the first ac_dim of
// its dimensions (all unnamed), in one FULL block of the given values.
HeaderRecords LabelledHeader(std::string_view name, int32_t ac_dim,
                             const std::vector<int32_t>& sizes, const std::vector<float>& values) {
  HarLabels labels;
  labels.ac_dim = ac_dim;
  labels.set_names.assign(static_cast<size_t>(ac_dim), "");
  labels.status.assign(static_cast<size_t>(ac_dim), 'u');
  labels.element_numbers.assign(static_cast<size_t>(ac_dim), 0);
  std::vector<int32_t> start = {3, 7};
  std::vector<std::pair<int32_t, int32_t>> ranges;
  for (size_t k = 0; k < 7; ++k) {
    const int32_t d = k < sizes.size() ? sizes[k] : 1;
    start.push_back(d);
    ranges.emplace_back(1, d);
  }
  return {std::string(name),
          {HarName(name), HarArrayDesc("RE", "FULL", "labelled", sizes), HarLabelling(labels),
           HarInts(start), HarRange(2, ranges), HarFullSingles(1, values)}};
}

TEST_F(FatalRunTest, EveryDimensionOfAnInputHeaderIsChecked) {
  // The labelling names two dimensions (or one); the sizes hold more. Only
  // the first two were compared with CTRL, so the run went on with an array
  // three times the size it needed.
  const Job job = TwoRealsJob();
  const std::vector<HeaderRecords> base = JobHeaders(job);
  const std::string control = ControlLines(job);
  const std::string vsiz = control + "VSIZ vector is length 2\n";
  std::vector<float> three_times = job.rhs;
  for (int copy = 0; copy < 2; ++copy) {
    three_times.insert(three_times.end(), job.rhs.begin(), job.rhs.end());
  }
  ExpectFatal(With(base, LabelledHeader("RHS", 2, {8, 2, 1, 3}, three_times)),
              vsiz + Fatal("header \"RHS\" is not a matrix, dimensions are 8*2*1*3"));
  std::vector<float> lhs_twice = job.lhs;
  lhs_twice.insert(lhs_twice.end(), job.lhs.begin(), job.lhs.end());
  ExpectFatal(With(base, LabelledHeader("LHS", 1, {8, 1, 2}, lhs_twice)),
              InputLines(job) + kTwoRealsListing +
                  Fatal("header \"LHS\" is not a vector, dimensions are 8*1*2"));
  ExpectFatal(With(base, LabelledHeader("VSIZ", 1, {2, 1, 1, 1, 1, 1, 2}, {0, 0, 0, 0})),
              control + Fatal("header \"VSIZ\" is not a vector, dimensions are 2*1*1*1*1*1*2"));
  // Trailing sizes of 1 are the shape itself.
  WriteJob("in.har", With(base, LabelledHeader("RHS", 2, {8, 2, 1, 1}, job.rhs)));
  EXPECT_EQ(Run({"in.har", "out.har"}).status, 0);
}

TEST_F(FatalRunTest, StoredMarkValueIsOrdinaryData) {
  // 424242 is what the reader stores for a value that is not a number; a
  // file that holds it as a number is not refused.
  Job job = TwoRealsJob();
  job.lhs[7] = 424242.0f;
  WriteJob("in.har", JobHeaders(job));
  const RunResult result = Run({"in.har", "out.har"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.transcript, CompletedTranscript(job, kTwoRealsListing));
}

TEST_F(FatalRunTest, DesignMatrixChecks) {
  const Job job = RegionJob();
  const std::vector<HeaderRecords> base = JobHeaders(job);
  const std::string inputs = InputLines(job);
  const std::string region_line =
      "LIST OF RHS (explanatory) variables:\n"
      "  1       region";
  const std::string listing =
      "LIST OF RHS (explanatory) variables:\n"
      "  1       region  3    categorial variable, should range from 1 to 3\n"
      "  2       income  0    real variable\n"
      "Largest categorial variable has 3 values.\n"
      "After expanding categorial variables to dummies,\n"
      "there are 3 explanatory variables.\n";
  const auto with_region_value = [&](float value) {
    std::vector<float> rhs = job.rhs;
    rhs[6] = value;  // observation 7 of region
    return With(base, RealHeader("RHS", {job.nobs, job.nvar}, rhs));
  };
  struct Case {
    std::string name;
    std::vector<HeaderRecords> headers;
    std::string transcript;
  };
  const std::vector<Case> cases = {
      {"VSIZ of 1", With(base, RealHeader("VSIZ", {2}, {1, 0})),
       inputs + region_line + "  1\n" + Fatal("VSIZ items must be 0 or >1")},
      {"negative VSIZ", With(base, RealHeader("VSIZ", {2}, {-3, 0})),
       inputs + region_line + " -3\n" + Fatal("VSIZ items must be 0 or >1")},
      {"fraction", with_region_value(2.5f),
       inputs + listing +
           Fatal("Found non-integer value for categorial variable region at observation no 7")},
      {"zero", with_region_value(0.0f),
       inputs + listing +
           Fatal("Found value<1 for categorial variable region at observation no 7")},
      {"k + 1", with_region_value(4.0f),
       inputs + listing +
           Fatal("Found too-large value for categorial variable region at observation no 7")},
      {"beyond 32 bits", with_region_value(1.0e10f),
       inputs + listing +
           Fatal("Found value too large for a 32-bit integer for categorial variable region at "
                 "observation no 7")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFatal(c.headers, c.transcript);
  }
}

TEST_F(FatalRunTest, ResultHeaderNamesInTheInputStopTheRunAfterTheReport) {
  const Job job = TwoRealsJob();
  const std::string through_report = ThroughReport(job, kTwoRealsListing);
  for (const std::string name : {"BETA", "SMRY"}) {
    SCOPED_TRACE(name);
    ExpectFatal(With(JobHeaders(job), RealHeader(name, {1}, {5})),
                through_report + "Input data file contained a header \"" + name + "\".\n" +
                    "This is not allowed since the header \"" + name + "\"\n" +
                    "  must be used to store regression results\n" +
                    Fatal("Illegal header \"" + name + "\" on input file."));
    // The report was written before the check, as designed.
    EXPECT_EQ(ReadText("Olsfit.out"), ExpectedText("two_reals.report.txt"));
  }
}

TEST_F(FatalRunTest, DoubledNcolFailsInTheWriterBeforeTheOutputIsReplaced) {
  const Job job = TwoRealsJob();
  ExpectFatal(With(JobHeaders(job), IntHeader("NCOL", 1, 1, {7})),
              ThroughReport(job, kTwoRealsListing) +
                  Fatal("Header \"NCOL\" appears twice, at positions 6 and 13 [WriteHarFile]"));
}

TEST_F(FatalRunTest, ReportFileCannotBeTheInputOrTheOutput) {
  const Job job = TwoRealsJob();
  WriteJob("Olsfit.out", JobHeaders(job));
  const std::string input = ReadText("Olsfit.out");
  RunResult result = Run({"Olsfit.out", "out.har"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.transcript,
            Fatal("Input file Olsfit.out is the text report file Olsfit.out that this run "
                  "overwrites"));
  EXPECT_EQ(ReadText("Olsfit.out"), input);

  WriteJob("in.har", JobHeaders(job));
  std::filesystem::create_directory(scratch_.File("sub"));
  for (const std::string output : {"Olsfit.out", "./Olsfit.out", "sub/../Olsfit.out"}) {
    SCOPED_TRACE(output);
    result = Run({"in.har", output});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.transcript, Fatal("Output file " + output +
                                       " is the text report file Olsfit.out that this run "
                                       "also writes"));
  }
  // Only the report of that name in the current directory is refused.
  std::filesystem::remove(scratch_.File("Olsfit.out"));
  result = Run({"in.har", "sub/Olsfit.out"});
  EXPECT_EQ(result.status, 0) << result.transcript;
}

TEST_F(FatalRunTest, HeaderSkippedForLackOfMemoryIsFatal) {
  // A 2000 x 2000 array of zeros takes a few bytes in SPSE form but 16 MB in
  // memory; with 12 MB to plan with, the whole-file read must skip it.
  const Job job = TwoRealsJob();
  const ScopedMemFigures memory(12 * 1024, 1024);
  ExpectFatal(With(JobHeaders(job), SparseRealHeader("BIG", {2000, 2000}, {})),
              ThroughReport(job, kTwoRealsListing) +
                  Fatal("Not enough memory to read every header of in.har: the output file "
                        "would lack the header named in the warning above"));
}

TEST_F(FatalRunTest, FailedAllocationEndsAsAFatalError) {
  const Job job = TwoRealsJob();
  WriteJob("in.har", JobHeaders(job));
  scratch_.WriteText("out.har", kPreviousOutput);
  std::ostringstream out;
  std::istringstream in;
  const std::vector<std::string> args = {"in.har", "out.har"};
  const int status = RunOlsfit(args, out, in, [](std::string_view stage) {
    if (stage == "add results") throw std::bad_alloc();
  });
  EXPECT_EQ(status, 1);
  const std::string transcript = out.str();
  const std::string tail = Fatal("Not enough memory to complete the regression");
  ASSERT_GE(transcript.size(), tail.size());
  EXPECT_EQ(transcript.substr(transcript.size() - tail.size()), tail);
  EXPECT_EQ(ReadText("out.har"), kPreviousOutput);
}

}  // namespace
}  // namespace olsfit::test
