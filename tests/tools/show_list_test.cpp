// har list and har show on files built byte by byte: every header kind, a
// labelled three-dimensional array, version-3 headers, both layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testing/record_builder.h"
#include "tools/har/har_view.h"
#include "tools/har_fixtures.h"
#include "tools/tool_run.h"

namespace olsfit::test {
namespace {

// Builds small HAR files in a scratch directory, runs har commands on them and compares exit
// status, standard output and error text with expected strings. Fixture helpers write the two
// shared sample files and hand back a path, which goes to RunTool as an argument. Tests of unusual
// input assemble their own file record by record, and the last test calls the view functions
// directly on a header made in memory. Most expected texts are compared whole, so a change of
// padding, number format or key order in the output breaks them.
constexpr Layout kLayouts[] = {Layout::kLahey, Layout::kFujitsu};

class ShowListTest : public ::testing::Test {
 protected:
  // Both layouts go to the same name, so a second call within a test writes over the path given
  // out earlier. Finish with one layout before asking for the other.
  std::string Kinds(Layout layout = Layout::kFujitsu) {
    return dir_.Write("kinds.har", KindsFile().Build(layout));
  }
  std::string V3() { return dir_.Write("v3.har", Version3File().Build(Layout::kLahey)); }

  // GoogleTest makes a new fixture object for each test, so the fixed file names used here do not
  // collide between tests.
  ScratchDir dir_;
};

TEST_F(ShowListTest, ListsEveryHeaderInFileOrderInBothLayouts) {
  for (const Layout layout : kLayouts) {
    // The expected text is the same for both layouts and names neither, so the trace is what tells
    // which one failed.
    SCOPED_TRACE(layout == Layout::kLahey ? "Lahey" : "Fujitsu");
    const ToolRun run = RunTool({"list", Kinds(layout)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Columns are padded to their widest cell, here the labelled dimensions of BETA, and the last
    // column is left unpadded. A longer cell in the sample file therefore moves the spaces in the
    // other rows too.
    EXPECT_EQ(run.out,
              "#  Name  Type  Storage  Dimensions                          Long name\n"
              "1  XXCD  1C    FULL     1 length 70                         Creation Date and Time\n"
              "2  NOTE  1C    FULL     2 length 12                         Notes\n"
              "3  ICNT  2I    FULL     2*3                                 Counts\n"
              "4  MATR  2R    FULL     2*2                                 Matrix\n"
              "5  VALS  RL    FULL     3                                   Plain values\n"
              "6  BETA  RE    FULL     RHSVAR(2)*Elements(2)*Estimates(3)  Estimates\n"
              "7  SPRS  RL    SPSE     3*2                                 Sparse\n"
              "8  DBLS  DL    FULL     2                                   Doubles\n");
  }
}

TEST_F(ShowListTest, ListsAsJson) {
  HarFile file;
  // The quotes in the long name test JSON escaping. Those inside the string itself never show,
  // since a listing gives only the count and length of strings, here 1 length 20.
  file.Add1C("NOTE", {"a \"quoted\" note"}, 20, "Say \"hi\"");
  file.AddRL("VALS", {3}, {1, 2, 3}, "Plain values");
  const ToolRun run =
      RunTool({"list", "--json", dir_.Write("small.har", file.Build(Layout::kFujitsu))});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "[\n"
            "  {\"number\": 1, \"name\": \"NOTE\", \"type\": \"1C\", \"storage\": \"FULL\", "
            "\"dimensions\": \"1 length 20\", \"long_name\": \"Say \\\"hi\\\"\"},\n"
            "  {\"number\": 2, \"name\": \"VALS\", \"type\": \"RL\", \"storage\": \"FULL\", "
            "\"dimensions\": \"3\", \"long_name\": \"Plain values\"}\n"
            "]\n");
}

TEST_F(ShowListTest, ListsVersion3HeadersWithTheirOwnTypes) {
  const ToolRun run = RunTool({"list", V3()});
  EXPECT_EQ(run.status, 0);
  // The type codes stay in lower case as stored, which is how these headers differ in a listing.
  // REG(2)*3 mixes a dimension that has a set with one that has only a size.
  EXPECT_EQ(run.out,
            "#  Name  Type  Storage  Dimensions  Long name\n"
            "1  V3RE  re    FULL     REG(2)*3    version 3\n"
            "2  V3IL  il    FULL     2*3         version 3\n");
}

TEST_F(ShowListTest, ShowsEachKindAsText) {
  struct Case {
    std::string header;
    std::string text;
  };
  // The BETA values encode their own position: 100 times the estimate, plus 10 times the element,
  // plus the variable, so 212 is StandardDev, Elm1, region. A swapped index shows up at once. Text
  // output gives one table for each entry of the third dimension, with the first dimension down
  // and the second across. SPRS shows that entries not stored in a sparse array are printed as
  // zeros.
  const std::vector<Case> cases = {
      {"NOTE",
       "NOTE  1C  FULL  2 length 12  Notes\n\n"
       "alpha\n"
       "beta, gamma\n"},
      {"ICNT",
       "ICNT  2I  FULL  2*3  Counts\n\n"
       "    1   2   3\n"
       "1  11  12  13\n"
       "2  21  22  23\n"},
      {"MATR",
       "MATR  2R  FULL  2*2  Matrix\n\n"
       "     1      2\n"
       "1  0.5  -1.25\n"
       "2    3  1e+06\n"},
      {"VALS",
       "VALS  RL  FULL  3  Plain values\n\n"
       "1   0.1\n"
       "2     2\n"
       "3  -3.5\n"},
      {"BETA",
       "BETA  RE  FULL  RHSVAR(2)*Elements(2)*Estimates(3)  Estimates\n\n"
       "Estimates = Estimated\n"
       "        Elm1  Elm2\n"
       "income   111   121\n"
       "region   112   122\n"
       "\n"
       "Estimates = StandardDev\n"
       "        Elm1  Elm2\n"
       "income   211   221\n"
       "region   212   222\n"
       "\n"
       "Estimates = t_value\n"
       "        Elm1  Elm2\n"
       "income   311   321\n"
       "region   312   322\n"},
      {"SPRS",
       "SPRS  RL  SPSE  3*2  Sparse\n\n"
       "   1    2\n"
       "1  0    0\n"
       "2  0  7.5\n"
       "3  0    0\n"},
      {"DBLS",
       "DBLS  DL  FULL  2  Doubles\n\n"
       "1     1.5\n"
       "2  424242\n"},
      {"XXCD",
       "XXCD  1C  FULL  1 length 70  Creation Date and Time\n\n"
       "at 10:00:00\n"},
  };
  // The text cases read the Lahey layout while the JSON and CSV cases use the Fujitsu default, so
  // showing values is tried on both.
  const std::string path = Kinds(Layout::kLahey);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const ToolRun run = RunTool({"show", path, c.header});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.text);
  }
}

TEST_F(ShowListTest, ShowsVersion3Headers) {
  const std::string path = V3();
  ToolRun run = RunTool({"show", path, "V3RE"});
  EXPECT_EQ(run.status, 0);
  // The numbers 1 to 6 run down the columns because the first dimension varies fastest in the
  // file: north takes 1, 3, 5 and south 2, 4, 6. The second dimension has no set, so its positions
  // serve as labels.
  EXPECT_EQ(run.out,
            "V3RE  re  FULL  REG(2)*3  version 3\n\n"
            "       1  2  3\n"
            "north  1  3  5\n"
            "south  2  4  6\n");
  run = RunTool({"show", path, "v3il"});  // names are found whatever their case
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "V3IL  il  FULL  2*3  version 3\n\n"
            "    1   2   3\n"
            "1  10  30  50\n"
            "2  20  40  60\n");
}

