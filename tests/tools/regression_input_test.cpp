// har regression-input: the five input headers and the level tables made from
// a CSV file, read back through the library; and every refusal.
#include "tools/har/regression_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "har/har_reader.h"
#include "testing/record_builder.h"
#include "tools/tool_run.h"
#include "testing/har_files.h"

namespace olsfit::test {
namespace {

// The lines of text that start with prefix, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  // Lets a test check one kind of message in the tool's output without fixing the rest of the text
  // around it.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Text that does not end in a newline still yields its last line, which here runs to the end
    // of the text.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Calling rfind with position 0 can match at the very start and nowhere else, so this is a
    // prefix test that does not search the rest of the line.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    // Steps over the newline. After a last line without one, start becomes text.size() + 1, which
    // also ends the loop.
    start = end + 1;
  }
  return lines;
}

// GoogleTest builds a new fixture object for each TEST_F, so each test starts with its own dir_
// and sees no files of another test. Within one test the directory is shared by all runs, which
// the tests that loop over cases have to allow for.
class RegressionInputTest : public ::testing::Test {
 protected:
  // The file name is fixed, so a second call in the same test puts the new text in place of the
  // old under the same path. A test that needs two CSV files side by side has to name the second
  // one itself through dir_.
  std::string Csv(std::string_view text) { return dir_.WriteText("data.csv", text); }
  // Only forms the path and creates nothing. The refusal tests rely on this when they check that
  // no file exists here after a run.
  std::string Out() const { return dir_.File("input.har"); }

  ScratchDir dir_;
};

// Checks one plain successful run from end to end: the exact printed text, then each header in
// turn. No --x is given, so the three columns besides y all become explanatory variables, in the
// order of the file.
TEST_F(RegressionInputTest, MakesTheFiveHeadersAndCodesTextCategoriesInSortedOrder) {
  // The rows end in CRLF and the last column is a number, so a carriage return left on a field
  // would show up in the name or the codes of urban. The regions come in the order North, South,
  // East, North, which tells sorted coding apart from coding by first appearance.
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
  // The whole output is compared, so wording and order of the messages are fixed here. The table
  // is L002 because region is the second explanatory variable; the number does not count the
  // categorical ones. urban is not listed, since its values 1 and 2 already serve as codes.
  EXPECT_EQ(run.out,
            "Levels of region (header L002):\n"
            "  1  East\n"
            "  2  North\n"
            "  3  South\n"
            "Wrote " +
                Out() +
                ": 4 observations, 3 explanatory variables (2 categorical), "
                "with constant term\n");

  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  const THeadRecz& ctrl = test::HeaderNamed(*data, "CTRL");
  // The values follow the element names checked below: 4 observations, 3 explanatory variables,
  // and 1 for a constant term. The run with --no-constant ends in 0 instead.
  EXPECT_EQ(ValuesOf(ctrl), (std::vector<float>{4, 3, 1}));
  // The set of a one-dimensional header is found in slot 7, the last one. A two-dimensional header
  // such as RHS uses slots 6 and 7.
  EXPECT_EQ(ctrl.SetNames[7], "Control");
  EXPECT_EQ(test::StringsOf(ctrl.SetElements[7]),
            (std::vector<std::string>{"NObs", "NRHSVar", "ConstFlag"}));

  const THeadRecz& vsiz = test::HeaderNamed(*data, "VSIZ");
  // One number of levels per explanatory variable, with 0 for one that is not categorical: income
  // 0, region 3, urban 2.
  EXPECT_EQ(ValuesOf(vsiz), (std::vector<float>{0, 3, 2}));
  EXPECT_EQ(vsiz.SetNames[7], "RHSVAR");

  // Observations by variables, observations fastest; region coded East 1,
  // North 2, South 3; urban codes used as they are.
  const THeadRecz& rhs = test::HeaderNamed(*data, "RHS");
  EXPECT_EQ(rhs.NDim, 2);
  // Slot 7 is the dimension that runs fastest in the values and holds the observations; slot 6
  // holds the variables. Swapping the two would leave the count of 12 values right but mix up rows
  // and columns.
  EXPECT_EQ(rhs.Dims[7], 4);
  EXPECT_EQ(rhs.Dims[6], 3);
  // Read in groups of four, one group per variable: income 100, 150, 80, 120; region North 2,
  // South 3, East 1, North 2; urban 1, 2, 2, 1.
  EXPECT_EQ(ValuesOf(rhs), (std::vector<float>{100, 150, 80, 120, 2, 3, 1, 2, 1, 2, 2, 1}));
  EXPECT_EQ(rhs.SetNames[7], "OBS");
  EXPECT_EQ(test::StringsOf(rhs.SetElements[7]),
            (std::vector<std::string>{"Obs1", "Obs2", "Obs3", "Obs4"}));
  EXPECT_EQ(rhs.SetNames[6], "RHSVAR");
  EXPECT_EQ(test::StringsOf(rhs.SetElements[6]), (std::vector<std::string>{"income", "region", "urban"}));

  const THeadRecz& rvar = test::HeaderNamed(*data, "RVAR");
  EXPECT_EQ(rvar.HeadType, "1C");
  EXPECT_EQ(test::StringsOf(rvar.StringRec), (std::vector<std::string>{"income", "region", "urban"}));
  // The original names are written even when none had to change.
  const THeadRecz& onam = test::HeaderNamed(*data, "ONAM");
  EXPECT_EQ(onam.HeadType, "1C");
  EXPECT_EQ(onam.LongName, "Original names of the explanatory variables");
  EXPECT_EQ(test::StringsOf(onam.StringRec), (std::vector<std::string>{"income", "region", "urban"}));

  const THeadRecz& lhs = test::HeaderNamed(*data, "LHS");
  // The chosen values are exact in single precision, so they can be compared for equality after
  // the trip through the file.
  EXPECT_EQ(ValuesOf(lhs), (std::vector<float>{10.5f, 12, 9.25f, 11}));
  EXPECT_EQ(lhs.LongName, "Explained variable y");

  // The position of a string in this table is its code: East is first and has code 1. This is what
  // lets a reader turn the numbers in RHS back into the texts of the CSV file.
  const THeadRecz& levels = test::HeaderNamed(*data, "L002");
  EXPECT_EQ(levels.HeadType, "1C");
  EXPECT_EQ(test::StringsOf(levels.StringRec), (std::vector<std::string>{"East", "North", "South"}));
  EXPECT_EQ(FindHeader(data.get(), "L003"), 0);  // integer codes need no table

  // These two checks have to stop the test when they fail, because the next line reads the first
  // history string through the pointer.
  ASSERT_NE(data->HistoryHead, nullptr);
  ASSERT_GE(data->HistoryHead->NStrings, 1);
  // StringRec counts from 1, so this is the first history line. Only its start is compared, as the
  // rest may depend on the paths of this run.
  EXPECT_EQ((*data->HistoryHead->StringRec)[1].rfind("har regression-input ", 0), 0u);
}

