// The whole workflow with the built programs: a CSV file made into the input
// file by har regression-input, fitted by Olsfit, and the observed values
// read back from the results with har show --csv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/record_builder.h"
#include "tools/har/csv.h"
#include "tools/tool_run.h"

namespace olsfit::test {
namespace {

#if defined(HAR_BINARY) && defined(OLSFIT_BINARY)
TEST(RoundTripTest, CsvThroughOlsfitGivesBackTheObservedValues) {
  ScratchDir dir;
  const std::string csv =
      "y,income,\"region\"\r\n"
      "10.25,100,North\r\n"
      "12.5,150,South\r\n"
      "9.125,80,East\r\n"
      "11,120,North\r\n"
      "14.75,200,\"South\"\r\n"
      "8.5,60,East\r\n"
      "13,170,North\r\n"
      "10,90,South\r\n";
  dir.WriteText("data.csv", csv);
  const std::string har = ShellQuote(HAR_BINARY);
  const std::string olsfit = ShellQuote(OLSFIT_BINARY);

  ToolRun run = RunCommand(
      dir.path(), har + " regression-input data.csv -o input.har --y y --categorical region");
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunCommand(dir.path(), olsfit + " input.har output.har");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  run = RunCommand(dir.path(), har + " show --csv output.har PRED");
  ASSERT_EQ(run.status, 0) << run.err;

  hartool::CsvTable input;
  hartool::CsvTable pred;
  std::string msg;
  ASSERT_TRUE(hartool::ParseCsv(csv, "data.csv", input, msg)) << msg;
  ASSERT_TRUE(hartool::ParseCsv(run.out, "PRED", pred, msg)) << msg;
  EXPECT_EQ(pred.header, (std::vector<std::string>{"OBS", "Values", "value"}));
  std::vector<float> observed;
  std::vector<std::string> labels;
  for (const auto& row : pred.rows) {
    if (row.fields[1] != "Observed") continue;
    labels.push_back(row.fields[0]);
    observed.push_back(std::strtof(row.fields[2].c_str(), nullptr));
  }
  std::vector<float> expected;
  std::vector<std::string> expected_labels;
  for (const auto& row : input.rows) {
    expected.push_back(std::strtof(row.fields[0].c_str(), nullptr));
    expected_labels.push_back("Obs" + std::to_string(expected_labels.size() + 1));
  }
  EXPECT_EQ(observed, expected);
  EXPECT_EQ(labels, expected_labels);

  // The estimates come back under the variables and levels of the CSV file.
  run = RunCommand(dir.path(), har + " show --csv output.har BETA");
  ASSERT_EQ(run.status, 0) << run.err;
  hartool::CsvTable beta;
  ASSERT_TRUE(hartool::ParseCsv(run.out, "BETA", beta, msg)) << msg;
  EXPECT_EQ(beta.header, (std::vector<std::string>{"RHSVAR", "Elements", "Estimates", "value"}));
  ASSERT_FALSE(beta.rows.empty());
  EXPECT_EQ(beta.rows[0].fields[0], "income");
  EXPECT_EQ(beta.rows[1].fields[0], "region");

  // The results hold the input headers, the level table included.
  run = RunCommand(dir.path(), har + " diff input.har output.har");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.find("only in A"), std::string::npos) << run.out;
}
#endif

}  // namespace
}  // namespace olsfit::test