TEST_F(ShowListTest, ShowsAsJson) {
  struct Case {
    std::string header;
    std::string json;
  };
  // JSON nests the first dimension outermost, although it varies fastest in the file. The value
  // 212 (region, Elm1, StandardDev) is thus at values[1][0][1]. A dimension without a set gives
  // null for both set and elements, while strings and integer matrices have keys of their own in
  // place of dimensions.
  const std::vector<Case> cases = {
      {"BETA",
       "{\n"
       "  \"name\": \"BETA\",\n"
       "  \"long_name\": \"Estimates\",\n"
       "  \"type\": \"RE\",\n"
       "  \"storage\": \"FULL\",\n"
       "  \"coefficient\": \"EstParam\",\n"
       "  \"dimensions\": [\n"
       "    {\"set\": \"RHSVAR\", \"size\": 2, \"elements\": [\"income\", \"region\"]},\n"
       "    {\"set\": \"Elements\", \"size\": 2, \"elements\": [\"Elm1\", \"Elm2\"]},\n"
       "    {\"set\": \"Estimates\", \"size\": 3, \"elements\": [\"Estimated\", "
       "\"StandardDev\", \"t_value\"]}\n"
       "  ],\n"
       "  \"values\": [\n"
       "    [\n"
       "      [111, 211, 311],\n"
       "      [121, 221, 321]\n"
       "    ],\n"
       "    [\n"
       "      [112, 212, 312],\n"
       "      [122, 222, 322]\n"
       "    ]\n"
       "  ]\n"
       "}\n"},
      {"VALS",
       "{\n"
       "  \"name\": \"VALS\",\n"
       "  \"long_name\": \"Plain values\",\n"
       "  \"type\": \"RL\",\n"
       "  \"storage\": \"FULL\",\n"
       "  \"coefficient\": \"\",\n"
       "  \"dimensions\": [\n"
       "    {\"set\": null, \"size\": 3, \"elements\": null}\n"
       "  ],\n"
       "  \"values\": [0.1, 2, -3.5]\n"
       "}\n"},
      {"NOTE",
       "{\n"
       "  \"name\": \"NOTE\",\n"
       "  \"long_name\": \"Notes\",\n"
       "  \"type\": \"1C\",\n"
       "  \"storage\": \"FULL\",\n"
       "  \"length\": 12,\n"
       "  \"strings\": [\n"
       "    \"alpha\",\n"
       "    \"beta, gamma\"\n"
       "  ]\n"
       "}\n"},
      {"ICNT",
       "{\n"
       "  \"name\": \"ICNT\",\n"
       "  \"long_name\": \"Counts\",\n"
       "  \"type\": \"2I\",\n"
       "  \"storage\": \"FULL\",\n"
       "  \"rows\": 2,\n"
       "  \"columns\": 3,\n"
       "  \"values\": [\n"
       "    [11, 12, 13],\n"
       "    [21, 22, 23]\n"
       "  ]\n"
       "}\n"},
  };
  const std::string path = Kinds();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const ToolRun run = RunTool({"show", "--json", path, c.header});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.json);
  }
}

