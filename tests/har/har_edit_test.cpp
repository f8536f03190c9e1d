/*
 * Checks the editing side of a HAR data set held in memory: headers are created, added, completed,
 * ordered and name-checked without any file being read or written. A header starts as a null
 * pointer, is filled by a create function and then moves into THarData, whose list counts from 1
 * up to NHeaders. The reserved headers live in members of their own, outside that count. Failures
 * come back as false plus a message ending in bracketed function names, innermost first, and the
 * tests compare those messages whole.
 */
#include "har/har_edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/memory_status.h"
#include "testing/har_files.h"

namespace olsfit {
namespace {

// Appends a 1 × 1 "2I" header under the given name.
void AddNamed(THarData& data, const std::string& name) {
  // A new null pointer for each call, because Create2I refuses one that already holds a header.
  // AddHeaderNil then moves the header into the list.
  PHeadRec head;
  std::string msg;
  // A failing ASSERT leaves only this helper, not the test that called it, so a later comparison
  // of names may fail as well.
  ASSERT_TRUE(Create2I(head, name, "test header", 1, 1, msg)) << msg;
  ASSERT_TRUE(AddHeaderNil(&data, head, msg)) << msg;
}

// Walks slots 1 to NHeaders and shows an empty slot as "nil", so a test can pin down where a hole
// sits as well as the order of the names.
std::vector<std::string> Names(const THarData& data) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= data.NHeaders; ++i) {
    names.push_back(data.Headers[i] ? data.Headers[i]->Name : "nil");
  }
  return names;
}

// ---------------------------------------------------------------------------
// History lines.

TEST(History, LinesSplitAfterTheLastBreakWithinSixty) {
  const std::string a45 = std::string(44, 'a') + " ";  // blank at 45
  // Together with a45 this makes 80 characters. The blank at 45 is the last break within 60, so
  // the cut falls right after it and the blank stays on the first piece.
  const std::string b35(35, 'b');
  const std::string c60(60, 'c');
  const std::string d17 = std::string(16, 'd') + ",";   // comma at 77
  // The line c60 + d17 + e53 has 130 characters. Its first 60 hold no break, so they are cut hard.
  // The rest, indented by three, has 73 characters with the comma at 20, which gives a piece of 20
  // and a last one of 3 + 53 = 56.
  const std::string e53(53, 'e');
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> pieces;
  };
  // A continuation starts with three blanks, which count towards its 60 characters. A backslash is
  // a break like a blank or comma and stays at the end of its piece. Blanks, tabs and line ends
  // around the line are removed first, so a line of blanks alone adds no string at all.
  const Case cases[] = {
      {"60 characters", std::string(60, 'x'), {std::string(60, 'x')}},
      {"61 characters", std::string(61, 'x'), {std::string(60, 'x'), "   x"}},
      {"80, blank at 45", a45 + b35, {a45, "   " + b35}},
      {"130, comma at 77", c60 + d17 + e53, {c60, "   " + d17, "   " + e53}},
      {"backslash", std::string(50, 'p') + "\\" + std::string(20, 'q'),
       {std::string(50, 'p') + "\\", "   " + std::string(20, 'q')}},
      {"trimmed first", "  \t" + std::string(5, 'z') + " \r\n", {"zzzzz"}},
      {"empty", "", {}},
      {"all blank", "    \t ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THarData data;
    std::string msg;
    // AddHistLine appends to a history header that must already exist with its string list;
    // AddHistoryLines, used further down, creates the header itself.
    ASSERT_TRUE(CreateHistoryHeader(&data, msg));
    ASSERT_TRUE(AddHistLine(data.HistoryHead.get(), c.line, msg)) << msg;
    EXPECT_EQ(test::StringsOf(data.HistoryHead->StringRec), c.pieces);
    // NStrings is a separate count beside the list, so it has to grow by the number of pieces and
    // not by one for each line added.
    EXPECT_EQ(data.HistoryHead->NStrings, static_cast<int32_t>(c.pieces.size()));
  }
}

