/*
 * Pins down the behaviour of header records: normal forms of names, type codes, dimension counts
 * and texts, bad-value marks, record completion, label checks, integer writes and the release of
 * set lists. Most tests run a table of inputs and expected results, with a trace that names the
 * failing row. Message texts are compared in full, tags included, so a change of wording or tag
 * order fails here. Several tests reuse one record from step to step, so the order of their
 * statements matters.
 */
#include "har/har_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace olsfit {
namespace {

TEST(HeaderNames, NormalForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Names are upper-cased, stripped of blanks and control or non-ASCII bytes, then cut or padded
  // to four characters. Two literals are split because a hex escape swallows every hex digit after
  // it, and the letters c and a are such digits.
  const Case cases[] = {
      {"ab", "AB  "},       {"x y z w v", "XYZW"}, {"", "    "},
      {"ctrl", "CTRL"},     {"\tb\x01" "c", "BC  "},  {"abcdefg", "ABCD"},
      {"a-b", "A-B "},      {"\x7f" "a\x80", "A   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeHeaderName(c.in), c.out);
  }
  EXPECT_TRUE(IsXXName("xxcd"));
  // A leading blank does not hide the XX, but another letter before it does.
  EXPECT_TRUE(IsXXName(" XX"));
  EXPECT_FALSE(IsXXName("AXX"));
}

TEST(HeaderNames, CleanLongName) {
  // The tab between the words becomes a blank, while nothing of the blanks and the control byte at
  // the ends remains.
  EXPECT_EQ(CleanLongName("  Tab\there \x01 "), "Tab here");
  EXPECT_EQ(CleanLongName("\r\n"), "");
  // The last letter is two bytes in UTF-8, and both are dropped.
  EXPECT_EQ(CleanLongName("caf\xc3\xa9"), "caf");
}

TEST(HeaderNames, FindHeaderByNormalFormFirstMatch) {
  THarData data;
  for (const char* name : {"CTRL", "RHS ", "CTRL"}) {
    // The count is raised inside the subscript, so the headers fill entries 1 to 3. This leaves 0
    // free to mean "not found".
    data.Headers[++data.NHeaders] = std::make_unique<THeadRecz>();
    data.Headers[data.NHeaders]->Name = name;
  }
  // Emptying entry 2 while the count stays 3 makes the search step over a nil entry.
  data.Headers[2].reset();
  // Entries 1 and 3 share this name; the lower one is expected.
  EXPECT_EQ(FindHeader(&data, "ctrl"), 1);
  EXPECT_EQ(FindHeader(&data, "rhs"), 0);  // the entry is nil
  EXPECT_EQ(FindHeader(&data, "LHS"), 0);
  EXPECT_EQ(FindHeader(nullptr, "CTRL"), 0);
}

TEST(TypeCodes, Queries) {
  struct Case {
    const char* code;
    bool is_int, is_char, is_real, is_double, has_sets, is_v3;
  };
  // Letter case carries meaning in these codes: "de" is a double type with sets, while "DE"
  // matches none of the queries. A single character matches none either.
  const Case cases[] = {
      {"2I", true, false, false, false, false, false},
      {"il", true, false, false, false, false, true},
      {"ie", true, false, false, false, true, true},
      {"1C", false, true, false, false, false, false},
      {"ce", false, true, false, false, true, true},
      {"2R", false, false, true, false, false, false},
      {"RE", false, false, true, false, true, false},
      {"rl", false, false, true, false, false, true},
      {"de", false, false, false, true, true, true},
      {"DE", false, false, false, false, false, false},
      {"RLX", false, false, true, false, false, false},  // first two characters
      {"r", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsIntType(c.code), c.is_int);
    EXPECT_EQ(IsCharType(c.code), c.is_char);
    EXPECT_EQ(IsRealType(c.code), c.is_real);
    EXPECT_EQ(IsDoubleType(c.code), c.is_double);
    EXPECT_EQ(HasSetsType(c.code), c.has_sets);
    EXPECT_EQ(IsV3Type(c.code), c.is_v3);
  }
  THeadRecz head;
  head.HeadType = "RL";
  EXPECT_TRUE(IsRealArrayHeader(&head));
  EXPECT_FALSE(Is1CHeader(&head));
  EXPECT_FALSE(IsRealArrayHeader(nullptr));
  EXPECT_FALSE(Is1CHeader(nullptr));
}

TEST(Dimensions, FindNDim) {
  struct Case {
    TDims7 dims;
    bool ok;
    int32_t ndim;
  };
  // The expected count runs from the first slot that is not 1 to slot 7. Sizes (1,1,4,1,1,1,2)
  // start at slot 3, which gives 8 - 3 = 5, although slots 4 to 6 hold 1. A size of 0 counts as
  // used, all ones still give 1, and a negative size in either place tried is refused.
  const Case cases[] = {
      {{{1, 1, 1, 1, 1, 1, 1}}, true, 1},  {{{1, 1, 1, 1, 1, 3, 10}}, true, 2},
      {{{1, 1, 1, 1, 1, 0, 5}}, true, 2},  {{{0, 1, 1, 1, 1, 1, 1}}, true, 7},
      {{{1, 1, 1, 1, 1, 1, 0}}, true, 1},  {{{1, 1, 4, 1, 1, 1, 2}}, true, 5},
      {{{1, 1, 1, -1, 1, 1, 1}}, false, 0}, {{{1, 1, 2, 1, 1, 1, -3}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DimsText(c.dims, 7));
    // A value that no row expects, so a result that was never written shows up.
    int32_t ndim = -9;
    std::string msg;
    EXPECT_EQ(FindNDim(c.dims, ndim, msg), c.ok);
    if (c.ok) {
      EXPECT_EQ(ndim, c.ndim);
      EXPECT_EQ(msg, "");
    } else {
      EXPECT_EQ(msg, "Dimension < 0 [FindNDim]");
    }
  }
}

TEST(Dimensions, DimDescText) {
  // The sizes 10, 20 and 3 land in slots 7, 6 and 5, and the names below use the same slots.
  const TDims7 dims = MakeDims7({10, 20, 3});
  OneBasedArray<std::string, 7> names;
  names[7] = "REG";
  names[5] = "COM";
  // Slot 6 has no name, so its size 20 stands in the text. The last argument set to true asks for
  // sizes throughout.
  EXPECT_EQ(DimDescText(dims, names, 3, false), "REG*20*COM");
  EXPECT_EQ(DimDescText(dims, names, 3, true), "10*20*3");
  EXPECT_EQ(DimDescText(dims, names, 0, false), "1");
}

TEST(Values, BadValueMark) {
  float f = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(ReplaceBadValue(f));
  // Exact comparison is sound here: 424242 is below 2^24, so a float holds it without rounding.
  EXPECT_EQ(f, 424242.0f);
  double d = std::nan("");
  EXPECT_TRUE(ReplaceBadValue(d));
  EXPECT_EQ(d, 424242.0);
  float fine = -1.5f;
  EXPECT_FALSE(ReplaceBadValue(fine));
  EXPECT_EQ(fine, -1.5f);
}

TEST(HeaderRecords, TurnRLtoRE) {
  THeadRecz head;
  head.HeadType = "DL";
  head.NDim = 3;
  std::string msg;
  ASSERT_TRUE(TurnRLtoRE(&head, msg));
  EXPECT_EQ(head.HeadType, "DE");
  EXPECT_TRUE(head.IsRealHead);
  EXPECT_TRUE(head.IsREHead);
  EXPECT_EQ(head.REDetails.AcDim, 3);
  EXPECT_TRUE(head.REDetails.AcDmKn);
  EXPECT_FALSE(head.REDetails.StKnow);
  // Entry 7 lies beyond the three dimensions, which shows that the marks are filled past NDim.
  EXPECT_EQ(head.REDetails.RDelst[7], 'u');

  // Only the type changes, so the refusal is due to the type code alone.
  head.HeadType = "1C";
  EXPECT_FALSE(TurnRLtoRE(&head, msg));
  EXPECT_EQ(msg, "UnExpected header type 1C [TurnRLtoRE]");
  EXPECT_FALSE(TurnRLtoRE(nullptr, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [TurnRLtoRE]");
}

struct CompleteCase {
  const char* name;
  std::function<void(THeadRecz&)> fill;
  std::string head_type;
  int32_t ndim;
  TDims7 dims;
  std::string dim_desc;
  std::string dim_size_desc;
  int64_t nelements;
};

TEST(HeaderRecords, CompleteHeaderRecordByType) {
  // An integer matrix with a single row or column is expected to count as one dimension, so 1x5
  // and 4x1 give sizes 5 and 4, while the 4x3 real matrix keeps two. RL comes back as RE. A set
  // name replaces the size in the first text but not in the second.
  const CompleteCase cases[] = {
      {"1C", [](THeadRecz& h) { h.HeadType = "1C"; h.NStrings = 13; h.LenString = 80; },
       "1C", 1, TDims7{}, "13 length 80", "13 length 80", 0},
      {"2I 1x5", [](THeadRecz& h) { h.HeadType = "2I"; h.NRows = 1; h.NCols = 5; },
       "2I", 1, MakeDims7({5}), "5", "5", 5},
      {"2I 1x1", [](THeadRecz& h) { h.HeadType = "2I"; h.NRows = 1; h.NCols = 1; },
       "2I", 1, MakeDims7({1}), "1", "1", 1},
      {"2I 4x1", [](THeadRecz& h) { h.HeadType = "2I"; h.NRows = 4; h.NCols = 1; },
       "2I", 1, MakeDims7({4}), "4", "4", 4},
      {"2R 4x3", [](THeadRecz& h) { h.HeadType = "2R"; h.NRows = 4; h.NCols = 3; },
       "2R", 2, MakeDims7({4, 3}), "4*3", "4*3", 12},
      {"RL", [](THeadRecz& h) { h.HeadType = "RL"; h.NDim = 2; h.Dims = MakeDims7({10, 3}); },
       "RE", 2, MakeDims7({10, 3}), "10*3", "10*3", 30},
      {"RE with sets",
       [](THeadRecz& h) {
         h.HeadType = "RE";
         h.NDim = 2;
         h.Dims = MakeDims7({10, 3});
         h.SetNames[7] = "OBS";
       },
       "RE", 2, MakeDims7({10, 3}), "OBS*3", "10*3", 30},
  };
  for (const CompleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    THeadRecz head;
    head.Name = "ab";
    // A false type that completion must overwrite; for the RL row the expected value is RE, not
    // the type that was filled in.
    head.OrgHeadType = "??";
    head.LongName = " Long\tname ";
    c.fill(head);
    std::string msg;
    ASSERT_TRUE(CompleteHeaderRecord(&head, msg)) << msg;
    EXPECT_EQ(head.Name, "AB  ");
    EXPECT_EQ(head.LongName, "Long name");
    EXPECT_EQ(head.HeadType, c.head_type);
    EXPECT_EQ(head.OrgHeadType, c.head_type);
    EXPECT_EQ(head.NDim, c.ndim);
    // The 1C row lists placeholder sizes and a count of 0, which are not compared.
    if (c.head_type != "1C") {
      EXPECT_EQ(head.Dims, c.dims);
      EXPECT_EQ(head.NElements, c.nelements);
    }
    EXPECT_EQ(head.DimDesc, c.dim_desc);
    EXPECT_EQ(head.DimSizeDesc, c.dim_size_desc);
    EXPECT_EQ(head.IsRealHead, c.head_type == "RE");
  }
}

TEST(HeaderRecords, CompleteHeaderRecordLongNames) {
  THeadRecz head;
  head.HeadType = "RE";
  head.NDim = 1;
  head.Dims = MakeDims7({3});
  // LongName is empty at this point, so the coefficient name is expected to take its place.
  head.REDetails.CoefName = "EstConst";
  std::string msg;
  ASSERT_TRUE(CompleteHeaderRecord(&head, msg));
  EXPECT_EQ(head.LongName, "EstConst");
  // CoefName is still set, yet a lone question mark gives one blank and not the coefficient name.
  head.LongName = "?";
  ASSERT_TRUE(CompleteHeaderRecord(&head, msg));
  EXPECT_EQ(head.LongName, " ");
  // Ninety characters must be cut to seventy.
  head.LongName = std::string(90, 'w');
  ASSERT_TRUE(CompleteHeaderRecord(&head, msg));
  EXPECT_EQ(head.LongName.size(), 70u);

  head.HeadType = "XY";
  EXPECT_FALSE(CompleteHeaderRecord(&head, msg));
  EXPECT_EQ(msg, "Unrecognized Header Type \"XY\" [CompleteHeaderRecord]");
  EXPECT_FALSE(CompleteHeaderRecord(nullptr, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [CompleteHeaderRecord]");
}

// A labelled two-dimensional header that ValidREDetails accepts.
THeadRecz LabelledHeader() {
  THeadRecz head;
  head.Name = "BETA";
  head.HeadType = "RE";
  head.OrgHeadType = "RE";
  head.NDim = 2;
  head.Dims = MakeDims7({4, 3});
  // Validity also needs AcDim equal to NDim and AcDmKn true; neither is set here by hand, so both
  // must come from this call.
  head.REDetails = InitREDetails(2);
  head.REDetails.StKnow = true;
  head.REDetails.StName[1] = "RHSVAR";
  head.REDetails.StName[2] = "Estimates";
  head.REDetails.RDelst[1] = 'k';
  head.REDetails.RDelst[2] = 'k';
  return head;
}

TEST(HeaderRecords, ValidREDetailsReasons) {
  struct Case {
    const char* name;
    std::function<void(THeadRecz&)> damage;
    std::string reason;  // empty: valid
  };
  // Each row changes a valid header just enough to meet one reason. A dimension marked 'e' needs a
  // positive element number and a name, so the rows about one of them supply the other.
  const Case cases[] = {
      {"valid", [](THeadRecz&) {}, ""},
      {"stknow", [](THeadRecz& h) { h.REDetails.StKnow = false; }, "stknow false"},
      {"acdmkn", [](THeadRecz& h) { h.REDetails.AcDmKn = false; }, "acdmkn false"},
      {"acdim", [](THeadRecz& h) { h.REDetails.AcDim = 3; }, "acdim<>OrigNDim"},
      {"stname", [](THeadRecz& h) { h.REDetails.StName[2] = ""; }, "StName blank"},
      {"elno",
       [](THeadRecz& h) {
         h.REDetails.RDelst[2] = 'e';
         h.REDetails.NEltrd = 1;
         h.REDetails.EltNam[1] = "t_value";
       },
       "elno<=0"},
      {"eltnam",
       [](THeadRecz& h) {
         h.REDetails.RDelst[1] = 'e';
         h.REDetails.ElNo[1] = 2;
         h.REDetails.NEltrd = 1;
       },
       "eltnam blank"},
      {"rdelst", [](THeadRecz& h) { h.REDetails.RDelst[2] = 'x'; }, "RDelst not e,u, or k"},
      // EltNam is packed: the only 'e' dimension is the second, its name is
      // entry 1. Checking entry 2 (the dimension's own number) would refuse it.
      {"element of the second dimension",
       [](THeadRecz& h) {
         h.REDetails.RDelst[2] = 'e';
         h.REDetails.ElNo[2] = 3;
         h.REDetails.NEltrd = 1;
         h.REDetails.EltNam[1] = "t_value";
       },
       ""},
      {"two element dimensions, second name blank",
       [](THeadRecz& h) {
         // Two 'e' dimensions need entries 1 and 2 of the packed names, and only entry 1 is
         // filled.
         h.REDetails.RDelst[1] = 'e';
         h.REDetails.RDelst[2] = 'e';
         h.REDetails.ElNo[1] = 1;
         h.REDetails.ElNo[2] = 1;
         h.REDetails.NEltrd = 2;
         h.REDetails.EltNam[1] = "income";
       },
       "eltnam blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh header per row keeps one change from leaking into the next.
    THeadRecz head = LabelledHeader();
    c.damage(head);
    // Old text that must be gone afterwards, even when the header is valid.
    std::string msg = "stale";
    const bool ok = ValidREDetails(&head, msg);
    EXPECT_EQ(ok, c.reason.empty());
    if (c.reason.empty()) {
      EXPECT_EQ(msg, "");
    } else {
      EXPECT_EQ(msg, c.reason +
                         " Header:\"BETA\" HeadType:\"RE\" OrgHeadType:\"RE\" [ValidREDetails]");
    }
  }
  std::string msg;
  EXPECT_FALSE(ValidREDetails(nullptr, msg));
  EXPECT_EQ(msg, " HeadRec=nil [ValidREDetails]");
}

TEST(HeaderRecords, CheckSetSizes) {
  THeadRecz head = LabelledHeader();
  head.Dims = MakeDims7({4, 4, 3});
  head.NDim = 3;
  head.SetNames[7] = "RHSVARA";
  head.SetNames[6] = "RHSVARA";
  std::string msg;
  EXPECT_TRUE(CheckSetSizes(&head, msg));
  // The two dimensions that share a set name now have sizes 4 and 5. The message expected below
  // carries no tag.
  head.Dims[6] = 5;
  EXPECT_FALSE(CheckSetSizes(&head, msg));
  EXPECT_EQ(msg, "Header BETA has two sets named RHSVARA with different sizes.");
  // The sizes still differ, so success can only come from the type.
  head.HeadType = "1C";  // only labelled arrays are checked
  EXPECT_TRUE(CheckSetSizes(&head, msg));

  // One element of a set that another dimension spans in full.
  THeadRecz element = LabelledHeader();
  // Both dimensions now name RHSVAR, with sizes 4 and 1. The 'e' mark makes the second a single
  // element, so the difference is no conflict.
  element.REDetails.StName[2] = "RHSVAR";
  element.REDetails.RDelst[2] = 'e';
  element.Dims = MakeDims7({4, 1});
  element.SetNames[7] = "RHSVAR";
  element.SetNames[6] = "income";
  EXPECT_TRUE(CheckSetSizes(&element, msg));
  EXPECT_EQ(msg, "");
}

TEST(HeaderRecords, SetIntData) {
  THeadRecz head;
  std::string msg;
  ASSERT_TRUE(AllocIntArr(head.IntData, 2, 3, msg));
  head.NRows = 2;
  head.NCols = 3;
  ASSERT_TRUE(SetIntData(&head, 2, 3, 42, msg));
  // SetIntData counts rows and columns from 1 and At from 0, so element (2,3) is read back as
  // (1,2).
  EXPECT_EQ(head.IntData->At(1, 2), 42);
  EXPECT_FALSE(SetIntData(&head, 3, 1, 1, msg));
  EXPECT_EQ(msg, "Element (3,1) outside 2*3 matrix [SetIntData]");
  // Column 0 tests the lower bound; the call before it tested the upper one for rows.
  EXPECT_FALSE(SetIntData(&head, 1, 0, 1, msg));
  // The indices that follow are in range, so the missing array is the cause of the failure.
  head.IntData.reset();
  EXPECT_FALSE(SetIntData(&head, 1, 1, 1, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [SetIntData]");
}

TEST(Sets, FreeSetRecArrLeavesEmptyList) {
  std::vector<PSetRec> sets;
  // Entry 0 is a filler, as elements count from 1: three strings for a set of size 2.
  auto shared = std::make_shared<TStrVec>(TStrVec{"", "a", "b"});
  for (bool owns : {true, false}) {
    auto set = std::make_unique<TSetRec>();
    set->Size = 2;
    set->OwnsElements = owns;
    set->Elements = shared;
    sets.push_back(std::move(set));
  }
  int32_t count = 2;
  std::string msg;
  EXPECT_TRUE(FreeSetRecArr(sets, count, msg));
  EXPECT_TRUE(sets.empty());
  EXPECT_EQ(count, 0);
  // Three references existed before the call, one here and one in each set. A count of 1 shows
  // that both sets let go, whatever their ownership flag said.
  EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace olsfit