TEST_F(ShowListTest, ShowsAsLongFormatCsv) {
  struct Case {
    std::string header;
    std::string csv;
  };
  // Rows follow storage order, first dimension fastest, unlike the nesting in JSON. For BETA with
  // sizes 2, 2 and 3 the steps are 1, 2 and 4, so 212 at zero-based indices 1, 0, 1 is at offset 1
  // + 0 + 4 = 5, the sixth data row. Dimensions without a set are headed dim1 and so on, and a
  // string holding a comma is quoted.
  const std::vector<Case> cases = {
      {"BETA",
       "RHSVAR,Elements,Estimates,value\n"
       "income,Elm1,Estimated,111\n"
       "region,Elm1,Estimated,112\n"
       "income,Elm2,Estimated,121\n"
       "region,Elm2,Estimated,122\n"
       "income,Elm1,StandardDev,211\n"
       "region,Elm1,StandardDev,212\n"
       "income,Elm2,StandardDev,221\n"
       "region,Elm2,StandardDev,222\n"
       "income,Elm1,t_value,311\n"
       "region,Elm1,t_value,312\n"
       "income,Elm2,t_value,321\n"
       "region,Elm2,t_value,322\n"},
      {"VALS", "dim1,value\n1,0.1\n2,2\n3,-3.5\n"},
      {"NOTE", "index,value\n1,alpha\n2,\"beta, gamma\"\n"},
      {"ICNT", "row,column,value\n1,1,11\n2,1,21\n1,2,12\n2,2,22\n1,3,13\n2,3,23\n"},
  };
  const std::string path = Kinds();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const ToolRun run = RunTool({"show", "--csv", path, c.header});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.csv);
  }
}