// Checks that --x both selects and orders. The file has a, b and c besides y, and the option names
// c before a and leaves b out, so neither file order nor taking all columns would pass.
TEST_F(RegressionInputTest, ChosenColumnsInTheirOrderWithoutConstant) {
  const std::string csv = Csv("a,y,b,c\n1,2,3,4\n5,6,7,8\n");
  const ToolRun run =
      RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--x", "c,a", "--no-constant"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + Out() +
                         ": 2 observations, 2 explanatory variables (0 categorical), without "
                         "constant term\n");
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  // 2 observations, 2 variables and no constant term; the unused column b is not counted.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "CTRL")), (std::vector<float>{2, 2, 0}));
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "RVAR").StringRec), (std::vector<std::string>{"c", "a"}));
  // The values follow the order of --x: column c gives 4 and 8, then column a gives 1 and 5. File
  // order would give 1, 5, 4, 8.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")), (std::vector<float>{4, 8, 1, 5}));
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "LHS")), (std::vector<float>{2, 6}));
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
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  // step has four rows but three levels, because 2.0 and 2 are the same number.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "VSIZ")), (std::vector<float>{2, 3}));
  // flag is 0, 1, 0, 1 and becomes 1, 2, 1, 2. step sorts as -1, 2, 10, so its rows 10, -1, 2.0, 2
  // become 3, 1, 2, 2.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")), (std::vector<float>{1, 2, 1, 2, 3, 1, 2, 2}));
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "L001").StringRec), (std::vector<std::string>{"0", "1"}));
  // The second level reads 2.0 and not 2, because row 3 comes before row 4. Sorted as text, 10
  // would come before 2.0.
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "L002").StringRec), (std::vector<std::string>{"-1", "2.0", "10"}));
}

// Two files share nearly the same text. The first is refused for its y value, the second goes
// through and shows that quoted texts arrive unchanged. Both start with a byte order mark, which
// must not become part of the first column's name, or --y y would find no column.
TEST_F(RegressionInputTest, QuotedFieldsAndTheByteOrderMarkReachTheHeaders) {
  const std::string csv =
      Csv("\xEF\xBB\xBF\"y\",\"town\",x\r\n"
          "\"1,5\",\"Smith, \"\"the\"\" town\",3\r\n");
  // "1,5" is not a number: the comma stays a comma inside quotes.
  ToolRun run =
      RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--categorical", "town"});
  EXPECT_EQ(run.status, 1);
  // The message shows the field without its quotes but with its comma, so the field was neither
  // split in two nor read as 1.5.
  EXPECT_EQ(run.err, "har: " + csv + ", line 2, column \"y\": \"1,5\" is not a number\n");

  // The third row holds a line break inside quotes. It must stay part of the field and not end the
  // row.
  const std::string csv2 = dir_.WriteText("data2.csv",
                                          "\xEF\xBB\xBF\"y\",\"town\",x\r\n"
                                          "1.5,\"Smith, \"\"the\"\" town\",3\r\n"
                                          "2.5,\"multi\nline\",4\r\n");
  run = RunTool({"regression-input", csv2, "-o", Out(), "--y", "y", "--categorical", "town"});
  ASSERT_EQ(run.status, 0) << run.err;
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  // A doubled quote inside a quoted field stands for one quote, and the line break survives in the
  // level table. The order is that of the bytes: capital S comes before small m.
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "L001").StringRec),
            (std::vector<std::string>{"Smith, \"the\" town", "multi\nline"}));
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "LHS")), (std::vector<float>{1.5f, 2.5f}));
}

