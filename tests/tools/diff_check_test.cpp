// har diff and har check on files built byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/record_builder.h"
#include "testing/scoped_settings.h"
#include "tools/har_fixtures.h"
#include "tools/tool_run.h"

namespace olsfit::test {
namespace {

// A small file: NOTE (1C), LABL (RE, REG(north, south) × 2 values), VALS
// (RL), and whatever the variation changes.
struct Variation {
  std::vector<std::string> note = {"alpha", "beta"};
  // Must stay at two names, because SmallFile writes the dimension as 2 whatever this holds.
  std::vector<std::string> regions = {"north", "south"};
  std::string set = "REG";
  // Four values for the fixed 2 x 2 shape of LABL, the first dimension running fastest.
  std::vector<float> labelled = {1, 2, 3, 4};
  // May have any length: SmallFile takes the dimension of VALS from it, so a fourth value changes
  // the shape as well.
  std::vector<float> vals = {1, 2, 3};
  bool with_note = true;
  bool with_extra = false;
  // Stored in the XXCD header, which a plain diff passes over and diff --all compares.
  std::string creation = "at 10:00:00";
  std::string long_name = "Plain values";
};

// Builds the file with its headers in a fixed order, which the expected diff lines follow. Without
// the extra header VALS comes last, and the test that cuts bytes off the end relies on that.
HarFile SmallFile(const Variation& v) {
  HarFile file;
  file.Add1C("XXCD", {v.creation}, 70, "Creation Date and Time");
  if (v.with_note) file.Add1C("NOTE", v.note, 12, "Notes");
  HarLabels labels;
  // One set of element names is read for two dimensions, so only the first has names. This is why
  // diff writes LABL(south,2): a name for the first dimension, a number for the second.
  labels.sets_to_read = 1;
  labels.ac_dim = 2;
  labels.coef_name = "Lab";
  labels.set_names = {v.set, "Unk2"};
  labels.status = "ku";
  labels.element_numbers = {0, 0};
  // The records after the element names carry a falling counter: 3 on the dimensions, 2 on the
  // range and 1 on the values. A reader checks it, so a record added here means renumbering those
  // before it.
  file.Add(HarName("LABL"))
      .Add(HarArrayDesc("RE", "FULL", "Labelled", {2, 2}))
      .Add(HarLabelling(labels))
      .Add(HarStrings(1, 2, v.regions, 12))
      .Add(HarInts({3, 7, 2, 2, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 2}, {1, 2}}))
      .Add(HarFullSingles(1, v.labelled));
  file.AddRL("VALS", {static_cast<int32_t>(v.vals.size())}, v.vals, v.long_name);
  if (v.with_extra) file.AddRL("XTRA", {1}, {9}, "Extra");
  return file;
}

// GoogleTest makes a new fixture object for each test, so each test has its own scratch directory
// and file names can be used again.
class DiffCheckTest : public ::testing::Test {
 protected:
  // Returns the path of the written file. Writing to a name a second time replaces the earlier
  // file, which the loops below make use of.
  std::string Write(const std::string& name, const Variation& v, Layout layout = Layout::kFujitsu) {
    return dir_.Write(name, SmallFile(v).Build(layout));
  }
  ScratchDir dir_;
};

TEST_F(DiffCheckTest, EqualFilesGiveNoOutputAndStatusZero) {
  Variation b;
  b.creation = "at 11:30:00";  // made at another time: not a difference of data
  // The two files also differ in record layout, Lahey against Fujitsu. That is a matter of
  // storage, so diff must stay silent about it too.
  const std::string pa = Write("a.har", Variation{}, Layout::kLahey);
  const std::string pb = Write("b.har", b);
  ToolRun run = RunTool({"diff", pa, pb});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  // With --all the creation header counts, so the same pair now gives one difference and status 1.
  run = RunTool({"diff", "--all", pa, pb});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "A: " + pa + "\nB: " + pb +
                         "\nXXCD(1): A \"at 10:00:00\", B \"at 11:30:00\"\n1 difference\n");
}

TEST_F(DiffCheckTest, FindsChangedValuesLabelsAndMissingHeaders) {
  Variation b;
  b.vals = {1, 2.5f, 3};
  b.regions = {"north", "west"};
  b.labelled = {1, 2, 3, 4.5f};
  b.with_note = false;
  b.with_extra = true;
  const std::string pa = Write("a.har", Variation{});
  const std::string pb = Write("b.har", b);
  const std::string legend = "A: " + pa + "\nB: " + pb + "\n";
  ToolRun run = RunTool({"diff", pa, pb});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "");
  // Lines follow the header order of A, and headers found only in B come last. Within LABL the
  // changed element name is reported before the changed value, and that value is addressed by A's
  // name, south.
  EXPECT_EQ(run.out, legend +
                         "only in A: NOTE\n"
                         "LABL: element 2 of dimension 1 A south, B west\n"
                         "LABL(south,2): A 4, B 4.5\n"
                         "VALS(2): A 2, B 2.5\n"
                         "only in B: XTRA\n"
                         "5 differences\n");

  // Within a relative tolerance of 20% the values agree; the rest stays.
  run = RunTool({"diff", "--rel", "0.2", pa, pb});
  // 4 against 4.5 is well within 20%. 2 against 2.5 is the border case: the gap of 0.5 is 25% of 2
  // but exactly 20% of 2.5, so a tolerance taken of the smaller value would still report it. Names
  // and missing headers have no tolerance.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, legend +
                         "only in A: NOTE\n"
                         "LABL: element 2 of dimension 1 A south, B west\n"
                         "only in B: XTRA\n"
                         "3 differences\n");
}