TEST(History, SplittingAlwaysEnds) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<std::string> pieces;
  };
  // 57 is what a continuation has room for after its indent, 60 - 3. A line of 200 therefore
  // splits into 60 + 57 + 57 + 26.
  const std::string x57(57, 'x');
  const Case cases[] = {
      // Each continuation's only breaks are its three leading blanks.
      {"no break at all", std::string(200, 'x'),
       {std::string(60, 'x'), "   " + x57, "   " + x57, "   " + std::string(26, 'x')}},
      // A break among the first three characters would leave a remainder as
      // long as the line.
      {"early comma only", "ab," + std::string(100, 'y'),
       {"ab," + std::string(57, 'y'), "   " + std::string(43, 'y')}},
  };
  // Cutting "ab," off the 103-character line would leave 100 characters, and the indent of three
  // would make that 103 again, so the loop would never get shorter. The comma is passed over and
  // the cut falls at 60, leaving 43 characters.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THarData data;
    std::string msg;
    ASSERT_TRUE(AddHistoryLines(&data, {c.line}, msg)) << msg;
    EXPECT_EQ(test::StringsOf(data.HistoryHead->StringRec), c.pieces);
  }
}

TEST(History, AddHistoryLinesInOrderAndFailures) {
  THarData data;
  std::string msg;
  ASSERT_TRUE(AddHistoryLines(&data, {"This file was created by the command:",
                                      "Olsfit in.har out.har"}, msg));
  EXPECT_EQ(test::StringsOf(data.HistoryHead->StringRec),
            (std::vector<std::string>{"This file was created by the command:",
                                      "Olsfit in.har out.har"}));
  EXPECT_EQ(data.HistoryHead->Name, "XXHS");
  EXPECT_EQ(data.HistoryHead->LongName, "File History");
  // The declared string width equals the width at which lines are split, so no piece can be longer
  // than the header says.
  EXPECT_EQ(data.HistoryHead->LenString, 60);

  EXPECT_FALSE(AddHistLine(nullptr, "x", msg));
  EXPECT_EQ(msg, "UnExpected nil header [AddHistLine]");
  // A default-constructed header has no string list, which is reported apart from a missing
  // header.
  THeadRecz bare;
  EXPECT_FALSE(AddHistLine(&bare, "x", msg));
  EXPECT_EQ(msg, "StringRec=nil [AddHistLine]");
  EXPECT_FALSE(AddHistoryLines(nullptr, {"x"}, msg));
  // The null pointer is noticed in CreateHistoryHeader and AddHistoryLines adds its own tag
  // behind, so the tags read from the inside out.
  EXPECT_EQ(msg, "Unexpected Nil Pointer [CreateHistoryHeader] [AddHistoryLines]");
}

// ---------------------------------------------------------------------------
// Reserved headers.