// Runs the tool once per case and compares the complete error text, so that a message names the
// right column, line and remedy. A new refusal can be covered by adding one entry to the table.
TEST_F(RegressionInputTest, RefusalsNameTheColumnAndThePlace) {
  struct Case {
    std::string name;
    std::string csv;
    // Appended after the CSV path and the -o option, which are the same for each case.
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
       "no explanatory variables: {csv} has no named column besides \"y\""},
      {"only an unnamed column besides y",
       "\"\",\"y\"\n\"a\",1\n",
       {"--y", "y"},
       "no explanatory variables: {csv} has no named column besides \"y\""},
      {"no observations", "y,x\n", {"--y", "y"}, "{csv} holds no observations (only a header row)"},
      {"empty name chooses nothing",
       ",y,x\n1,2,3\n",
       {"--y", ""},
       "an empty name chooses no column: columns without a name (row names or an index) are "
       "left out"},
      {"mapped name given instead of the file's",
       "y,log.income\n1,2\n",
       {"--y", "y", "--x", "log_income"},
       "{csv} has no column \"log_income\" (did you mean \"log.income\"? Options name columns "
       "as the file does)"},
      {"mapped name given to --categorical",
       "y,Sepal.Width\n1,2\n",
       {"--y", "y", "--categorical", "sepal_width"},
       "--categorical \"sepal_width\" is not an explanatory variable (did you mean "
       "\"Sepal.Width\"? Options name columns as the file does)"},
      {"missing value",
       "y,x\n1,2\n3,\n",
       {"--y", "y"},
       "{csv}, line 3, column \"x\": missing value (an empty field); 1 of 2 rows has a missing "
       "value in a column used (add --drop-missing to leave such rows out)"},
      {"missing y",
       "y,x\n1,2\n ,4\n5,NA\n",
       {"--y", "y"},
       "{csv}, line 3, column \"y\": missing value (an empty field); 2 of 3 rows have a missing "
       "value in a column used (add --drop-missing to leave such rows out)"},
      {"every row dropped",
       "y,x\n1,NA\nNA,2\n",
       {"--y", "y", "--drop-missing"},
       "{csv}, line 2, column \"x\": missing value \"NA\"; every row has a missing value in a "
       "column used, so --drop-missing leaves no observation"},
      {"not a number",
       "y,x\n1,2\n3,4a\n",
       {"--y", "y"},
       "{csv}, line 3, column \"x\": \"4a\" is not a number"},
      {"infinity",
       "y,x\n1,2\n3,inf\n",
       {"--y", "y"},
       "{csv}, line 3, column \"x\": \"inf\" is not a number"},
      {"negative infinity",
       "y,x\n1,-Infinity\n",
       {"--y", "y"},
       "{csv}, line 2, column \"x\": \"-Infinity\" is not a number"},
      {"beyond double precision",
       "y,x\n1,1e999\n",
       {"--y", "y"},
       "{csv}, line 2, column \"x\": \"1e999\" is not a number"},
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
       "{csv}, line 3, column \"c\": missing value (an empty field); 1 of 2 rows has a missing "
       "value in a column used (add --drop-missing to leave such rows out)"},
      {"NA in a categorical column is a gap",
       "\"y\",\"c\"\n1,\"a\"\n2,NA\n3,\"b\"\n",
       {"--y", "y", "--categorical", "c"},
       "{csv}, line 3, column \"c\": missing value \"NA\"; 1 of 3 rows has a missing value in a "
       "column used (add --drop-missing to leave such rows out)"},
      {"decimal comma in a semicolon file",
       "y;x\n1;2\n3;3,14\n",
       {"--y", "y"},
       "{csv}, line 3, column \"x\": \"3,14\" is not a number (if the file writes decimal "
       "commas, as in 3,14, add --decimal-comma)"},
      {"decimal comma in a tab file",
       "y\tx\n0,5\t2\n",
       {"--y", "y"},
       "{csv}, line 2, column \"y\": \"0,5\" is not a number (if the file writes decimal "
       "commas, as in 3,14, add --decimal-comma)"},
      {"a point with --decimal-comma",
       "y;x\n1;1.234,5\n",
       {"--y", "y", "--decimal-comma"},
       "{csv}, line 2, column \"x\": \"1.234,5\" is not a number (with --decimal-comma the "
       "decimal mark is \",\" and a \".\" is not taken)"},
      {"--decimal-comma in a comma file",
       "y,x\n1,2\n",
       {"--y", "y", "--decimal-comma"},
       "{csv}: --decimal-comma cannot be used with comma-separated fields; name the separator "
       "with --delimiter"},
      {"text beside a number is no number in any locale",
       "y;x\n1;2,5 kg\n",
       {"--y", "y"},
       "{csv}, line 2, column \"x\": \"2,5 kg\" is not a number"},
      {"single level",
       "y,c\n1,a\n2,a\n",
       {"--y", "y", "--categorical", "c"},
       "categorical column \"c\" has only one level; at least 2 are needed"},
      {"single code",
       "y,c\n1,1\n2,1\n",
       {"--y", "y", "--categorical", "c"},
       "categorical column \"c\" has only one level; at least 2 are needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round writes the same path again, so the table of one case does not outlive its round.
    const std::string csv = Csv(c.csv);
    std::vector<std::string> args = {"regression-input", csv, "-o", Out()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    // Status 1 stands for a file or a choice of columns that is refused. A malformed command line
    // gives 2, as UsageErrorsExitWithTwo checks.
    EXPECT_EQ(run.status, 1);
    // The path is known only once the scratch directory exists, so it is filled into the expected
    // text here.
    EXPECT_EQ(run.err, "har: " + WithPath(c.message, csv) + "\n");
    EXPECT_EQ(run.out, "");
    // The output path is the same for all cases, so a file written by one of them would fail this
    // check in the later ones too.
    EXPECT_FALSE(std::filesystem::exists(Out()));
  }
}