TEST_F(DiffCheckTest, ComparesTypesShapesSetsStringsAndLongNames) {
  struct Case {
    std::string name;
    Variation b;
    std::string lines;
  };
  // Each b starts as the default Variation, equal to A, and one field is then changed. The closing
  // count of 1 shows that the change sets off no further lines.
  std::vector<Case> cases(5);
  cases[0].name = "set name";
  cases[0].b.set = "REGION";
  cases[0].lines = "LABL: set of dimension 1 A REG, B REGION\n";
  cases[1].name = "shape";
  cases[1].b.vals = {1, 2, 3, 4};
  // Once the dimensions differ, the values are not compared: the fourth value gets no line of its
  // own.
  cases[1].lines = "VALS: dimensions A 3, B 4\n";
  cases[2].name = "string";
  cases[2].b.note = {"alpha", "gamma"};
  cases[2].lines = "NOTE(2): A \"beta\", B \"gamma\"\n";
  cases[3].name = "string count";
  cases[3].b.note = {"alpha"};
  // Likewise, a differing string count is the whole report, and the string missing from B is not
  // listed.
  cases[3].lines = "NOTE: strings A 2, B 1\n";
  cases[4].name = "long name";
  cases[4].b.long_name = "Other values";
  cases[4].lines = "VALS: long name A \"Plain values\", B \"Other values\"\n";
  const std::string pa = Write("a.har", Variation{});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pb = Write("b.har", c.b);
    const ToolRun run = RunTool({"diff", pa, pb});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "A: " + pa + "\nB: " + pb + "\n" + c.lines + "1 difference\n");
  }

  // A header of another kind under the same name.
  HarFile other;
  // Everything but LABL repeats the defaults of SmallFile, so the type is what differs. LABL is
  // also 1 x 1 here instead of 2 x 2, but a type mismatch ends the comparison of that header
  // before its shape is looked at.
  other.Add1C("XXCD", {"at 10:00:00"}, 70, "Creation Date and Time");
  other.Add1C("NOTE", {"alpha", "beta"}, 12, "Notes");
  other.Add(HarName("LABL"))
      .Add(HarDesc("2I", "FULL", "Labelled", {2, 1, 1}))
      .Add(HarMatrixInts(1, 1, 1, 1, 1, 1, 1, {7}));
  other.AddRL("VALS", {3}, {1, 2, 3}, "Plain values");
  const std::string pb = dir_.Write("other.har", other.Build(Layout::kFujitsu));
  const ToolRun run = RunTool({"diff", pa, pb});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "A: " + pa + "\nB: " + pb + "\nLABL: type A RE, B 2I\n1 difference\n");
}

// Status 2 means that no comparison took place, while 1 means that differences were found. A
// caller can therefore tell a failed run from an unequal pair.
TEST_F(DiffCheckTest, AnUnreadableFileIsStatusTwo) {
  const std::string pa = Write("a.har", Variation{});
  const std::string missing = dir_.File("missing.har");
  ToolRun run = RunTool({"diff", pa, missing});
  EXPECT_EQ(run.status, 2);
  // Not even the two legend lines are printed when a file cannot be opened.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "har: No such file:" + missing +
                         ": No such file or directory [IsWhichLaheyFile] [OpenLaheyFile]\n");
  // Wrong command lines share status 2: first a missing second file, then a negative tolerance.
  run = RunTool({"diff", pa});
  EXPECT_EQ(run.status, 2);
  run = RunTool({"diff", "--rel", "-1", pa, pa});
  EXPECT_EQ(run.status, 2);
}

