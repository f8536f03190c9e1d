// The whole workflow with the built programs: a CSV file made into the input
// file by har regression-input, fitted by Olsfit, and the observed values
// read back from the results with har show --csv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "har/har_reader.h"
#include "testing/record_builder.h"
#include "tools/har/csv.h"
#include "tools/tool_run.h"
#include "testing/har_files.h"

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
TEST(RoundTripTest, AFileAsRWritesItThroughOlsfit) {
  // write.csv of a frame with dotted names, a numeric category with gaps
  // (4, 6, 8), an NA, and a column whose name is that of a dummy of cyl.
  ScratchDir dir;
  dir.WriteText("cars.csv",
                "\"\",\"mpg\",\"cyl\",\"disp.cc\",\"Infant.Mortality\",\"cyl2\"\n"
                "\"Mazda RX4\",21,6,160,4.1,2.62\n"
                "\"Mazda RX4 Wag\",21,6,160,3.9,2.875\n"
                "\"Datsun 710\",22.8,4,108,2.8,2.32\n"
                "\"Hornet 4 Drive\",21.4,6,258,3.1,3.215\n"
                "\"Hornet Sportabout\",18.7,8,360,2.9,3.44\n"
                "\"Valiant\",18.1,6,225,NA,3.46\n"
                "\"Duster 360\",14.3,8,360,3.2,3.57\n"
                "\"Merc 240D\",24.4,4,146.7,3.7,3.19\n"
                "\"Merc 230\",22.8,4,140.8,3.3,3.15\n"
                "\"Merc 280\",19.2,6,167.6,3.9,3.44\n"
                "\"Cadillac Fleetwood\",10.4,8,472,2.9,5.25\n");
  const std::string har = ShellQuote(HAR_BINARY);
  ToolRun run = RunCommand(dir.path(), har +
                                           " regression-input cars.csv -o input.har --y mpg "
                                           "--categorical cyl --drop-missing");
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunCommand(dir.path(), ShellQuote(OLSFIT_BINARY) + " input.har output.har");
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  PHarData data;
  bool had_bad = false;
  std::string msg;
  ASSERT_TRUE(ReadHarFile(dir.File("output.har"), data, false, false, had_bad, msg)) << msg;
  // Ten observations are left; cyl has three levels, not eight.
  EXPECT_EQ(ValuesOf(HeaderNamed(*data, "CTRL")), (std::vector<float>{10, 4, 1}));
  EXPECT_EQ(ValuesOf(HeaderNamed(*data, "VSIZ")), (std::vector<float>{3, 0, 0, 0}));
  EXPECT_EQ(test::StringsOf(HeaderNamed(*data, "RVAR").StringRec),
            (std::vector<std::string>{"cyl", "disp_cc", "Infant_Morta", "cyl2_2"}));
  EXPECT_EQ(test::StringsOf(HeaderNamed(*data, "ONAM").StringRec),
            (std::vector<std::string>{"cyl", "disp.cc", "Infant.Mortality", "cyl2"}));
  EXPECT_EQ(test::StringsOf(HeaderNamed(*data, "L001").StringRec),
            (std::vector<std::string>{"4", "6", "8"}));
  // The observed values are the rows without the NA, in file order.
  const std::vector<float> pred = ValuesOf(HeaderNamed(*data, "PRED"));
  ASSERT_GE(pred.size(), 10u);
  EXPECT_EQ(std::vector<float>(pred.begin(), pred.begin() + 10),
            (std::vector<float>{21, 21, 22.8f, 21.4f, 18.7f, 14.3f, 24.4f, 22.8f, 19.2f, 10.4f}));
  // The program's own names for the design columns: one per level after the
  // first, then the real variables, none shared.
  const THeadRecz& covm = HeaderNamed(*data, "COVM");
  EXPECT_EQ(test::StringsOf(covm.SetElements[7]),
            (std::vector<std::string>{"cyl2", "cyl3", "disp_cc", "Infant_Morta", "cyl2_2"}));
  EXPECT_EQ(test::StringsOf(HeaderNamed(*data, "BETA").SetElements[7]),
            (std::vector<std::string>{"cyl", "disp_cc", "Infant_Morta", "cyl2_2"}));
}
#endif

}  // namespace
}  // namespace olsfit::test