// Checks how column names become element names of at most 12 characters, and how names that would
// then be equal are kept apart. Names are compared without regard to case, and the names formed
// for the levels of a categorical variable count as taken too.
TEST_F(RegressionInputTest, AwkwardHeaderRowsAreMappedToElementNames) {
  struct Case {
    std::string name;
    std::string header;  // every row holds its row number in every column
    // Since each column holds the row number, a categorical column has the values 1 to rows, which
    // are used as codes unchanged. With 3 rows, region has 3 levels and also claims the names
    // region2 and region3.
    int rows;
    std::vector<std::string> categorical;
    // The names expected in the RVAR header and as variable labels of RHS, in column order.
    std::vector<std::string> rvar;
    std::vector<std::string> onam;
    // Holds a line for each name that had to change or column that was left out. It stays empty
    // where all names can be kept.
    std::vector<std::string> printed;  // the lines that start with "Column "
  };
  // Two worked cases. Infant.Mortality.Rate maps to Infant_Morta, which is taken, so it is cut to
  // ten characters to make room for a suffix: Infant_Mor_2. The column really called Infant_Mor_2
  // comes later and has to move on to Infant_Mor_3. With region2 before the categorical region,
  // the earlier column keeps its name, and region becomes region_2, whose level names region_22
  // and region_23 meet nothing.
  const std::vector<Case> cases = {
      {"R's dotted names and names over 12 characters",
       "\"y\",\"Sepal.Width\",\"Infant.Mortality\",\"disp\"",
       2,
       {},
       {"Sepal_Width", "Infant_Morta", "disp"},
       {"Sepal.Width", "Infant.Mortality", "disp"},
       {"Column \"Sepal.Width\" is variable Sepal_Width",
        "Column \"Infant.Mortality\" is variable Infant_Morta"}},
      {"names that meet once mapped take suffixes in column order",
       "y,a.b,a_b,a b,A-B",
       2,
       {},
       {"a_b", "a_b_2", "a_b_3", "A_B_4"},
       {"a.b", "a_b", "a b", "A-B"},
       {"Column \"a_b\" is variable a_b_2", "Column \"a b\" is variable a_b_3",
        "Column \"A-B\" is variable A_B_4", "Column \"a.b\" is variable a_b"}},
      {"names that meet once cut; a suffix cuts further",
       "y,Infant.Mortality,Infant.Mortality.Rate,Infant_Mor_2",
       2,
       {},
       {"Infant_Morta", "Infant_Mor_2", "Infant_Mor_3"},
       {"Infant.Mortality", "Infant.Mortality.Rate", "Infant_Mor_2"},
       {"Column \"Infant.Mortality\" is variable Infant_Morta",
        "Column \"Infant.Mortality.Rate\" is variable Infant_Mor_2",
        "Column \"Infant_Mor_2\" is variable Infant_Mor_3"}},
      {"names equal but for case",
       "y,Income,income,INCOME",
       2,
       {},
       {"Income", "income_2", "INCOME_3"},
       {"Income", "income", "INCOME"},
       {"Column \"income\" is variable income_2", "Column \"INCOME\" is variable INCOME_3"}},
      {"a later variable meets a dummy name",
       "y,region,region2",
       3,
       {"region"},
       {"region", "region2_2"},
       {"region", "region2"},
       {"Column \"region2\" is variable region2_2"}},
      {"a later categorical's dummy names meet an earlier variable",
       "y,region2,region",
       3,
       {"region"},
       {"region2", "region_2"},
       {"region2", "region"},
       {"Column \"region\" is variable region_2"}},
      {"a dummy name meets one in another case",
       "y,Region,REGION3",
       3,
       {"Region"},
       {"Region", "REGION3_2"},
       {"Region", "REGION3"},
       {"Column \"REGION3\" is variable REGION3_2"}},
      // Levels 2 and 12 of a 12-character name are both abcdefghij12.
      {"dummy names of one variable meet each other",
       "y,abcdefghij12",
       12,
       {"abcdefghij12"},
       {"abcdefghij_2"},
       {"abcdefghij12"},
       {"Column \"abcdefghij12\" is variable abcdefghij_2"}},
      {"R's row names",
       "\"\",\"y\",\"x.1\"",
       2,
       {},
       {"x_1"},
       {"x.1"},
       {"Column 1 has no name: left out (row names or an index)",
        "Column \"x.1\" is variable x_1"}},
      {"pandas' index",
       ",y,x",
       2,
       {},
       {"x"},
       {"x"},
       {"Column 1 has no name: left out (row names or an index)"}},
      {"UTF-8 characters count once",
       "y,Größe,prix €,Säuglingssterblichkeit",
       2,
       {},
       {"Gr__e", "prix__", "S_uglingsste"},
       {"Größe", "prix €", "Säuglingssterblichkeit"},
       {"Column \"Größe\" is variable Gr__e", "Column \"prix €\" is variable prix__",
        "Column \"Säuglingssterblichkeit\" is variable S_uglingsste"}},
      {"blanks and symbols",
       "y,log income,% urban,(Intercept)",
       2,
       {},
       {"log_income", "__urban", "_Intercept_"},
       {"log income", "% urban", "(Intercept)"},
       {"Column \"log income\" is variable log_income", "Column \"% urban\" is variable __urban",
        "Column \"(Intercept)\" is variable _Intercept_"}},
      {"valid names stay as they are",
       "y,a@b,2019,x_1,abcdefghijkl",
       2,
       {},
       {"a@b", "2019", "x_1", "abcdefghijkl"},
       {"a@b", "2019", "x_1", "abcdefghijkl"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of commas plus one is the number of columns. This holds as long as no header in
    // the table has a comma inside quotes.
    const size_t columns =
        1 + static_cast<size_t>(std::count(c.header.begin(), c.header.end(), ','));
    std::string text = c.header + "\n";
    // Fills the rows with plain whole numbers, so that nothing but the header row can cause
    // trouble. Two rows or more also give a categorical column the two levels it needs.
    for (int row = 1; row <= c.rows; ++row) {
      for (size_t column = 0; column < columns; ++column) {
        text += (column == 0 ? "" : ",") + std::to_string(row);
      }
      text += "\n";
    }
    std::vector<std::string> args = {"regression-input", Csv(text), "-o", Out(), "--y", "y"};
    // The option is repeated for each name. It takes the name as the file writes it, not the
    // mapped one.
    for (const auto& name : c.categorical) {
      args.insert(args.end(), {"--categorical", name});
    }
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> printed = LinesStartingWith(run.out, "Column ");
    std::vector<std::string> expected = c.printed;
    // Both lists are sorted, so this table checks which lines are printed and not their order. The
    // complete output of one such run is compared in AFileAsRWritesIt.
    std::sort(printed.begin(), printed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(printed, expected);
    const PHarData data = test::ReadHarBack(Out());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "RVAR").StringRec), c.rvar);
    EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "ONAM").StringRec), c.onam);
    // The labels on the variable dimension of RHS must be the same names as in RVAR, or the two
    // headers could not be matched with each other.
    EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "RHS").SetElements[6]), c.rvar);
  }
}