TEST_F(DiffCheckTest, CheckReportsLayoutVersion3AndBadValues) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::string report;  // after the "File: " line
  };
  // The NaN in DBLS is counted as a bad-value mark but is not a problem, so the status stays 0.
  // The reserved header among the eight is XXCD.
  const std::vector<Case> cases = {
      {"kinds, Lahey", KindsFile().Build(Layout::kLahey),
       "Layout: Lahey\n"
       "Headers read: 8 (1 reserved)\n"
       "Version-3 headers: none\n"
       "Bad-value marks: 1 non-finite value read as 424242 (DBLS 1)\n"
       "Headers skipped: none\n"
       "Header names: legal and distinct\n"
       "Result: no problems found\n"},
      {"version 3, Fujitsu", Version3File().Build(Layout::kFujitsu),
       "Layout: Fujitsu\n"
       "Headers read: 2 (0 reserved)\n"
       "Version-3 headers: 2 (V3RE, V3IL)\n"
       "Bad-value marks: none\n"
       "Headers skipped: none\n"
       "Header names: legal and distinct\n"
       "Result: no problems found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write("check.har", c.bytes);
    const ToolRun run = RunTool({"check", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "File: " + path + "\n" + c.report);
  }
}

TEST_F(DiffCheckTest, CheckFailsWithTheLibrarysMessage) {
  // The last value record cut short.
  Bytes bytes = SmallFile(Variation{}).Build(Layout::kFujitsu);
  // Six bytes fewer leave the last record of VALS incomplete. The headers before it, XXCD, NOTE
  // and LABL, still read, hence the 3 in the report.
  bytes.resize(bytes.size() - 6);
  std::string path = dir_.Write("cut.har", bytes);
  ToolRun run = RunTool({"check", path});
  EXPECT_EQ(run.status, 1);
  // After a failed read the report has no line about header names, and the reason goes to the
  // error stream instead.
  EXPECT_EQ(run.out, "File: " + path +
                         "\n"
                         "Layout: Fujitsu\n"
                         "Headers read: 3 (1 reserved), then a failure\n"
                         "Version-3 headers: none\n"
                         "Bad-value marks: none\n"
                         "Headers skipped: none\n"
                         "Result: problems found\n");
  EXPECT_EQ(run.err,
            "har: Unexpected end-of-file [FileRead] [GetLaheyRecA] [GetRecBuf] [GetRLData] "
            "[ReadHeaderData:VALS]\n");

  // Two headers of one name: readable, but the library would not write the
  // file back.
  HarFile twice;
  // Both headers read without trouble; only the check of the names fails. The positions in the
  // message count from 1.
  twice.AddRL("VALS", {1}, {1}).AddRL("VALS", {1}, {2});
  path = dir_.Write("twice.har", twice.Build(Layout::kFujitsu));
  run = RunTool({"check", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Header names: a problem\nResult: problems found\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "har: Header \"VALS\" appears twice, at positions 1 and 2\n");
}

TEST_F(DiffCheckTest, CheckFindsACounterThatEndsAHeaderEarly) {
  // VALS's data in two blocks, the first counted as the last: the second
  // block would be passed over and its values read as zeros.
  HarFile file;
  // The counters run 5, 4, 1, 2, 1 where 5, 4, 3, 2, 1 is right. The 1 on the first data record
  // claims that nothing follows, so check must stop there.
  file.Add(HarName("VALS"))
      .Add(HarArrayDesc("RL", "FULL", "two blocks", {2, 2}))
      .Add(HarInts({5, 7, 2, 2, 1, 1, 1, 1, 1}))
      .Add(HarRange(4, {{1, 2}, {1, 1}}))
      .Add(HarFullSingles(1, {1, 2}))
      .Add(HarRange(2, {{1, 2}, {2, 2}}))
      .Add(HarFullSingles(1, {3, 4}));
  // A sound header after the damaged one; the count of 0 headers read shows that check stops at
  // the first failure and does not go on to this one.
  file.AddRL("NEXT", {1}, {9});
  const std::string path = dir_.Write("early.har", file.Build(Layout::kFujitsu));
  const ToolRun run = RunTool({"check", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Headers read: 0 (0 reserved), then a failure\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.err,
            "har: header VALS, FULL data: records-remaining counter 1 where 3 was due (the "
            "counters fall by one from record to record) [GetRLData] [ReadHeaderData:VALS]\n");
}

TEST_F(DiffCheckTest, CheckCountsEveryArrayTheFileDoesNotFillAgainstOneBound) {
  // check reads one header at a time and keeps none; the bound is on the
  // whole read all the same, or a file of many such arrays would cost
  // their sum in work.
  const ScopedSettings settings("MaxSparseElements=1000\n");
  HarFile file;
  // Each array is 20 x 20 and stores no element, yet counts as 400. Two take 800 of the 1000
  // allowed, and the third would bring the sum to 1200, so it is refused although it would fit by
  // itself.
  for (const char* name : {"ONE", "TWO", "THRE"}) {
    file.Add(HarName(name))
        .Add(HarArrayDesc("RL", "SPSE", "sparse", {20, 20}))
        .Add(HarInts({0, 4, 4}))
        .Add(HarSparseSingles(1, 0, {}, {}));
  }
  const ToolRun run = RunTool({"check", dir_.Write("three.har", file.Build(Layout::kFujitsu))});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Headers read: 2 (0 reserved), then a failure"), std::string::npos)
      << run.out;
  EXPECT_NE(run.err.find("may hold 1000 elements in all (800 taken already)"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace olsfit::test
