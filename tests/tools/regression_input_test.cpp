// har regression-input: the five input headers and the level tables made from
// a CSV file, read back through the library; and every refusal.
#include "tools/har/regression_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "har/har_reader.h"
#include "testing/record_builder.h"
#include "tools/tool_run.h"

namespace olsfit::test {
namespace {

std::vector<float> Values(const THeadRecz& head) {
  const auto v = head.HeadMat.Values();
  return {v.begin(), v.end()};
}

std::vector<std::string> Strings(const PStrVec& list) {
  if (list == nullptr) return {};
  return {list->begin() + 1, list->end()};
}

const THeadRecz& Find(const THarData& data, std::string_view name) {
  const int32_t i = FindHeader(&data, name);
  EXPECT_GT(i, 0) << name;
  return *data.Headers[i > 0 ? i : 1];
}

PHarData ReadBack(const std::string& path) {
  PHarData data;
  bool had_bad = false;
  std::string msg;
  EXPECT_TRUE(ReadHarFile(path, data, false, false, had_bad, msg)) << msg;
  return data;
}

class RegressionInputTest : public ::testing::Test {
 protected:
  std::string Csv(std::string_view text) { return dir_.WriteText("data.csv", text); }
  std::string Out() const { return dir_.File("input.har"); }

  ScratchDir dir_;
};

TEST_F(RegressionInputTest, MakesTheFiveHeadersAndCodesTextCategoriesInSortedOrder) {
  const std::string csv =
      Csv("y,income,region,urban\r\n"
          "10.5,100,North,1\r\n"
          "12,150,South,2\r\n"
          "9.25,80,East,2\r\n"
          "11,120,North,1\r\n");
  const ToolRun run = RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--categorical",
                               "region", "--categorical", "urban"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "Levels of region (header L002):\n"
            "  1  East\n"
            "  2  North\n"
            "  3  South\n"
            "Wrote " +
                Out() +
                ": 4 observations, 3 explanatory variables (2 categorical), "
                "with constant term\n");

  const PHarData data = ReadBack(Out());
  ASSERT_NE(data, nullptr);
  const THeadRecz& ctrl = Find(*data, "CTRL");
  EXPECT_EQ(Values(ctrl), (std::vector<float>{4, 3, 1}));
  EXPECT_EQ(ctrl.SetNames[7], "Control");
  EXPECT_EQ(Strings(ctrl.SetElements[7]),
            (std::vector<std::string>{"NObs", "NRHSVar", "ConstFlag"}));

  const THeadRecz& vsiz = Find(*data, "VSIZ");
  EXPECT_EQ(Values(vsiz), (std::vector<float>{0, 3, 2}));
  EXPECT_EQ(vsiz.SetNames[7], "RHSVAR");

  // Observations by variables, observations fastest; region coded East 1,
  // North 2, South 3; urban codes used as they are.
  const THeadRecz& rhs = Find(*data, "RHS");
  EXPECT_EQ(rhs.NDim, 2);
  EXPECT_EQ(rhs.Dims[7], 4);
  EXPECT_EQ(rhs.Dims[6], 3);
  EXPECT_EQ(Values(rhs), (std::vector<float>{100, 150, 80, 120, 2, 3, 1, 2, 1, 2, 2, 1}));
  EXPECT_EQ(rhs.SetNames[7], "OBS");
  EXPECT_EQ(Strings(rhs.SetElements[7]),
            (std::vector<std::string>{"Obs1", "Obs2", "Obs3", "Obs4"}));
  EXPECT_EQ(rhs.SetNames[6], "RHSVAR");
  EXPECT_EQ(Strings(rhs.SetElements[6]), (std::vector<std::string>{"income", "region", "urban"}));

  const THeadRecz& rvar = Find(*data, "RVAR");
  EXPECT_EQ(rvar.HeadType, "1C");
  EXPECT_EQ(Strings(rvar.StringRec), (std::vector<std::string>{"income", "region", "urban"}));

  const THeadRecz& lhs = Find(*data, "LHS");
  EXPECT_EQ(Values(lhs), (std::vector<float>{10.5f, 12, 9.25f, 11}));
  EXPECT_EQ(lhs.LongName, "Explained variable y");

  const THeadRecz& levels = Find(*data, "L002");
  EXPECT_EQ(levels.HeadType, "1C");
  EXPECT_EQ(Strings(levels.StringRec), (std::vector<std::string>{"East", "North", "South"}));
  EXPECT_EQ(FindHeader(data.get(), "L003"), 0);  // integer codes need no table