// The names the results give the design columns, formed here as the program
// forms them, so that the check does not rest on the tool's own function.
std::vector<std::string> ResultNames(const std::string& name, int32_t levels) {
  // The first entry is the variable's own name. Names for levels start at 2, so level 1 gets none,
  // and a variable with 0 levels yields its own name alone.
  std::vector<std::string> names = {name};
  for (int32_t level = 2; level <= levels; ++level) {
    const std::string digits = std::to_string(level);
    // The name gives way to the digits so that the result stays within 12 characters: region with
    // level 2 gives region2, while abcdefghij12 with level 12 keeps ten characters and gives
    // abcdefghij12 again. Shorter names are kept whole, since substr stops at the end of the text.
    names.push_back(name.substr(0, 12 - digits.size()) + digits);
  }
  return names;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, and char may be signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Checks the rule itself instead of fixed results: no two variables may share a name, counting the
// names of their levels and ignoring case. It calls VariableNames directly, so no CSV file is
// involved.
TEST(VariableNamesTest, NoTwoNamesOfTheResultsMeetHoweverTheColumnsAreNamed) {
  // Column names crowded onto few element names: all alike in their first
  // 12 characters once mapped, in several cases, some categorical with
  // enough levels for their dummy names to lose characters, some already
  // taking the names a suffix or a dummy would.
  std::vector<std::string> columns;
  // Runs parallel to columns; 0 marks a variable that is not categorical.
  std::vector<int32_t> levels;
  for (int i = 0; i < 60; ++i) {
    const std::string stem = i % 3 == 0   ? "Infant.Mortality."
                             : i % 3 == 1 ? "INFANT MORTALITY "
                                          : "infant_mortality_";
    columns.push_back(stem + std::to_string(i));
    // Every fourth column is categorical, with 2 levels at i = 0 and up to 58 at i = 56, so level
    // numbers of one and of two digits both occur.
    levels.push_back(i % 4 == 0 ? 2 + i : 0);
  }
  for (const std::string name : {"Infant_Mor_2", "Infant_Mort2", "Infant_Mor10", "Infant_Mo_10",
                                 "abcdefghij12", "abcdefghij_2", "x", "x2", "X_2"}) {
    columns.push_back(name);
    // With 15 levels, levels 2 and 12 of abcdefghij12 would both be called abcdefghij12 if it kept
    // its name. Level 2 of x would be x2, which is also a column here.
    levels.push_back(name == "abcdefghij12" || name == "x" ? 15 : 0);
  }
  std::vector<std::string> names;
  std::string msg;
  ASSERT_TRUE(hartool::VariableNames(columns, levels, names, msg)) << msg;
  // The loop below reads names, columns and levels with one index, so a difference in length has
  // to end the test.
  ASSERT_EQ(names.size(), columns.size());

  std::map<std::string, size_t> owner;  // lower-case name -> variable
  for (size_t j = 0; j < names.size(); ++j) {
    SCOPED_TRACE(columns[j] + " -> " + names[j]);
    ASSERT_GE(names[j].size(), 1u);
    ASSERT_LE(names[j].size(), 12u);
    EXPECT_EQ(names[j].find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@"),
              std::string::npos);
    // Uses the names as VariableNames returned them. A suffix changes the names of the levels as
    // well, so they have to be formed anew from the result.
    const std::vector<std::string> own = ResultNames(names[j], levels[j]);
    std::set<std::string> dummies;
    for (size_t k = 0; k < own.size(); ++k) {
      const std::string key = Lower(own[k]);
      // The variable's own name at k = 0 stays out of this set, because it may equal one of its
      // own level names. For example, abcdefghij_2 gives abcdefghij_2 again for level 2. Two
      // levels of one variable must differ, though.
      if (k > 0) {
        EXPECT_TRUE(dummies.insert(key).second) << own[k];
      }
      // try_emplace keeps the first owner when the key is already there, so at->second tells which
      // variable took the name. Meeting a name of the same variable is allowed; meeting one of
      // another variable is the failure this test looks for.
      const auto [at, added] = owner.try_emplace(key, j);
      EXPECT_TRUE(added || at->second == j)
          << own[k] << " is also a name of " << columns[at->second];
    }
  }
  // The same columns give the same names.
  std::vector<std::string> again;
  ASSERT_TRUE(hartool::VariableNames(columns, levels, again, msg));
  EXPECT_EQ(again, names);
}

// Checks the choice between three ways of coding. Values that are exactly 1 to k are kept, other
// numbers are ranked by size, and a column with any text in it is ranked by bytes.
TEST_F(RegressionInputTest, CategoriesAreCodedByTheirDistinctValues) {
  struct Case {
    std::string name;
    std::vector<std::string> values;
    // The codes expected in RHS, one for each entry of values and in the same order.
    std::vector<float> codes;
    std::vector<std::string> level_texts;  // L001; empty: no such header
  };
  // In the case with gaps the six distinct values are 1, 2, 3, 4, 6, 8, so 8 gets code 6 and 6
  // gets code 5. With 2.50, 1, 2.5, +1 there are two levels, since 2.5 equals 2.50 and +1 equals
  // 1. A single x among the values makes 10 sort before 2, because the column is then compared as
  // text.
  const std::vector<Case> cases = {
      {"cylinders 4, 6 and 8", {"4", "6", "8", "6", "4"}, {1, 2, 3, 2, 1}, {"4", "6", "8"}},
      {"whole numbers with gaps",
       {"8", "1", "2", "3", "4", "6"},
       {6, 1, 2, 3, 4, 5},
       {"1", "2", "3", "4", "6", "8"}},
      {"numeric order: 2 before 10", {"10", "2", "10", "9"}, {3, 1, 3, 2}, {"2", "9", "10"}},
      {"text in byte order", {"b", "a", "B", "a"}, {3, 2, 1, 2}, {"B", "a", "b"}},
      {"numbers among text: text order", {"10", "2", "x"}, {1, 2, 3}, {"10", "2", "x"}},
      {"a level keeps the text of its first occurrence",
       {"2.50", "1", "2.5", "+1"},
       {2, 1, 2, 1},
       {"1", "2.50"}},
      {"exactly 1..k keeps its codes", {"3", "1", "2", "1"}, {3, 1, 2, 1}, {}},
      {"1.0 is code 1", {"2", "1.0", " 1 "}, {2, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "\"y\",\"c\"\n";
    for (size_t i = 0; i < c.values.size(); ++i) {
      // The values are written without quotes, so blanks around a number reach the tool as they
      // stand and a value with a comma would break the row. y is the row number and plays no part
      // in the checks.
      text += std::to_string(i + 1) + "," + c.values[i] + "\n";
    }
    const ToolRun run =
        RunTool({"regression-input", Csv(text), "-o", Out(), "--y", "y", "--categorical", "c"});
    ASSERT_EQ(run.status, 0) << run.err;
    const PHarData data = test::ReadHarBack(Out());
    ASSERT_NE(data, nullptr);
    // Codes run from 1 without gaps, so the highest one is also the number of levels that VSIZ
    // must hold.
    const auto levels = static_cast<size_t>(*std::max_element(c.codes.begin(), c.codes.end()));
    EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "VSIZ")), (std::vector<float>{static_cast<float>(levels)}));
    EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")), c.codes);
    // Where the codes are the values themselves, neither the header nor the printed list of levels
    // may appear.
    if (c.level_texts.empty()) {
      EXPECT_EQ(FindHeader(data.get(), "L001"), 0);
      EXPECT_EQ(run.out.find("Levels of"), std::string::npos);
    } else {
      EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "L001").StringRec), c.level_texts);
      // Checks the table above against itself: the highest code and the number of level texts have
      // to agree.
      EXPECT_EQ(levels, c.level_texts.size());
    }
  }
}