TEST_F(ShowListTest, ASetTwiceNamesItsCsvColumnsByPosition) {
  // A covariance matrix carries the same set on both dimensions.
  HarLabels labels;
  // One set is read for two dimensions, so a single element record with x1 and x2 labels both of
  // them.
  labels.sets_to_read = 1;
  labels.ac_dim = 2;
  labels.coef_name = "CovMat";
  labels.set_names = {"RHSVARA", "RHSVARA"};
  labels.status = "kk";
  labels.element_numbers = {0, 0};
  HarFile file;
  file.Add(HarName("COVM"))
      .Add(HarArrayDesc("RE", "FULL", "Covariance matrix", {2, 2}))
      .Add(HarLabelling(labels))
      .Add(HarStrings(1, 2, {"x1", "x2"}, 12))
      .Add(HarInts({3, 7, 2, 2, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 2}, {1, 2}}))
      .Add(HarFullSingles(1, {1, 0.5f, 0.5f, 2}));
  const ToolRun run =
      RunTool({"show", "--csv", dir_.Write("covm.har", file.Build(Layout::kFujitsu)), "COVM"});
  EXPECT_EQ(run.status, 0);
  // Using the set name would give two columns called RHSVARA, which a reader of the CSV could not
  // tell apart by name. The headings fall back to dim1 and dim2, while the element labels stay in
  // the rows.
  EXPECT_EQ(run.out, "dim1,dim2,value\nx1,x1,1\nx2,x1,0.5\nx1,x2,0.5\nx2,x2,2\n");
}

TEST_F(ShowListTest, WritesToAFileWithO) {
  const std::string out = dir_.File("vals.csv");
  const ToolRun run = RunTool({"show", "--csv", Kinds(), "VALS", "-o", out});
  EXPECT_EQ(run.status, 0);
  // With -o the output goes to the file alone, so nothing may appear on standard output.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadText(out), "dim1,value\n1,0.1\n2,2\n3,-3.5\n");
}