TEST(ReservedHeaders, CompleteHarFileCreatesThePlaceholders) {
  THarData data;
  std::string msg;
  // The false argument turns sorting off; creating the missing reserved headers does not depend on
  // it.
  ASSERT_TRUE(CompleteHarFile(&data, false, msg)) << msg;
  ASSERT_TRUE(data.HistoryHead && data.CreationDateHead && data.CreatingProgHead &&
              data.CompilerHead);
  EXPECT_EQ(data.HistoryHead->NStrings, 0);
  EXPECT_EQ(data.HistoryHead->LenString, 60);
  EXPECT_EQ(data.HistoryHead->HeadType, "1C");
  // The header text is "at " followed by the time, here the placeholder "unknown time".
  EXPECT_EQ(test::StringsOf(data.CreationDateHead->StringRec),
            std::vector<std::string>{"at unknown time"});
  EXPECT_EQ(data.CreationDateHead->Name, "XXCD");
  EXPECT_EQ(data.CreationDateHead->LongName, "Creation Date and Time");
  EXPECT_EQ(data.CreationDateHead->LenString, 70);
  EXPECT_EQ(test::StringsOf(data.CreatingProgHead->StringRec),
            (std::vector<std::string>{"unknown", "unknown"}));
  EXPECT_EQ(test::StringsOf(data.CompilerHead->StringRec), std::vector<std::string>{"unknown"});
  // The reserved headers just created are not entries of the numbered list, so the count stays 0.
  EXPECT_EQ(data.NHeaders, 0);

  // Idempotent: headers already there are kept.
  const THeadRecz* history = data.HistoryHead.get();
  // Addresses are compared rather than contents: a header rebuilt with the same text would lose
  // what a caller had put in it, and only the pointer shows that.
  const THeadRecz* date = data.CreationDateHead.get();
  ASSERT_TRUE(CompleteHarFile(&data, true, msg));
  EXPECT_EQ(data.HistoryHead.get(), history);
  EXPECT_EQ(data.CreationDateHead.get(), date);

  EXPECT_FALSE(CompleteHarFile(nullptr, false, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [CompleteHarFile]");
}

TEST(ReservedHeaders, CreatingProgramAndToolchain) {
  THarData data;
  std::string msg;
  ASSERT_TRUE(SetCreatingProgHeader(&data, "Olsfit", msg));
  // One call fills two headers. The program name and the library's own identification go into
  // CreatingProgHead, and the toolchain word goes into CompilerHead.
  EXPECT_EQ(test::StringsOf(data.CreatingProgHead->StringRec),
            (std::vector<std::string>{"Olsfit", "HARFILE 11/Jan/2016"}));
  EXPECT_EQ(data.CreatingProgHead->Name, "XXCR");
  EXPECT_EQ(data.CreatingProgHead->LongName, "Creating Program");
  EXPECT_EQ(data.CreatingProgHead->NStrings, 2);
  EXPECT_EQ(data.CreatingProgHead->LenString, 70);
  EXPECT_EQ(test::StringsOf(data.CompilerHead->StringRec),
            std::vector<std::string>{std::string(ToolchainWord())});
  EXPECT_EQ(data.CompilerHead->LongName, "compiler used to make EXE which created this file");
  EXPECT_EQ(data.CompilerHead->LenString, 6);
  // The compiler header declares a width of 6, so a longer toolchain word would not fit the width
  // that is stored with it.
  EXPECT_LE(ToolchainWord().size(), 6u);

  // "Unknown" is not the placeholder: the comparison is exact.
  ASSERT_TRUE(SetCreatingProgHeader(&data, "Unknown", msg));
  EXPECT_EQ(test::StringsOf(data.CreatingProgHead->StringRec),
            (std::vector<std::string>{"Unknown", "HARFILE 11/Jan/2016"}));
  // The exact lower-case word selects the placeholders for both headers, so the toolchain word set
  // by the calls before is replaced by "unknown" too.
  ASSERT_TRUE(SetCreatingProgHeader(&data, "unknown", msg));
  EXPECT_EQ(test::StringsOf(data.CreatingProgHead->StringRec),
            (std::vector<std::string>{"unknown", "unknown"}));
  EXPECT_EQ(test::StringsOf(data.CompilerHead->StringRec), std::vector<std::string>{"unknown"});

  ASSERT_TRUE(SetCreationDateHeader(&data, "10:11:12", msg));
  EXPECT_EQ(test::StringsOf(data.CreationDateHead->StringRec),
            std::vector<std::string>{"at 10:11:12"});
  EXPECT_FALSE(SetCreationDateHeader(nullptr, "x", msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [SetCreationDateHeader]");
  EXPECT_FALSE(SetCreatingProgHeader(nullptr, "x", msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [SetCreatingProgHeader]");
}

// ---------------------------------------------------------------------------
// Creating headers.

TEST(CreateHeaders, Create1CTakesTheListAndReplaces) {
  std::string msg;
  PStrVec list;
  ASSERT_TRUE(AllocPStrVec(list, 2, msg));
  (*list)[1] = "Vr = Residual variance";
  (*list)[2] = "R2 = R-squared";
  PHeadRec head;
  // The name is cut to four characters and upper-cased, "sumdx" to "SUMD". The long name loses its
  // outer blanks and its tab becomes a blank.
  ASSERT_TRUE(Create1C(head, "sumdx", "  Description\tof values ", list, 2, 80, msg));
  // The list was moved into the header, so the caller's pointer is null and a new list has to be
  // allocated before the next call.
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(head->Name, "SUMD");
  EXPECT_EQ(head->LongName, "Description of values");
  EXPECT_EQ(head->HeadType, "1C");
  EXPECT_EQ(head->StorageMethod, "FULL");
  EXPECT_EQ(head->DimDesc, "2 length 80");
  EXPECT_EQ(test::StringsOf(head->StringRec),
            (std::vector<std::string>{"Vr = Residual variance", "R2 = R-squared"}));

  ASSERT_TRUE(AllocPStrVec(list, 1, msg));
  // head still holds the first header here. Create1C replaces it, whereas Create2I refuses a
  // pointer that is not null. "NEW" is padded to four characters.
  ASSERT_TRUE(Create1C(head, "NEW", "Other", list, 1, 10, msg));
  EXPECT_EQ(head->Name, "NEW ");
  EXPECT_EQ(head->NStrings, 1);
}

TEST(CreateHeaders, Create2I) {
  std::string msg;
  PHeadRec head;
  ASSERT_TRUE(Create2I(head, "NCOL", "Number of columns in BETA matrix", 1, 1, msg));
  EXPECT_EQ(head->HeadType, "2I");
  ASSERT_NE(head->IntData, nullptr);
  EXPECT_EQ(head->IntData->At(0, 0), 0);
  // SetIntData counts rows and columns from 1 while At counts from 0, so (1, 1) here and At(0, 0)
  // below are the same element.
  ASSERT_TRUE(SetIntData(head.get(), 1, 1, 4, msg));
  EXPECT_EQ(head->IntData->At(0, 0), 4);
  EXPECT_FALSE(Create2I(head, "NCOL", "x", 1, 1, msg));
  EXPECT_EQ(msg, "Expected Nil Pointer [Create2I]");
}

TEST(CreateHeaders, CreateUnLabelledREChecks) {
  struct Case {
    const char* name;
    int32_t ndim;
    TDims7 dims;
    std::string msg;  // empty: created
  };
  // The sizes in use stand at the end of the seven: with two dimensions the last two are free and
  // the first five must be 1. A scalar has no dimension in use, so all seven must be 1 and it
  // holds one value.
  const Case cases[] = {
      {"two dimensions", 2, TDims7{{1, 1, 1, 1, 1, 3, 10}}, ""},
      {"unused slot not 1", 2, TDims7{{1, 1, 1, 1, 2, 3, 10}},
       "unused dims should=1 at header \"pred\" [CreateUnLabelledRE]"},
      {"scalar", 0, TDims7{{1, 1, 1, 1, 1, 1, 1}}, ""},
      {"scalar with a size", 0, TDims7{{1, 1, 1, 1, 1, 1, 2}},
       "unused dims should=1 at header \"pred\" [CreateUnLabelledRE]"},
      {"negative", -1, TDims7{{1, 1, 1, 1, 1, 1, 1}},
       "NDim<0 at header \"pred\" [CreateUnLabelledRE]"},
      {"eight", 8, TDims7{{1, 1, 1, 1, 1, 1, 1}}, "NDim>7 at header \"pred\" [CreateUnLabelledRE]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PHeadRec head;
    std::string msg;
    const bool ok = CreateUnLabelledRE(head, "pred", "Observed values", c.ndim, c.dims, true, msg);
    EXPECT_EQ(ok, c.msg.empty());
    EXPECT_EQ(msg, c.msg);
    // A refused call must leave the pointer null, so a caller can correct the arguments and try
    // again with the same variable.
    EXPECT_EQ(head != nullptr, ok);
    if (ok) {
      EXPECT_EQ(head->HeadType, "RE");
      EXPECT_EQ(head->NDim, c.ndim);
      EXPECT_EQ(head->Dims, c.dims);
      EXPECT_EQ(head->REDetails.AcDim, c.ndim);
      // Status 'u' is set even for the scalar case, where no dimension is in use.
      EXPECT_EQ(head->REDetails.RDelst[1], 'u');
      EXPECT_TRUE(head->HeadMat.HasRoot());
      // The number of values follows from the seven sizes: 3 × 10 gives 30, and seven ones give 1.
      EXPECT_EQ(static_cast<int64_t>(head->HeadMat.Values().size()), Arr7ElementCount(c.dims));
    }
  }
  PHeadRec head;
  std::string msg;
  // With the flag false the header is described but gets no storage for its values, so HasRoot
  // stays false.
  ASSERT_TRUE(CreateUnLabelledRE(head, "CNST", "x", 1, MakeDims7({3}), false, msg));
  EXPECT_FALSE(head->HeadMat.HasRoot());
  EXPECT_FALSE(CreateUnLabelledRE(head, "CNST", "x", 1, MakeDims7({3}), false, msg));
  EXPECT_EQ(msg, "Expected Nil Pointer at header \"CNST\" [CreateUnLabelledRE]");
}

TEST(CreateHeaders, CreateUnLabelledREPassesTheMemoryReportOn) {
  // The figures replace the machine's memory state for this scope: 1024 KB available, shown as 1
  // MB, and nothing in use. The text of the report is then the same on any machine.
  ScopedMemFigures figures(1024, 0);
  PHeadRec head;
  std::string msg;
  // 300000 × 20 values of 4 bytes are 24,000,000 bytes, or 22.9 MB, which the report cuts down to
  // 22.
  EXPECT_FALSE(CreateUnLabelledRE(head, "PRED", "x", 2, MakeDims7({300000, 20}), true, msg));
  EXPECT_EQ(msg,
            "Not enough memory for Real array size (300000*20*1*1*1*1*1) \r\n"
            "Required: 22 MB, [Reals:22MB, Pointers:0MB, Heap overhead:0MB]\r\n"
            "Available: 1 MB.   Already used: 0 MB. \r\n"
            " [AllocArr7UK (Real)] [AllocMat7UK (Real)] at header \"PRED\" [CreateUnLabelledRE]");
  EXPECT_EQ(head, nullptr);
}

TEST(CreateHeaders, LabelledHeaderIsCompletedWhenAdded) {
  THarData data;
  std::string msg;
  PHeadRec head;
  ASSERT_TRUE(CreateUnLabelledRE(head, "PRED", "", 2, MakeDims7({2, 3}), true, msg));
  PStrVec obs;
  ASSERT_TRUE(AllocPStrVec(obs, 2, msg));
  (*obs)[1] = "Obs1";
  (*obs)[2] = "Obs2";
  // A dimension given a list of names gets status 'k' and one given a null list keeps 'u'. The
  // list is shared with the header, so obs remains usable for the comparison below.
  LabelDimension(*head, 1, "OBS", obs);
  LabelDimension(*head, 2, "ValuesWithALongName", nullptr);
  SetCoefName(*head, "ObsPredResAndMore");
  // Element (2, 3) is the last of the 2 × 3 array, which is why it is looked up at index 5 after
  // the header has been added.
  head->HeadMat.Elem(2, 3) = 5.0f;
  ASSERT_TRUE(AddHeaderNil(&data, head, msg));
  EXPECT_EQ(head, nullptr);
  // Taken only after the add, since ownership went to the list and head no longer points to
  // anything.
  const THeadRecz& added = *data.Headers[1];
  EXPECT_EQ(added.REDetails.StName[1], "OBS");
  EXPECT_EQ(added.REDetails.StName[2], "ValuesWithAL");  // 12 characters
  EXPECT_EQ(added.REDetails.RDelst[1], 'k');
  EXPECT_EQ(added.REDetails.RDelst[2], 'u');
  // Set names and element lists are stored from the top slot down: dimension 1 is in slot 7 and
  // dimension 2 in slot 6. StName and RDelst count upwards from 1 instead.
  EXPECT_EQ(added.SetElements[7], obs);
  EXPECT_EQ(added.SetNames[6], "ValuesWithAL");
  // The coefficient name is cut to 15 characters, and the long name is taken from it after the
  // cut.
  EXPECT_EQ(added.REDetails.CoefName, "ObsPredResAndMo");
  EXPECT_EQ(added.LongName, "ObsPredResAndMo");  // an empty long name takes the coefficient name
  EXPECT_EQ(added.DimDesc, "OBS*ValuesWithAL");
  EXPECT_EQ(added.DimSizeDesc, "2*3");
  EXPECT_EQ(added.NElements, 6);
  EXPECT_TRUE(added.IsRealHead);
  EXPECT_EQ(added.HeadMat.Values()[5], 5.0f);
}

TEST(CreateHeaders, SharedElementListIsReleasedOnce) {
  std::string msg;
  PHeadRec head;
  ASSERT_TRUE(CreateUnLabelledRE(head, "COVM", "Covariance matrix", 2, MakeDims7({3, 3}), true,
                                 msg));
  PStrVec names;
  ASSERT_TRUE(AllocPStrVec(names, 3, msg));
  // A weak pointer watches the list without keeping it alive, so it shows exactly when the last
  // owner lets go.
  const std::weak_ptr<TStrVec> watch = names;
  LabelDimension(*head, 1, "RHSVARA", names);
  LabelDimension(*head, 2, "RHSVARA", names);
  // After this the two slots of the header are the only owners left. The list must survive until
  // FreeHead and be gone right after it.
  names.reset();
  EXPECT_EQ(head->SetElements[7], head->SetElements[6]);
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(FreeHead(head, msg));
  EXPECT_EQ(head, nullptr);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(FreeHead(head, msg));  // nil is accepted
}

TEST(AddHeaders, FullListLeavesTheHeaderWithTheCaller) {
  auto data = std::make_unique<THarData>();
  for (int i = 0; i < kMaxHeaders; ++i) {
    PHeadRec head = std::make_unique<THeadRecz>();
    head->HeadType = "2I";
    // Taking the index modulo 1000 keeps each name within four characters. Names repeat, which
    // adding does not object to; doubled names are the business of CheckHarFile.
    head->Name = "H" + std::to_string(i % 1000);
    // The count is raised before it is used as an index, so slots 1 to 10050 are filled and slot 0
    // stays empty.
    data->Headers[++data->NHeaders] = std::move(head);
  }
  PHeadRec extra;
  std::string msg;
  ASSERT_TRUE(Create2I(extra, "LAST", "x", 1, 1, msg));
  EXPECT_FALSE(AddHeaderNil(data.get(), extra, msg));
  EXPECT_EQ(msg, "Too many headers: max is 10050 [AddHeaderNil]");
  // Ownership moves only on success, so the caller still has the refused header and can add it
  // once there is room.
  EXPECT_NE(extra, nullptr);
  EXPECT_EQ(data->NHeaders, 10050);

  // Clears the last slot by the old count and then lowers the count, making room for exactly one
  // header.
  data->Headers[data->NHeaders--].reset();
  ASSERT_TRUE(AddHeaderNil(data.get(), extra, msg));
  EXPECT_EQ(data->NHeaders, 10050);
  EXPECT_EQ(data->Headers[10050]->Name, "LAST");

  PHeadRec none;
  // The list is full again at this point, so the message also shows that the null check comes
  // before the check for room.
  EXPECT_FALSE(AddHeaderNil(data.get(), none, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [AddHeaderNil]");
  PHarData owned = std::move(data);
  EXPECT_TRUE(FreeHarData(owned, msg));
  EXPECT_EQ(owned, nullptr);
}

// ---------------------------------------------------------------------------
// Ordering.

TEST(Ordering, MoveXXHeadersFirst) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // "XX" headers that already lead stay where they are. Those found later go right behind them in
  // reverse order, so XXC1, XXC2 at the end become XXC2, XXC1 at the front. The other headers keep
  // their order.
  const Case cases[] = {
      {{"AAAA", "BBBB", "XXC1", "XXC2"}, {"XXC2", "XXC1", "AAAA", "BBBB"}},
      {{"XXA1", "AAAA", "XXB1"}, {"XXA1", "XXB1", "AAAA"}},
      {{"XXA1", "XXB1", "AAAA"}, {"XXA1", "XXB1", "AAAA"}},
      {{"AAAA", "BBBB"}, {"AAAA", "BBBB"}},
      {{"CCCC", "XXA1", "DDDD", "XXB1", "EEEE"}, {"XXB1", "XXA1", "CCCC", "DDDD", "EEEE"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    THarData data;
    for (const std::string& name : c.in) AddNamed(data, name);
    MoveXXHeadersFirst(&data);
    EXPECT_EQ(Names(data), c.out);
  }
}

TEST(Ordering, SortHeaders) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  // If other headers are present, only these are sorted and the "XX" block keeps the order the
  // move gave it, here XXCD before XXAB. Names compare by character code after padding and
  // upper-casing: blank, then digits, then "@", then "_".
  const Case cases[] = {
      {{"ZETA", "XXAB", "ALFA", "XXCD", "BETA"}, {"XXCD", "XXAB", "ALFA", "BETA", "ZETA"}},
      {{"XXB", "XXA"}, {"XXA ", "XXB "}},  // all "XX": the whole list is sorted
      {{"B", "A@", "A", "A_", "a1"}, {"A   ", "A1  ", "A@  ", "A_  ", "B   "}},
      {{"ONE"}, {"ONE "}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    THarData data;
    for (const std::string& name : c.in) AddNamed(data, name);
    std::string msg;
    ASSERT_TRUE(sortheaders(&data, msg));
    EXPECT_EQ(Names(data), c.out);
  }
  std::string msg;
  EXPECT_FALSE(sortheaders(nullptr, msg));
  EXPECT_EQ(msg, "Error in [sortheaders]");
}

TEST(Ordering, NilEntriesAreSkipped) {
  THarData data;
  for (const char* name : {"ZETA", "XXAB", "BETA", "ALFA"}) AddNamed(data, name);
  // Empties slot 3 without lowering NHeaders, which leaves a hole in the middle of the list.
  data.Headers[3].reset();
  MoveXXHeadersFirst(&data);
  EXPECT_EQ(Names(data), (std::vector<std::string>{"XXAB", "ZETA", "nil", "ALFA"}));
  std::string msg;
  ASSERT_TRUE(sortheaders(&data, msg));
  // The hole keeps its place while the headers around it are sorted: ZETA and ALFA trade slots 2
  // and 4.
  EXPECT_EQ(Names(data), (std::vector<std::string>{"XXAB", "ALFA", "nil", "ZETA"}));
}

TEST(Ordering, CompleteHarFileSortsWhenAsked) {
  THarData data;
  for (const char* name : {"ZETA", "ALFA"}) AddNamed(data, name);
  std::string msg;
  ASSERT_TRUE(CompleteHarFile(&data, false, msg));
  EXPECT_EQ(Names(data), (std::vector<std::string>{"ZETA", "ALFA"}));
  // The reserved headers already exist from the first call, and the sort is still carried out.
  ASSERT_TRUE(CompleteHarFile(&data, true, msg));
  EXPECT_EQ(Names(data), (std::vector<std::string>{"ALFA", "ZETA"}));
}

// ---------------------------------------------------------------------------
// Names.

TEST(HeaderNameChecks, ValidateHeaderName) {
  struct Case {
    std::string in;
    std::string out;  // the variable afterwards
    std::string msg;  // empty: legal
  };
  // The name is normalised first and judged afterwards, so the variable changes even when the name
  // is refused. Blanks inside are dropped, and a name of blanks alone becomes an empty string
  // instead of four blanks.
  const Case cases[] = {
      {"ab", "AB  ", ""},
      {" x y", "XY  ", ""},
      {"A@_1", "A@_1", ""},
      {"", "", "Header must not be blank or all spaces"},
      {"    ", "", "Header must not be blank or all spaces"},
      {"a.b", "A.B ", "Header must only contain letters A-Z or digits 0-9"},
      {"xxab", "XXAB",
       "Header names beginning with \"XX\" are reserved for QUORVEX internal use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string name = c.in;
    // Old text in the message must be cleared for a legal name, because callers read an empty
    // message as "legal".
    std::string msg = "stale";
    EXPECT_EQ(ValidateHeaderName(name, msg), c.msg.empty());
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(name, c.out);
  }
}

TEST(HeaderNameChecks, CheckHarFileMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string msg;
  };
  // Names starting with "XX" skip the test for legal characters but still count as doubles. The
  // whole list is tested for illegal names before doubles are looked for. Among doubles the
  // earliest first position wins, so AAAA at 1 and 4 is reported although the two BBBB are closer
  // together.
  const Case cases[] = {
      {"all well", {"CTRL", "RHS", "XX-Y"}, ""},
      {"illegal", {"CTRL", "a-b"},
       "Header no 2, \"A-B \" is illegal: \r\nHeader must only contain letters A-Z or digits 0-9"},
      {"blank", {"CTRL", "RHS", "  "},
       "Header no 3, \"\" is illegal: \r\nHeader must not be blank or all spaces"},
      {"doubled", {"CTRL", "RHS", "ctrl"}, "Header \"CTRL\" appears twice, at positions 1 and 3"},
      {"first pair in order", {"AAAA", "BBBB", "BBBB", "AAAA", "AAAA"},
       "Header \"AAAA\" appears twice, at positions 1 and 4"},
      {"illegal before doubled", {"CTRL", "ctrl", "a.b"},
       "Header no 3, \"A.B \" is illegal: \r\nHeader must only contain letters A-Z or digits 0-9"},
      {"doubled reserved-looking names", {"XXAB", "xxab"},
       "Header \"XXAB\" appears twice, at positions 1 and 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    THarData data;
    for (const std::string& name : c.names) AddNamed(data, name);
    std::string msg = "stale";
    // True means only that the check was carried out; what it found is in the message, empty if
    // nothing was.
    EXPECT_TRUE(CheckHarFile(&data, msg));
    EXPECT_EQ(msg, c.msg);
  }
  std::string msg;
  EXPECT_FALSE(CheckHarFile(nullptr, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [CheckHarFile]");
}

TEST(HeaderNameChecks, LegalNamesAreWrittenBackInNormalForm) {
  THarData data;
  AddNamed(data, "BC");
  // Set directly, since creating a header would already have normalised the name.
  data.Headers[1]->Name = "b c ";  // as a caller might leave it
  // An empty slot within the count must be passed over and not reported as a blank name.
  data.Headers[++data.NHeaders] = nullptr;
  std::string msg;
  ASSERT_TRUE(CheckHarFile(&data, msg));
  EXPECT_EQ(msg, "");
  EXPECT_EQ(data.Headers[1]->Name, "BC  ");
}

}  // namespace
}  // namespace olsfit