TEST_F(RegressionInputTest, MissingValuesAreDroppedWithTheirWholeRow) {
  // As R's write.csv writes a frame with gaps; "comment" is not used, so its
  // gaps do not matter. Every marker is tried once in x.
  const std::string csv =
      Csv("\"\",\"y\",\"x\",\"comment\",\"z\"\n"
          "\"1\",1,10,NA,1\n"
          "\"2\",2,NA,NA,2\n"
          "\"3\",3,30,,3\n"
          "\"4\",,40,,4\n"
          "\"5\",5,N/A,,5\n"
          "\"6\",6,#N/A,,6\n"
          "\"7\",7,NaN,,7\n"
          "\"8\",8,nan,,8\n"
          "\"9\",9,.,,9\n"
          "\"10\",10, NA ,,10\n"
          "\"11\",11,110,\"fine\",1.5\n"
          "\"12\",12,120,,\"\"\n"
          "\"13\",13,-130,NA,13\n");
  // The first run goes without --drop-missing and must refuse. Nine rows have a gap in y, x or z:
  // row 4 in y, rows 2 and 5 to 10 in x, and row 12 in z, where a quoted empty field counts as
  // missing too.
  ToolRun run = RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--x", "x,z"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "har: " + csv +
                         ", line 3, column \"x\": missing value \"NA\"; 9 of 13 rows have a "
                         "missing value in a column used (add --drop-missing to leave such rows "
                         "out)\n");
  EXPECT_FALSE(std::filesystem::exists(Out()));

  run = RunTool({"regression-input", csv, "-o", Out(), "--y", "y", "--x", "x,z", "--drop-missing"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LinesStartingWith(run.out, "Dropped"),
            (std::vector<std::string>{"Dropped 9 of 13 rows with a missing value "
                                      "(--drop-missing), on lines 3, 5, 6, 7, 8, 9, 10, 11, "
                                      "13"}));
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "CTRL")), (std::vector<float>{4, 2, 1}));
  // Rows 1, 3, 11 and 13 are left. y holds the row number, so this shows directly which rows were
  // kept.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "LHS")), (std::vector<float>{1, 3, 11, 13}));
  // x and z lose the same rows as y, so the values of one observation stay together: the last one
  // is -130 in x and 13 in z.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")), (std::vector<float>{10, 30, 110, -130, 1, 3, 1.5f, 13}));
  // Observations are numbered after the rows are dropped. Row 13 of the file is Obs4 here.
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "RHS").SetElements[7]),
            (std::vector<std::string>{"Obs1", "Obs2", "Obs3", "Obs4"}));
}

// Were NA taken as a level, it would sort before north by its bytes and shift the codes: north
// would be 2 and south 3. Dropping its row has to happen before the levels are collected.
TEST_F(RegressionInputTest, NaInACategoricalColumnIsNoLevel) {
  const std::string csv =
      Csv("\"\",\"y\",\"grp\"\n"
          "\"a\",1,\"north\"\n"
          "\"b\",2,NA\n"
          "\"c\",3,\"south\"\n"
          "\"d\",4,\"north\"\n");
  const ToolRun run = RunTool(
      {"regression-input", csv, "-o", Out(), "--y", "y", "--categorical", "grp", "--drop-missing"});
  ASSERT_EQ(run.status, 0) << run.err;
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "VSIZ")), (std::vector<float>{2}));
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "L001").StringRec), (std::vector<std::string>{"north", "south"}));
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")), (std::vector<float>{1, 2, 1}));
  // The row with y = 2 went as a whole, although its y was present.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "LHS")), (std::vector<float>{1, 3, 4}));
}

// Checks the separators other than the comma, whether found from the header row or named by
// --delimiter, and the decimal comma together with them.
TEST_F(RegressionInputTest, SemicolonAndTabFiles) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> options;
    // Expected when the tool found the separator itself. It is empty when --delimiter names one,
    // as there is then nothing to report.
    std::vector<std::string> separator_note;
    std::vector<float> y;
    std::vector<float> x;
  };
  // With --decimal-comma, 1,5 is 1.5 and 4,5e1 is 45, so the comma must also be taken in a number
  // with an exponent.
  const std::string semicolons = "\"y\";\"x\"\r\n1,5;2,25\r\n-3;4,5e1\r\n";
  const std::vector<std::string> detected_semicolons = {
      "Fields are separated by semicolons (as the header row shows)"};
  // In the case with quotes around 3 the field still counts as a number. In the last case the
  // second column is named x,1, because the comma is ordinary text once the semicolon separates
  // the fields.
  const std::vector<Case> cases = {
      {"semicolons found, decimal commas",
       semicolons,
       {"--decimal-comma"},
       detected_semicolons,
       {1.5f, -3},
       {2.25f, 45}},
      {"--delimiter semicolon",
       semicolons,
       {"--delimiter", "semicolon", "--decimal-comma"},
       {},
       {1.5f, -3},
       {2.25f, 45}},
      {"--delimiter ;",
       semicolons,
       {"--delimiter", ";", "--decimal-comma"},
       {},
       {1.5f, -3},
       {2.25f, 45}},
      {"semicolons with decimal points", "y;x\n1.5;2\n", {}, detected_semicolons, {1.5f}, {2}},
      {"tabs found",
       "y\tx\n1.5\t2\n\"3\"\t4\n",
       {},
       {"Fields are separated by tabs (as the header row shows)"},
       {1.5f, 3},
       {2, 4}},
      {"--delimiter tab",
       "y\tx\n1,5\t2\n",
       {"--delimiter", "tab", "--decimal-comma"},
       {},
       {1.5f},
       {2}},
      {"--delimiter and a literal tab", "y\tx\n1\t2\n", {"--delimiter", "\t"}, {}, {1}, {2}},
      {"--delimiter |", "y|x\n1|2\n", {"--delimiter", "|"}, {}, {1}, {2}},
      // The header row holds a comma, but the file says otherwise.
      {"--delimiter over what the header row shows",
       "y;x,1\n1;2\n",
       {"--delimiter", "semicolon"},
       {},
       {1},
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"regression-input", Csv(c.text), "-o", Out(), "--y", "y"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Also catches a note printed without need, since an empty list is expected when the separator
    // was given.
    EXPECT_EQ(LinesStartingWith(run.out, "Fields are"), c.separator_note);
    const PHarData data = test::ReadHarBack(Out());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "LHS")), c.y);
    EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")), c.x);
  }
}

