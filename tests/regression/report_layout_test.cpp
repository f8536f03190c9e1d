// The text report keeps its columns whatever the size of the values: each
// line of the parameter table and of the residual table is read back by
// fixed columns and by blanks, and gives the values of the output file.
// And the degenerate fits print what they are: no standard error, t value or
// probability for an exact fit or a constant y, and F as the largest single.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "har/har_data.h"
#include "har/har_reader.h"
#include "regression/jobs.h"
#include "regression/run_fixture.h"
#include "support/runtime_fault.h"
#include "testing/har_files.h"

namespace olsfit::test {
namespace {

class ReportLayoutTest : public RunFixture {
 protected:
  std::vector<std::string> Lines(const std::string& text) const {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// A field of a table line: it starts with a blank and reads as a number.
double ReadField(const std::string& line, size_t from, size_t width) {
  EXPECT_GE(line.size(), from + width) << line;
  const std::string field = line.substr(from, width);
  EXPECT_EQ(field.front(), ' ') << "field runs into its neighbour: " << line;
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  EXPECT_EQ(std::string(end).find_first_not_of(' '), std::string::npos) << field;
  return value;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST_F(ReportLayoutTest, OversizedValuesKeepTheirColumns) {
  // A constant of -1,000,000 (7 integer digits fill an estimate field), y
  // beyond 1e9 (beyond the residual table's fields), slopes with t values in
  // the millions and an F far wider than its field.
  Job job;
  job.nobs = 8;
  job.nvar = 2;
  job.vsiz = {0, 0};
  job.rhs = {1, 2, 3, 4, 5, 6, 7, 8, 3, 1, 4, 1, 5, 9, 2, 6};
  job.names = {"x", "z"};
  const float noise[] = {3, -2, 1, 4, -5, 2, -1, -2};
  for (int i = 0; i < 8; ++i) {
    job.lhs.push_back(-1.0e6f + 2.5e8f * job.rhs[static_cast<size_t>(i)] +
                      1.0e3f * job.rhs[static_cast<size_t>(8 + i)] + noise[i]);
  }
  WriteJob("in.har", JobHeaders(job));
  ASSERT_EQ(Run({"in.har", "out.har"}).status, 0);
  const PHarData output = test::ReadHarBack("out.har");
  ASSERT_TRUE(output);
  const THeadRecz& beta = test::HeaderNamed(*output, "BETA");
  const THeadRecz& cnst = test::HeaderNamed(*output, "CNST");
  const THeadRecz& pred = test::HeaderNamed(*output, "PRED");

  const std::vector<std::string> lines = Lines(ReadText("Olsfit.out"));
  int parameters = 0;
  int observations = 0;
  for (const std::string& line : lines) {
    if (line.size() > 5 && line.compare(0, 4, "   b") == 0) {
      SCOPED_TRACE(line);
      ++parameters;
      const int k = std::atoi(line.c_str() + 4);
      const double est = ReadField(line, 5, 17);
      const double se = ReadField(line, 22, 17);
      const double t = ReadField(line, 39, 17);
      ReadField(line, 56, 17);
      EXPECT_EQ(Words(line).size(), 5u);
      const double want_est = k == 0 ? cnst.HeadMat.Elem(1) : beta.HeadMat.Elem(k, 1, 1);
      const double want_se = k == 0 ? cnst.HeadMat.Elem(2) : beta.HeadMat.Elem(k, 1, 2);
      const double want_t = k == 0 ? cnst.HeadMat.Elem(3) : beta.HeadMat.Elem(k, 1, 3);
      EXPECT_NEAR(est, want_est, 1e-6 * std::fabs(want_est));
      EXPECT_NEAR(se, want_se, 1e-6 * std::fabs(want_se));
      EXPECT_NEAR(t, want_t, 1e-4 * std::fabs(want_t));
    }
    if (line.size() == 73 && line[0] != '=' && line[0] != '-' && std::isdigit(line[2]) != 0) {
      SCOPED_TRACE(line);
      ++observations;
      const int i = std::atoi(line.substr(0, 3).c_str());
      const double observed = ReadField(line, 3, 14);
      const double fitted = ReadField(line, 17, 14);
      for (size_t from : {31, 45, 59}) ReadField(line, from, 14);
      EXPECT_EQ(Words(line).size(), 6u);
      EXPECT_NEAR(observed, pred.HeadMat.Elem(i, 1), 1e-4 * std::fabs(observed));
      EXPECT_NEAR(fitted, pred.HeadMat.Elem(i, 2), 1e-4 * std::fabs(fitted));
    }
    if (line.compare(0, 20, "Variance ratio (expl") == 0) {
      // "F   = " then a 10-character field, then "    Prob(>F) = ".
      EXPECT_EQ(line.find("    Prob(>F) = "), 52u) << line;
    }
  }
  EXPECT_EQ(parameters, 3);
  EXPECT_EQ(observations, 8);
}

TEST_F(ReportLayoutTest, DegenerateFitsPrintNoTestsOfNoise) {
  struct Case {
    const char* name;
    std::vector<float> x;
    std::vector<float> y;
    const char* f_line;
  };
  // x = 3k, y = 7k + 2: slope 7/3 is not a binary fraction, yet the fit is
  // exact. y constant: nothing to explain.
  const Case cases[] = {
      {"exact fit, slope 7/3", {3, 6, 9, 12, 15}, {9, 16, 23, 30, 37},
       "Variance ratio (explained/resid.) : F   = 3.4028E+38    Prob(>F) = 0.0000"},
      {"constant y", {1, 4, 2, 8, 5}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
       "Variance ratio (explained/resid.) : F   =     0.0000    Prob(>F) = 1.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.nobs = 5;
    job.nvar = 1;
    job.vsiz = {0};
    job.rhs = c.x;
    job.names = {"x"};
    job.lhs = c.y;
    WriteJob("in.har", JobHeaders(job));
    ASSERT_EQ(Run({"in.har", "out.har"}).status, 0);
    const std::string report = ReadText("Olsfit.out");
    for (const std::string& line : Lines(report)) {
      // Parameter lines hold the estimate alone.
      if (line.compare(0, 4, "   b") == 0) {
        EXPECT_EQ(Words(line).size(), 2u) << line;
      }
    }
    EXPECT_NE(report.find(std::string(c.f_line) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Residual error                    : s   = 0.00000000\n"),
              std::string::npos)
        << report;
    const PHarData output = test::ReadHarBack("out.har");
    ASSERT_TRUE(output);
    const THeadRecz& beta = test::HeaderNamed(*output, "BETA");
    EXPECT_EQ(beta.HeadMat.Elem(1, 1, 2), 0.0f);
    EXPECT_EQ(beta.HeadMat.Elem(1, 1, 3), 0.0f);
    const THeadRecz& pred = test::HeaderNamed(*output, "PRED");
    for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(pred.HeadMat.Elem(i, 3), 0.0f);
  }
}

class ReportFileTest : public RunFixture {};

// The report replaces the previous one as a whole: a run leaves the new
// report and nothing beside it; a report that cannot be written leaves what
// was there.
TEST_F(ReportFileTest, IsReplacedWholeOrNotAtAll) {
  WriteJob("in.har", JobHeaders(RegionJob()));
  scratch_.WriteText("Olsfit.out", "the previous report\n");
  ASSERT_EQ(Run({"in.har", "out.har"}).status, 0);
  EXPECT_EQ(ReadText("Olsfit.out"), ExpectedText("region.report.txt"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Olsfit.out", "in.har", "out.har"}));

  // A directory where the report goes: the run fails at the report, the
  // directory and its content stay, and no temporary file is left.
  std::filesystem::remove(std::filesystem::path(scratch_.File("Olsfit.out")));
  std::filesystem::create_directory(std::filesystem::path(scratch_.File("Olsfit.out")));
  // The program's main turns the fault into exit status 2 and its reason.
  EXPECT_THROW(Run({"in.har", "out2.har"}), RuntimeFault);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(scratch_.File("Olsfit.out"))));
  EXPECT_FALSE(Exists("out2.har"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 3u);
}

}  // namespace
}  // namespace olsfit::test