  ASSERT_NE(data->HistoryHead, nullptr);
  ASSERT_GE(data->HistoryHead->NStrings, 1);
  EXPECT_EQ((*data->HistoryHead->StringRec)[1].rfind("har regression-input ", 0), 0u);
}

TEST_F(RegressionInputTest, ChosenColumnsInTheirOrderWithoutConstant) {
  const std::string csv = Csv("a,y,b,c\n1,2,3,4\n5,6,7,8\n");
  const ToolRun run =
      RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--x", "c,a", "--no-constant"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + Out() +
                         ": 2 observations, 2 explanatory variables (0 categorical), without "
                         "constant term\n");
  const PHarData data = ReadBack(Out());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Values(Find(*data, "CTRL")), (std::vector<float>{2, 2, 0}));
  EXPECT_EQ(Strings(Find(*data, "RVAR").StringRec), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(Values(Find(*data, "RHS")), (std::vector<float>{4, 8, 1, 5}));
  EXPECT_EQ(Values(Find(*data, "LHS")), (std::vector<float>{2, 6}));
}

TEST_F(RegressionInputTest, NumbersThatAreNoCodesAreCodedInNumericOrder) {
  // 0/1 and negative or fractional values are no codes 1..k: they are coded
  // in numeric order (10 after 2), each level shown as first written.
  const std::string csv =
      Csv("y,flag,step\n"
          "1,0,10\n"
          "2,1,-1\n"
          "3,0,2.0\n"
          "4,1,2\n");
  const ToolRun run = RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--categorical",
                               "flag", "--categorical", "step"});
  ASSERT_EQ(run.status, 0) << run.err;
  const PHarData data = ReadBack(Out());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Values(Find(*data, "VSIZ")), (std::vector<float>{2, 3}));
  EXPECT_EQ(Values(Find(*data, "RHS")), (std::vector<float>{1, 2, 1, 2, 3, 1, 2, 2}));
  EXPECT_EQ(Strings(Find(*data, "L001").StringRec), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(Strings(Find(*data, "L002").StringRec), (std::vector<std::string>{"-1", "2.0", "10"}));
}

TEST_F(RegressionInputTest, QuotedFieldsAndTheByteOrderMarkReachTheHeaders) {
  const std::string csv =
      Csv("\xEF\xBB\xBF\"y\",\"town\",x\r\n"
          "\"1,5\",\"Smith, \"\"the\"\" town\",3\r\n");
  // "1,5" is not a number: the comma stays a comma inside quotes.
  ToolRun run =
      RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--categorical", "town"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "har: " + csv + ", line 2, column \"y\": \"1,5\" is not a number\n");

  const std::string csv2 = dir_.WriteText("data2.csv",
                                          "\xEF\xBB\xBF\"y\",\"town\",x\r\n"
                                          "1.5,\"Smith, \"\"the\"\" town\",3\r\n"
                                          "2.5,\"multi\nline\",4\r\n");
  run = RunTool({"regression-input", csv2, "-o", Out(), "--y", "y", "--categorical", "town"});
  ASSERT_EQ(run.status, 0) << run.err;
  const PHarData data = ReadBack(Out());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Strings(Find(*data, "L001").StringRec),
            (std::vector<std::string>{"Smith, \"the\" town", "multi\nline"}));
  EXPECT_EQ(Values(Find(*data, "LHS")), (std::vector<float>{1.5f, 2.5f}));
}