// Single precision cannot hold these values fully, but that is a warning and not a refusal, unlike
// a value that is too large. Each column gets one line that shows the first such value and counts
// the others.
TEST_F(RegressionInputTest, ValuesTooSmallForSinglePrecisionAreReportedOncePerColumn) {
  const std::string csv =
      Csv("y,x,z\n"
          "1,1e-50,1\n"
          "2,2e-39,1e-45\n"
          "3,1e-60,2\n"
          "4,5,-1e-300\n"
          "5,1.17549435e-38,0\n");
  const ToolRun run = RunTool({"regression-input", csv, "-o", Out(), "--y", "y"});
  ASSERT_EQ(run.status, 0) << run.err;
  // In x three values are too small, 1e-50, 2e-39 and 1e-60, so the first is shown and 2 more are
  // counted. In z these are 1e-45 and -1e-300. The text gives what is really stored, which need
  // not be 0.
  EXPECT_EQ(LinesStartingWith(run.out, "Warning"),
            (std::vector<std::string>{
                "Warning: " + csv +
                    ", line 2, column \"x\": \"1e-50\" is too small for single precision and "
                    "is stored as 0 (2 more such values in this column)",
                "Warning: " + csv +
                    ", line 3, column \"z\": \"1e-45\" is too small for single precision and "
                    "is stored as 1e-45 (1 more such value in this column)"}));
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  // 2e-39 survives only as a subnormal single; the smallest normal single
  // (line 6) and an exact zero need no warning.
  const std::vector<float> rhs = ValuesOf(test::HeaderNamed(*data, "RHS"));
  // The elements are read by index below, so a wrong length has to stop the test. Indexes 0 to 4
  // are column x and 5 to 9 column z.
  ASSERT_EQ(rhs.size(), 10u);
  EXPECT_EQ(rhs[0], 0.0f);
  EXPECT_EQ(rhs[1], 2e-39f);
  EXPECT_EQ(rhs[4], std::numeric_limits<float>::min());
  // 1e-45 lies between 0 and the smallest subnormal single, about 1.4e-45, and rounds to the
  // latter as the nearer one.
  EXPECT_EQ(rhs[6], std::numeric_limits<float>::denorm_min());
}

TEST_F(RegressionInputTest, AFileAsRWritesIt) {
  // write.csv(mtcars-like frame): quoted header, row names under "", NA.
  const std::string csv =
      Csv("\"\",\"mpg\",\"cyl\",\"disp.cc\",\"am.type\"\r\n"
          "\"Mazda RX4\",21,6,160,\"manual\"\r\n"
          "\"Datsun 710\",22.8,4,108,\"manual\"\r\n"
          "\"Hornet 4 Drive\",21.4,6,258,\"automatic\"\r\n"
          "\"Hornet Sportabout\",18.7,8,360,\"automatic\"\r\n"
          "\"Valiant\",NA,6,225,\"automatic\"\r\n"
          "\"Duster 360\",14.3,8,360,NA\r\n"
          "\"Merc 240D\",24.4,4,146.7,\"automatic\"\r\n");
  const ToolRun run = RunTool({"regression-input", csv, "-o", Out(), "--y", "mpg", "--categorical",
                               "cyl", "--categorical", "am.type", "--drop-missing"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Fixes the order of all messages: columns left out, rows dropped, names changed, levels, and
  // the file written at the end. The options name am.type as the file does, while the list of
  // levels uses the new name am_type. Its table is L003 because disp_cc, which has no levels,
  // still counts as the second variable.
  EXPECT_EQ(run.out,
            "Column 1 has no name: left out (row names or an index)\n"
            "Dropped 2 of 7 rows with a missing value (--drop-missing), on lines 6, 7\n"
            "Column \"disp.cc\" is variable disp_cc\n"
            "Column \"am.type\" is variable am_type\n"
            "Levels of cyl (header L001):\n"
            "  1  4\n"
            "  2  6\n"
            "  3  8\n"
            "Levels of am_type (header L003):\n"
            "  1  automatic\n"
            "  2  manual\n"
            "Wrote " +
                Out() +
                ": 5 observations, 3 explanatory variables (2 categorical), with constant "
                "term\n");
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  // cyl has 3 levels, disp_cc is not categorical, and am_type has 2.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "VSIZ")), (std::vector<float>{3, 0, 2}));
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "RVAR").StringRec),
            (std::vector<std::string>{"cyl", "disp_cc", "am_type"}));
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "ONAM").StringRec),
            (std::vector<std::string>{"cyl", "disp.cc", "am.type"}));
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "LHS")), (std::vector<float>{21, 22.8f, 21.4f, 18.7f, 24.4f}));
  // Five values per variable. cyl is 6, 4, 6, 8, 4 in the rows kept and becomes 2, 1, 2, 3, 1,
  // since 4, 6, 8 are not codes from 1 without gaps. In am_type, automatic sorts first, so manual
  // is 2.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")),
            (std::vector<float>{2, 1, 2, 3, 1, 160, 108, 258, 360, 146.7f, 2, 2, 1, 1, 1}));
}