TEST_F(ShowListTest, ErrorsSayWhatIsWrong) {
  const std::string path = Kinds();
  ToolRun run = RunTool({"show", path, "NONE"});
  // Status 1 stands for a request that is well formed but fails on the file, status 2 for a
  // command line that is itself wrong, such as an impossible header name or two output formats at
  // once. Scripts can rely on the difference.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "har: " + path + " has no header \"NONE\"\n");

  // A longer name would otherwise find the header of its first four letters.
  run = RunTool({"show", path, "VALSX"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "har: \"VALSX\" is no header name: names have 1 to 4 characters\n");

  run = RunTool({"show", "--json", "--csv", path, "VALS"});
  EXPECT_EQ(run.status, 2);

  const std::string missing = dir_.File("missing.har");
  run = RunTool({"list", missing});
  EXPECT_EQ(run.status, 1);
  // Finding the prefix at position 0 means the message starts with it. Only the prefix and the
  // path are checked, leaving the wording of the reason free.
  EXPECT_EQ(run.err.rfind("har: ", 0), 0u);
  EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;

  // -o to a place that cannot be written leaves nothing behind.
  run = RunTool({"list", path, "-o", dir_.File("no/such/dir/list.txt")});
  EXPECT_EQ(run.status, 1);
  // Checking the topmost missing directory also proves that no parent directories were created on
  // the way.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("no")));
}

TEST_F(ShowListTest, AnArrayTooLargeToHoldIsListedWithItsSizes) {
  // Seven sizes of 2^31 - 1 multiply far beyond 64 bits: the header is
  // skipped as too large, and listed from its description alone.
  const int32_t big = 2147483647;
  HarFile file;
  // Sparse storage lets the header claim these sizes while holding no values, so the test file
  // stays tiny.
  file.Add(HarName("HUGE"))
      .Add(HarArrayDesc("RL", "SPSE", "too large", {big, big, big, big, big, big, big}))
      .Add(HarInts({0, 4, 4}))
      .Add(HarSparseSingles(1, 0, {}, {}));
  file.AddRL("NEXT", {1}, {1});
  const ToolRun run = RunTool({"list", dir_.Write("huge.har", file.Build(Layout::kFujitsu))});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string sizes = "2147483647*2147483647*2147483647*2147483647*2147483647*2147483647*"
                            "2147483647";
  // The match starts at the name and ends at the sizes, but its spaces still depend on the widths
  // of the Type and Storage columns.
  EXPECT_NE(run.out.find("HUGE  RL    SPSE     " + sizes), std::string::npos) << run.out;
}

TEST_F(ShowListTest, BytesFromTheFileReachTheTerminalEscaped) {
  // A name that would clear the screen, a long name that would set the
  // terminal's title, strings with a NUL byte and bytes outside UTF-8.
  HarFile file;
  // Escape, bracket, 2 and J are exactly four bytes and so fill a header name.
  file.AddRL(std::string("\x1b[2J", 4), {1}, {1}, "\x1b]0;title\x07 values");
  // The explicit length 3 is needed because a string built from the literal alone would stop at
  // the NUL and hold just "a". The byte E9 at the end of the other string opens a UTF-8 sequence
  // that is never completed.
  file.Add1C("STRS", {std::string("a\0b", 3), "caf\xE9"}, 8, "strings");
  const std::string path = dir_.Write("escapes.har", file.Build(Layout::kFujitsu));
  // Names and long names keep printable characters only, as the reader
  // reads them.
  ToolRun run = RunTool({"list", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  run = RunTool({"show", path, "STRS"});
  EXPECT_EQ(run.status, 0) << run.err;
  // A NUL is written as \0 and another unprintable byte as \x with two upper-case hex digits.
  // String contents keep such bytes in escaped form, whereas names lose them on reading.
  EXPECT_EQ(run.out, "STRS  1C  FULL  2 length 8  strings\n\na\\0b\ncaf\\xE9\n");

  // A type code from the file, in a message.
  HarFile bad_type;
  bad_type.Add(HarName("BADT")).Add(HarDesc("R\x1b", "FULL", "", {2, 1, 1}));
  run = RunTool({"check", dir_.Write("type.har", bad_type.Build(Layout::kFujitsu))});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Unrecognized Data Type R\\x1B"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

TEST(HarViewTest, StridesOfAnArrayTooLargeToHoldSaturate) {
  THeadRecz head;
  head.HeadType = "RE";
  head.NDim = 7;
  // Dims is filled from index 1 to 7, matching NDim, so a loop starting at 0 would set the wrong
  // entries.
  for (int s = 1; s <= 7; ++s) head.Dims[s] = 2147483647;
  const std::vector<hartool::DimView> dims = hartool::RealDims(head);
  // This must stop the test on failure, since dims[6] is indexed below.
  ASSERT_EQ(dims.size(), 7u);
  for (size_t k = 1; k < dims.size(); ++k) {
    // Equal neighbours are allowed because saturated strides share one value. Starting from a
    // stride of 1, the next are 2^31 - 1 and about 2^62, which still fit in 64 bits; the fourth
    // would be about 2^93 and is held at the maximum. Plain signed multiplication would overflow
    // there, which is undefined in C++.
    EXPECT_GE(dims[k].stride, dims[k - 1].stride) << "dimension " << k + 1;
  }
  EXPECT_EQ(dims[6].stride, std::numeric_limits<int64_t>::max());
  std::string msg;
  // Saturated strides only keep the sizes listable; the shape check must still refuse such an
  // array.
  EXPECT_FALSE(hartool::CheckHeaderShape(head, msg));
}

}  // namespace
}  // namespace olsfit::test