TEST_F(RegressionInputTest, RefusalsNameTheColumnAndThePlace) {
  struct Case {
    std::string name;
    std::string csv;
    std::vector<std::string> options;
    std::string message;  // "{csv}" stands for the CSV file's path
  };
  const std::vector<Case> cases = {
      {"no such y", "a,b\n1,2\n", {"--y", "z"}, "{csv} has no column \"z\""},
      {"no such x", "a,b\n1,2\n", {"--y", "a", "--x", "b,q"}, "{csv} has no column \"q\""},
      {"duplicate column",
       "y,x,x\n1,2,3\n",
       {"--y", "y"},
       "{csv} has two columns named \"x\" (columns 2 and 3)"},
      {"y among x",
       "y,x\n1,2\n",
       {"--y", "y", "--x", "x,y"},
       "column \"y\" is the explained variable and cannot also be explanatory"},
      {"x twice", "y,x\n1,2\n", {"--y", "y", "--x", "x,x"}, "column \"x\" is named twice in --x"},
      {"categorical not explanatory",
       "y,x,c\n1,2,3\n",
       {"--y", "y", "--x", "x", "--categorical", "c"},
       "--categorical \"c\" is not an explanatory variable"},
      {"no explanatory variable",
       "y\n1\n",
       {"--y", "y"},
       "no explanatory variables: {csv} has no column besides \"y\""},
      {"no observations", "y,x\n", {"--y", "y"}, "{csv} holds no observations (only a header row)"},
      {"name too long",
       "y,occupationcode\n1,2\n",
       {"--y", "y"},
       "variable name \"occupationcode\" (column 2) has 14 characters; at most 12 fit the "
       "element names of the results"},
      {"name with a dot",
       "y,log.income\n1,2\n",
       {"--y", "y"},
       "variable name \"log.income\" (column 2) may hold only letters, digits, \"_\" and \"@\", "
       "as element names of the results do"},
      {"unnamed column",
       "y,,x\n1,2,3\n",
       {"--y", "y"},
       "column 2 of {csv} has no name; explanatory variables need one"},
      {"missing value",
       "y,x\n1,2\n3,\n",
       {"--y", "y"},
       "{csv}, line 3, column \"x\": missing value"},
      {"missing y", "y,x\n1,2\n ,4\n", {"--y", "y"}, "{csv}, line 3, column \"y\": missing value"},
      {"not a number",
       "y,x\n1,2\n3,4a\n",
       {"--y", "y"},
       "{csv}, line 3, column \"x\": \"4a\" is not a number"},
      {"not finite",
       "y,x\n1,nan\n",
       {"--y", "y"},
       "{csv}, line 2, column \"x\": \"nan\" is not a number"},
      {"beyond single precision",
       "y,x\n1,2\n3,1e39\n",
       {"--y", "y"},
       "{csv}, line 3, column \"x\": \"1e39\" is beyond the range of single precision"},
      {"line counted across quoted breaks",
       "y,t,x\n1,\"two\nlines\",2\n3,z,?\n",
       {"--y", "y", "--x", "x"},
       "{csv}, line 4, column \"x\": \"?\" is not a number"},
      {"missing category",
       "y,c\n1,a\n2,\n",
       {"--y", "y", "--categorical", "c"},
       "{csv}, line 3, column \"c\": missing value"},
      {"single level",
       "y,c\n1,a\n2,a\n",
       {"--y", "y", "--categorical", "c"},
       "categorical column \"c\" has only one level; at least 2 are needed"},
      {"single code",
       "y,c\n1,1\n2,1\n",
       {"--y", "y", "--categorical", "c"},
       "categorical column \"c\" has only one level; at least 2 are needed"},
      {"dummy meets a real variable",
       "y,region,region2\n1,1,5\n2,2,6\n3,3,7\n",
       {"--y", "y", "--categorical", "region"},
       "variable \"region\" (level 2) and variable \"region2\" would share the result column "
       "name \"region2\""},
      {"names equal but for case",
       "y,Income,income\n1,2,3\n",
       {"--y", "y"},
       "variable \"Income\" and variable \"income\" would share the result column name "
       "\"Income\" (names are compared without regard to case)"},
      {"dummy names cut to 12 characters",
       "y,abcdefghij12\n1,1\n2,2\n3,3\n4,4\n5,5\n6,6\n7,7\n8,8\n9,9\n10,10\n11,11\n12,12\n",
       {"--y", "y", "--categorical", "abcdefghij12"},
       "variable \"abcdefghij12\" (level 2) and variable \"abcdefghij12\" (level 12) would "
       "share the result column name \"abcdefghij12\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = Csv(c.csv);
    std::vector<std::string> args = {"regression-input", csv, "-o", Out()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    std::string message = c.message;
    for (size_t at = message.find("{csv}"); at != std::string::npos; at = message.find("{csv}")) {
      message.replace(at, 5, csv);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "har: " + message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(Out()));
  }
}

TEST_F(RegressionInputTest, ARefusedRunLeavesAnExistingFileAsItWas) {
  const std::string previous = "not touched";
  dir_.WriteText("input.har", previous);
  const ToolRun run = RunTool({"regression-input", Csv("y,x\n1,oops\n"), "-o", Out(), "--y", "y"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadText(Out()), previous);
}

TEST_F(RegressionInputTest, UsageErrorsExitWithTwo) {
  const std::string csv = Csv("y,x\n1,2\n");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"regression-input", csv, "--y", "y"},          // no -o
           {"regression-input", csv, "-o", Out()},         // no --y
           {"regression-input", "-o", Out(), "--y", "y"},  // no CSV file
       }) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Run with --help for more information."), std::string::npos);
  }
}

TEST(LevelHeaderNameTest, ThreeDigits) {
  EXPECT_EQ(hartool::LevelHeaderName(1), "L001");
  EXPECT_EQ(hartool::LevelHeaderName(42), "L042");
  EXPECT_EQ(hartool::LevelHeaderName(999), "L999");
}

}  // namespace
}  // namespace olsfit::test