TEST_F(RegressionInputTest, AFileAsPandasWritesIt) {
  // df.to_csv(): the index under an empty name, NaN as an empty field.
  const std::string csv =
      Csv(",wage,log.exper,region\n"
          "0,12.5,1.0986,3\n"
          "1,,2.0794,1\n"
          "2,9.75,0.6931,3\n"
          "3,15.0,2.3979,2\n");
  ToolRun run =
      RunTool({"regression-input", csv, "-o", Out(), "--y", "wage", "--categorical", "region"});
  EXPECT_EQ(run.status, 1);
  // The first field of the row holds the index and is not used, so the gap reported is the one in
  // wage.
  EXPECT_EQ(run.err, "har: " + csv +
                         ", line 3, column \"wage\": missing value (an empty field); 1 of 4 rows "
                         "has a missing value in a column used (add --drop-missing to leave such "
                         "rows out)\n");
  run = RunTool({"regression-input", csv, "-o", Out(), "--y", "wage", "--categorical", "region",
                 "--drop-missing"});
  ASSERT_EQ(run.status, 0) << run.err;
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "RVAR").StringRec),
            (std::vector<std::string>{"log_exper", "region"}));
  // Region 1 was on the dropped row: the levels left are 2 and 3.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "VSIZ")), (std::vector<float>{0, 2}));
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "L002").StringRec), (std::vector<std::string>{"2", "3"}));
  // region is 3, 3, 2 in the rows left. These are no longer codes from 1, so they are coded anew
  // as 2, 2, 1. With all four rows the values 1, 2, 3 would have been kept as they are.
  EXPECT_EQ(ValuesOf(test::HeaderNamed(*data, "RHS")), (std::vector<float>{1.0986f, 0.6931f, 2.3979f, 2, 2, 1}));
}

TEST_F(RegressionInputTest, LongOriginalNamesAreCutToWhatTheHeaderKeeps) {
  // The name has 254 + 2 + 4 = 260 bytes. The two bytes of the accented letter are the 255th and
  // 256th, so the limit of 255 falls in the middle of it.
  const std::string long_name = std::string(254, 'a') + "\xC3\xA9" + "tail";
  const ToolRun run =
      RunTool({"regression-input", Csv("y,\"" + long_name + "\"\n1,2\n"), "-o", Out(), "--y", "y"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The message uses the short name of the variable, the first 12 characters of the column name,
  // and gives the length of the original in bytes.
  EXPECT_EQ(LinesStartingWith(run.out, "Variable"),
            (std::vector<std::string>{"Variable aaaaaaaaaaaa: its column name has 260 bytes; "
                                      "ONAM keeps at most the first 255"}));
  const PHarData data = test::ReadHarBack(Out());
  ASSERT_NE(data, nullptr);
  // 255 bytes would split the two-byte character: it goes whole.
  EXPECT_EQ(test::StringsOf(test::HeaderNamed(*data, "ONAM").StringRec),
            (std::vector<std::string>{std::string(254, 'a')}));
}

// A refusal must come before the output file is opened for writing. Otherwise a bad CSV file would
// cost the user the result of an earlier run.
TEST_F(RegressionInputTest, ARefusedRunLeavesAnExistingFileAsItWas) {
  const std::string previous = "not touched";
  // This is the name that Out() gives, so the run below finds a file in the place where it would
  // write.
  dir_.WriteText("input.har", previous);
  const ToolRun run = RunTool({"regression-input", Csv("y,x\n1,oops\n"), "-o", Out(), "--y", "y"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadText(Out()), previous);

  // An input file made before stays byte for byte what it was, whatever
  // stage of the reading refuses.
  ToolRun made = RunTool({"regression-input", Csv("y,x.1\n1,2\n3,5\n"), "-o", Out(), "--y", "y"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string written = ReadText(Out());
  // Comparing against an empty text would prove little, so the test stops here if nothing was
  // written.
  ASSERT_FALSE(written.empty());
  // The cases fail at different points: while the text is split into fields, while columns are
  // chosen, while values are read, and while levels are counted. Each of these has to come before
  // anything is written.
  const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
      {"y,x.1\n1,NA\n3,5\n", {}},                   // a missing value
      {"y;x.1\n1;2,5\n", {}},                       // a decimal comma
      {"y,x.1\n1,2\n", {"--decimal-comma"}},        // a comma file
      {"y,x.1\n1,2\n", {"--x", "x_1"}},             // a mapped name
      {"y,x.1\n1,\"2\n", {}},                       // an unclosed quote
      {"y,x.1\nNA,2\n", {"--drop-missing"}},        // nothing left
      {"y,c\n1,a\n2,a\n", {"--categorical", "c"}},  // one level
  };
  for (const auto& [text, options] : refused) {
    SCOPED_TRACE(text);
    std::vector<std::string> args = {"regression-input", Csv(text), "-o", Out(), "--y", "y"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun again = RunTool(args);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    // Compared after each case and not once at the end, so a failure points to the case that
    // changed the file.
    EXPECT_EQ(ReadText(Out()), written);
  }
}

// A command line that cannot be right for any file gives status 2 and a hint at --help, while
// status 1 is kept for trouble with the file itself. The CSV file here is valid, so the failures
// come from the arguments.
TEST_F(RegressionInputTest, UsageErrorsExitWithTwo) {
  const std::string csv = Csv("y,x\n1,2\n");
  // The last entry shows where the line is drawn. A named comma together with --decimal-comma is a
  // contradiction in the arguments alone. In RefusalsNameTheColumnAndThePlace the comma comes from
  // the file and not from an option, and the same clash gives status 1.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"regression-input", csv, "--y", "y"},          // no -o
           {"regression-input", csv, "-o", Out()},         // no --y
           {"regression-input", "-o", Out(), "--y", "y"},  // no CSV file
           {"regression-input", csv, "-o", Out(), "--y", "y", "--delimiter", "ab"},
           {"regression-input", csv, "-o", Out(), "--y", "y", "--delimiter", "\""},
           {"regression-input", csv, "-o", Out(), "--y", "y", "--delimiter", " "},
           {"regression-input", csv, "-o", Out(), "--y", "y", "--delimiter", "comma",
            "--decimal-comma"},
       }) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Run with --help for more information."), std::string::npos);
  }
}

// The number is padded with zeros to three digits, which with the L makes the four characters of a
// header name. 999 is the largest number that fits.
TEST(LevelHeaderNameTest, ThreeDigits) {
  EXPECT_EQ(hartool::LevelHeaderName(1), "L001");
  EXPECT_EQ(hartool::LevelHeaderName(42), "L042");
  EXPECT_EQ(hartool::LevelHeaderName(999), "L999");
}

}  // namespace
}  // namespace olsfit::test
