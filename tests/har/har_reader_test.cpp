// Reading version-1 headers of every kind, in both record layouts, from
// files built byte by byte.
#include "har/har_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "har/har_reader_test_util.h"
#include "support/memory_status.h"

namespace olsfit::test {
namespace {

// These tests build small HAR files record by record, write them to disk in one or both record
// layouts, read them back and compare the headers found with the values put in. The first groups
// cover string, integer and real headers, then come reserved names, ordering, single-header reads
// and the exact text of error messages. Most tests go through the ReadAll, ReadOne or ReadFails
// helpers, while those that check flags or pointer rules call ReadHarFile and
// ReadHeaderFromHarFile directly. Builders take a countdown of the records left in a header, which
// must end at 1, so adding or dropping a record means renumbering those before it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The header of that name in a file read whole (nil when absent).
const THeadRecz* Header(const PHarData& data, std::string_view name) {
  // A failed read arrives here as a nil file and gives nil too, so a caller's single nil check
  // covers both a failed read and an absent header. Positions count from 1, which leaves 0 free to
  // mean not found. The result points into the file's own header and must not outlive data.
  if (!data) return nullptr;
  const int32_t i = FindHeader(data.get(), name);
  return i == 0 ? nullptr : data->Headers[i].get();
}

TEST_F(HarReaderTest, StringsOverSeveralRecords) {
  HarFile file;
  // The name is written in lower case and looked up as "STRS", so letter case must not matter.
  // Five strings are split 2 + 1 + 2 over records numbered 3, 2, 1, and each record repeats the
  // total of 5.
  file.Add(HarName("strs"))
      .Add(HarDesc("1C", "FULL", "Some strings  ", {2, 5, 6}))
      .Add(HarStrings(3, 5, {"a", "bb"}, 6))
      .Add(HarStrings(2, 5, {"ccc"}, 6))
      .Add(HarStrings(1, 5, {"dddd", " e\t\x01"}, 6));
  // An ASSERT that fails in this loop leaves the whole test, so the second layout is then not
  // tried; the trace tells which layout was running.
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHarData data = ReadAll(Write(file, layout));
    ASSERT_NE(data, nullptr);
    // Only a path is passed to the reader, so the layout has to be worked out from the bytes.
    EXPECT_EQ(data->LaheyLayout, layout == Layout::kLahey);
    const THeadRecz* h = Header(data, "STRS");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->HeadType, "1C");
    EXPECT_EQ(h->LongName, "Some strings");
    EXPECT_EQ(h->NStrings, 5);
    EXPECT_EQ(h->LenString, 6);
    EXPECT_EQ(h->DimDesc, "5 length 6");
    ASSERT_NE(h->StringRec, nullptr);
    // Slot 0 is an empty filler, so string n sits at index n and the list holds 5 + 1 entries. The
    // last string loses its trailing tab and control byte but keeps its leading blank.
    const std::vector<std::string> want{"", "a", "bb", "ccc", "dddd", " e"};
    EXPECT_EQ(*h->StringRec, want);
  }
}

TEST_F(HarReaderTest, IntegerMatrixInBlocks) {
  // A 3 × 4 matrix, element (r, c) = 10 r + c, in three blocks.
  HarFile file;
  // Each block gives its row range, then its column range, then its values with the row moving
  // fastest: rows 1..3 of columns 1..2 are 11, 21, 31, 12, 22, 32. The blocks hold 6 + 4 + 2 = 12
  // values, which covers the matrix exactly once.
  file.Add(HarName("INTS"))
      .Add(HarDesc("2I", "FULL", "ints", {2, 3, 4}))
      .Add(HarMatrixInts(3, 3, 4, 1, 3, 1, 2, {11, 21, 31, 12, 22, 32}))
      .Add(HarMatrixInts(2, 3, 4, 1, 2, 3, 4, {13, 23, 14, 24}))
      .Add(HarMatrixInts(1, 3, 4, 3, 3, 3, 4, {33, 34}));
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHeadRec h = ReadOne(Write(file, layout), "INTS");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->HeadType, "2I");
    EXPECT_EQ(h->NDim, 2);
    EXPECT_EQ(h->DimDesc, "3*4");
    ASSERT_NE(h->IntData, nullptr);
    for (int r = 1; r <= 3; ++r) {
      // IntData counts rows and columns from 0, unlike HeadMat.Elem, which counts from 1; hence
      // the two subtractions.
      for (int c = 1; c <= 4; ++c) EXPECT_EQ(h->IntData->At(r - 1, c - 1), 10 * r + c);
    }
  }
}

TEST_F(HarReaderTest, EmptyIntegerMatrixAsTheWriterWritesIt) {
  HarFile file;
  // With no rows the record is still present: its row range runs 1..0, its column range 1..5, and
  // no values follow. The reader has to accept that backward range and keep the column count of 5.
  file.Add(HarName("NONE"))
      .Add(HarDesc("2I", "FULL", "no rows", {2, 0, 5}))
      .Add(HarMatrixInts(1, 0, 5, 1, 0, 1, 5, {}));
  const PHeadRec h = ReadOne(Write(file, Layout::kFujitsu), "NONE");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->NRows, 0);
  EXPECT_EQ(h->NCols, 5);
}

TEST_F(HarReaderTest, RealMatricesBecomeArrays) {
  struct Case {
    const char* name;
    int32_t rows, cols;
    int32_t ndim;
    TDims7 dims;
    std::string dim_desc;
  };
  // A single row or a single column counts as one dimension. The 1x5 case becomes an array of 5
  // indexed by column, and the 4x1 case an array of 4 indexed by row, so neither description
  // mentions the size of 1.
  const Case cases[] = {
      {"1x5", 1, 5, 1, MakeDims7({5}), "5"},
      {"4x3", 4, 3, 2, MakeDims7({4, 3}), "4*3"},
      {"4x1", 4, 1, 1, MakeDims7({4, 1}), "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Element (i, j) = i + j / 10, stored one column per record (the last
    // column in two pieces when there are several rows).
    HarFile file;
    file.Add(HarName("MAT")).Add(HarDesc("2R", "FULL", "matrix", {2, c.rows, c.cols}));
    // The countdown allows for the split last column. For 4x3 the records are numbered 4, 3, then
    // 2 and 1 for the two pieces of column 3; for 1x5 nothing is split and they run 5 to 1.
    for (int32_t j = 1; j <= c.cols; ++j) {
      std::vector<float> column;
      for (int32_t i = 1; i <= c.rows; ++i) column.push_back(static_cast<float>(i + j / 10.0));
      const int32_t left = c.cols - j + 1;
      if (j == c.cols && c.rows > 1) {
        file.Add(HarMatrixSingles(2, c.rows, c.cols, 1, 1, j, j, {column[0]}));
        file.Add(HarMatrixSingles(1, c.rows, c.cols, 2, c.rows, j, j,
                                  std::vector<float>(column.begin() + 1, column.end())));
      } else {
        file.Add(HarMatrixSingles(left + (c.rows > 1 ? 1 : 0), c.rows, c.cols, 1, c.rows, j, j,
                                  column));
      }
    }
    const PHeadRec h = ReadOne(Write(file, Layout::kLahey, c.name), "mat");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->HeadType, "RE");
    EXPECT_EQ(h->OrgHeadType, "2R");
    EXPECT_TRUE(h->IsRealHead);
    EXPECT_TRUE(h->IsREHead);
    EXPECT_EQ(h->NDim, c.ndim);
    EXPECT_EQ(h->Dims, c.dims);
    EXPECT_EQ(h->HeadMat.Dims, c.dims);
    EXPECT_EQ(h->DimDesc, c.dim_desc);
    EXPECT_EQ(h->REDetails.AcDim, c.ndim);
    for (int32_t i = 1; i <= c.rows; ++i) {
      for (int32_t j = 1; j <= c.cols; ++j) {
        // The same expression filled the file, a double sum rounded once to single, so exact
        // comparison is right here. Adding in single precision on one side only could differ in
        // the last bit.
        const float want = static_cast<float>(i + j / 10.0);
        if (c.rows == 1) {
          EXPECT_EQ(h->HeadMat.Elem(j), want);
        } else if (c.cols == 1) {
          EXPECT_EQ(h->HeadMat.Elem(i), want);
        } else {
          EXPECT_EQ(h->HeadMat.Elem(i, j), want);
        }
      }
    }
  }
}

TEST_F(HarReaderTest, UnlabelledArrayHeldInReForm) {
  HarFile file;
  file.AddRL("ARR", {2, 3}, {1, 2, 3, 4, 5, 6}, "an array");
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHeadRec h = ReadOne(Write(file, layout), "ARR");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->HeadType, "RE");
    EXPECT_EQ(h->OrgHeadType, "RL");
    EXPECT_EQ(h->NDim, 2);
    EXPECT_EQ(h->REDetails.AcDim, 2);
    // An array with no labelling record gets status 'u' for each of its dimensions, so it can be
    // handled like a labelled one.
    EXPECT_EQ(h->REDetails.RDelst[1], 'u');
    EXPECT_EQ(h->REDetails.RDelst[2], 'u');
    EXPECT_EQ(h->DimDesc, "2*3");
    EXPECT_EQ(h->NElements, 6);
    // The first index moves fastest: in a 2*3 array (i, j) is value i + 2(j - 1), so (2, 3) is the
    // 6th value and (1, 2) the 3rd.
    EXPECT_EQ(h->HeadMat.Elem(2, 3), 6.0f);
    EXPECT_EQ(h->HeadMat.Elem(1, 2), 3.0f);
  }
}

// A labelled array of sizes 3, 1, 3, 2, 2: dimension 1 set REG (names
// read), 2 the single element "food", 3 set REG again (shares the list), 4
// status 'n' with the placeholder name unk2, 5 set SEC unknown.
HarFile LabelledFile() {
  HarLabels labels;
  // This counts the element lists stored in the file, not the dimensions with status 'k'. REG
  // serves dimensions 1 and 3 but is written once, so one strings record follows the labelling.
  labels.sets_to_read = 1;
  labels.ac_dim = 5;
  labels.coef_name = "coef x";
  labels.set_names = {"REG", "COM", "REG", "unk2", "SEC"};
  labels.status = "keknu";
  // Only the 'e' dimension has an element number: "food" is element 2 of COM. Its name comes from
  // element_names, whose length n_eltrd must match.
  labels.element_numbers = {0, 2, 0, 0, 0};
  labels.n_eltrd = 1;
  labels.element_names = {"food"};
  // 3*1*3*2*2 = 36 values, numbered from 1, so the value read at any position tells which place in
  // the file it came from.
  std::vector<float> values(36);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i + 1);
  HarFile file;
  // Order matters: labelling, then the set's elements, then the sizes, then a range and its
  // values. The sizes record opens the countdown with 3, which the range (2) and the values (1)
  // continue, and its size list is filled up to seven entries with 1.
  file.Add(HarName("LAB"))
      .Add(HarArrayDesc("RE", "FULL", "", {3, 1, 3, 2, 2}))
      .Add(HarLabelling(labels))
      .Add(HarStrings(1, 3, {"north", "south", "east"}, 12))
      .Add(HarInts({3, 7, 3, 1, 3, 2, 2, 1, 1}))
      .Add(HarRange(2, {{1, 3}, {1, 1}, {1, 3}, {1, 2}, {1, 2}}))
      .Add(HarFullSingles(1, values));
  return file;
}

TEST_F(HarReaderTest, LabelledArrayWithEveryStatusAndASharedSet) {
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHeadRec h = ReadOne(Write(LabelledFile(), layout), "LAB");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->HeadType, "RE");
    EXPECT_EQ(h->OrgHeadType, "RE");
    EXPECT_EQ(h->NDim, 5);
    const TREDetails& re = h->REDetails;
    EXPECT_EQ(re.CoefName, "coefx");  // filtered
    EXPECT_EQ(h->LongName, "coefx");  // an empty long name takes the coefficient name
    // The file says "keknu"; the 'n' of dimension 4 is read as 'u', which gives "kekuu".
    EXPECT_EQ(std::string(re.RDelst.Items.begin(), re.RDelst.Items.begin() + 5), "keku" "u");
    EXPECT_EQ(re.ElNo[2], 2);
    EXPECT_EQ(re.EltNam[1], "food");
    // Sets are stored from slot 7 downwards, so dimension d is in slot 8 - d: dimension 1 in 7,
    // dimension 5 in 3. For the single-element dimension the slot holds the element's name, not
    // its set COM.
    EXPECT_EQ(h->SetNames[7], "REG");
    EXPECT_EQ(h->SetNames[6], "food");
    EXPECT_EQ(h->SetNames[5], "REG");
    EXPECT_EQ(h->SetNames[4], "");  // unk2 for a 'u' dimension of size 2
    EXPECT_EQ(h->SetNames[3], "SEC");
    // Each part is the slot's name, or the size where the name is blank, which is why dimension 4
    // shows as 2.
    EXPECT_EQ(h->DimDesc, "REG*food*REG*2*SEC");
    EXPECT_EQ(h->DimSizeDesc, "3*1*3*2*2");
    ASSERT_NE(h->SetElements[7], nullptr);
    const std::vector<std::string> regions{"", "north", "south", "east"};
    EXPECT_EQ(*h->SetElements[7], regions);
    ASSERT_NE(h->SetElements[5], nullptr);
    // Dimension 3 gets the full REG list although the file stores it only once, for dimension 1.
    EXPECT_EQ(*h->SetElements[5], regions);
    ASSERT_NE(h->SetElements[6], nullptr);
    EXPECT_EQ(*h->SetElements[6], (std::vector<std::string>{"", "food"}));
    // Dimensions with status 'u' have no element list at all, not an empty one.
    EXPECT_EQ(h->SetElements[4], nullptr);
    EXPECT_EQ(h->SetElements[3], nullptr);
    EXPECT_EQ(h->HeadMat.Elem(3, 1, 3, 2, 2), 36.0f);
    EXPECT_EQ(h->HeadMat.Elem(2, 1, 1, 1, 1), 2.0f);
    // Dimension 2 has size 1, so one step in dimension 3 skips 3 values and (1, 1, 2, 1, 1) is the
    // 4th.
    EXPECT_EQ(h->HeadMat.Elem(1, 1, 2, 1, 1), 4.0f);
  }
}

TEST_F(HarReaderTest, UnkPlaceholderBlankedOnlyForItsOwnSize) {
  HarLabels labels;
  labels.ac_dim = 3;
  labels.set_names = {"unk7", "UNK7", "Unk7"};
  labels.status = "uuk";
  labels.element_numbers = {0, 0, 0};
  labels.sets_to_read = 1;
  HarFile file;
  // Three conditions are told apart here. Dimension 1 has status 'u' and a number equal to its
  // size, so its name is blanked; dimension 2 fails on size, 7 against 3; dimension 3 fails on
  // status, being 'k', and so needs the seven names stored below.
  file.Add(HarName("UNKS"))
      .Add(HarArrayDesc("RE", "SPSE", "placeholders", {7, 3, 7}))
      .Add(HarLabelling(labels))
      .Add(HarStrings(1, 7, {"a", "b", "c", "d", "e", "f", "g"}, 12))
      .Add(HarInts({0, 4, 4}))
      .Add(HarSparseSingles(1, 0, {}, {}));
  const PHeadRec h = ReadOne(Write(file, Layout::kFujitsu), "UNKS");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->SetNames[7], "");      // 'u', size 7
  EXPECT_EQ(h->SetNames[6], "UNK7");  // 'u', but size 3
  EXPECT_EQ(h->SetNames[5], "Unk7");  // a set with known names keeps its name
}

TEST_F(HarReaderTest, DoublesRoundedToSingle) {
  HarLabels labels;
  labels.ac_dim = 1;
  labels.set_names = {"Unk3"};
  labels.status = "u";
  labels.element_numbers = {0};
  HarFile file;
  // One header stores its doubles in full and the other as sparse pairs, so rounding and the
  // bad-value check are covered on both paths. The sparse header's last integer is 8, where those
  // holding singles have 4.
  file.Add(HarName("DBLF"))
      .Add(HarArrayDesc("DL", "FULL", "doubles", {4}))
      .Add(HarInts({3, 7, 4, 1, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 4}}))
      .Add(HarFullDoubles(1, {1.0 / 3.0, 1e300, -2.5, 3.4028235e38}))
      .Add(HarName("DBLS"))
      .Add(HarArrayDesc("DE", "SPSE", "sparse doubles", {3}))
      .Add(HarLabelling(labels))
      .Add(HarInts({2, 4, 8}))
      .Add(HarSparseDoubles(1, 2, {3, 1}, {0.1, -1e39}));
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHarData data = ReadAll(Write(file, layout));
    const THeadRecz* full = Header(data, "DBLF");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->HeadType, "DE");
    EXPECT_EQ(full->OrgHeadType, "DL");
    EXPECT_EQ(full->HeadMat.Elem(1), static_cast<float>(1.0 / 3.0));
    // Beyond the single range: an infinity once rounded, so a bad value.
    EXPECT_EQ(full->HeadMat.Elem(2), BadValueMark);
    EXPECT_EQ(full->HeadMat.Elem(3), -2.5f);
    // Just above the largest single, below the midpoint: rounds to it.
    EXPECT_EQ(full->HeadMat.Elem(4), std::numeric_limits<float>::max());
    EXPECT_EQ(full->HeadMat.NBadValues, 1);

    const THeadRecz* sparse = Header(data, "DBLS");
    ASSERT_NE(sparse, nullptr);
    EXPECT_EQ(sparse->HeadType, "DE");
    // "Unk3" is blanked as well, so the placeholder is recognised whatever its letter case.
    EXPECT_EQ(sparse->SetNames[7], "");
    // The sparse positions come as 3, 1, so 0.1 belongs to element 3 and -1e39 to element 1. The
    // latter is beyond the single range and is marked bad; element 2 is not listed and stays 0.
    EXPECT_EQ(sparse->HeadMat.Elem(1), BadValueMark);
    EXPECT_EQ(sparse->HeadMat.Elem(2), 0.0f);
    EXPECT_EQ(sparse->HeadMat.Elem(3), 0.1f);
    EXPECT_EQ(sparse->HeadMat.NBadValues, 1);
  }
}

TEST_F(HarReaderTest, FullBlocksInAnyOrderOverlapping) {
  // 4 × 3: a block of rows 3..4 × columns 2..3, then column 1, then a block
  // overwriting (2, 2) and (3, 2); (1, 2), (1, 3) and (2, 3) stay 0.
  HarFile file;
  // The countdown starts at 7: this sizes record plus three pairs of range and values. Later
  // blocks win, so (3, 2) is first 32 and ends as -32.
  file.Add(HarName("BLKS"))
      .Add(HarArrayDesc("RL", "FULL", "blocks", {4, 3}))
      .Add(HarInts({7, 7, 4, 3, 1, 1, 1, 1, 1}))
      .Add(HarRange(6, {{3, 4}, {2, 3}}))
      .Add(HarFullSingles(5, {32, 42, 33, 43}))
      .Add(HarRange(4, {{1, 4}, {1, 1}}))
      .Add(HarFullSingles(3, {11, 21, 31, 41}))
      .Add(HarRange(2, {{2, 3}, {2, 2}}))
      .Add(HarFullSingles(1, {-22, -32}));
  const PHeadRec h = ReadOne(Write(file, Layout::kLahey), "BLKS");
  ASSERT_NE(h, nullptr);
  const float want[4][3] = {{11, 0, 0}, {21, -22, 0}, {31, -32, 33}, {41, 42, 43}};
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(h->HeadMat.Elem(i, j), want[i - 1][j - 1]);
  }
  EXPECT_EQ(h->HeadMat.NBadValues, 0);
}

TEST_F(HarReaderTest, SparseOverSeveralRecordsAndEmpty) {
  HarFile file;
  // Here the sizes record is padded with 80 blanks, while SPS0 below ends after its three
  // integers; both forms must be read. The 3 is the number of stored values, spread over two
  // records as 2 + 1.
  file.Add(HarName("SPS1"))
      .Add(HarArrayDesc("RL", "SPSE", "sparse", {3, 2}))
      .Add(PayloadBuilder().RecHead().Int32(3).Int32(4).Int32(4).Fill(80, std::byte{' '}))
      .Add(HarSparseSingles(2, 3, {5, 1}, {7.5f, 1.5f}))
      .Add(HarSparseSingles(1, 3, {6}, {-1.0f}))
      .Add(HarName("SPS0"))
      .Add(HarArrayDesc("RL", "SPSE", "all zero", {3, 2}))
      .Add(HarInts({0, 4, 4}))
      .Add(HarSparseSingles(1, 0, {}, {}));
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHarData data = ReadAll(Write(file, layout));
    const THeadRecz* h = Header(data, "SPS1");
    ASSERT_NE(h, nullptr);
    // Sparse positions count from 1 down the columns: with 3 rows, position 5 is row 2 of column
    // 2, and 6 is row 3 of column 2. They need not be in rising order within a record.
    const float want[3][2] = {{1.5f, 0}, {0, 7.5f}, {0, -1.0f}};
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 2; ++j) EXPECT_EQ(h->HeadMat.Elem(i, j), want[i - 1][j - 1]);
    }
    const THeadRecz* zero = Header(data, "SPS0");
    ASSERT_NE(zero, nullptr);
    // Values() holds exactly 3 * 2 entries, with no filler at the front as the string lists have.
    // An array with no stored values still gets its full size, all zeros.
    EXPECT_EQ(zero->HeadMat.Values().size(), 6u);
    for (float v : zero->HeadMat.Values()) EXPECT_EQ(v, 0.0f);
  }
}

TEST_F(HarReaderTest, NonFiniteValuesMarkedAndCounted) {
  HarFile file;
  // FULL and SPSE serve here as header names as well as storage words. The three headers take a
  // bad value through full, sparse and matrix records in turn.
  file.AddRL("FULL", {5}, {kNaN, kInf, -kInf, 2.0f, -kNaN})
      .Add(HarName("SPSE"))
      .Add(HarArrayDesc("RL", "SPSE", "sparse", {4}))
      .Add(HarInts({2, 4, 4}))
      .Add(HarSparseSingles(1, 2, {4, 2}, {kInf, 3.0f}))
      .Add(HarName("MATR"))
      .Add(HarDesc("2R", "FULL", "matrix", {2, 2, 2}))
      .Add(HarMatrixSingles(1, 2, 2, 1, 2, 1, 2, {kNaN, 1, 2, -kInf}));
  const PHarData data = ReadAll(Write(file, Layout::kFujitsu));
  const THeadRecz* full = Header(data, "FULL");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->HeadMat.NBadValues, 4);
  for (int i : {1, 2, 3, 5}) EXPECT_EQ(full->HeadMat.Elem(i), BadValueMark);
  EXPECT_EQ(full->HeadMat.Elem(4), 2.0f);
  const THeadRecz* sparse = Header(data, "SPSE");
  ASSERT_NE(sparse, nullptr);
  EXPECT_EQ(sparse->HeadMat.NBadValues, 1);
  EXPECT_EQ(sparse->HeadMat.Elem(4), BadValueMark);
  EXPECT_EQ(sparse->HeadMat.Elem(2), 3.0f);
  const THeadRecz* matrix = Header(data, "MATR");
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->HeadMat.NBadValues, 2);
  // The matrix values run down the columns: NaN at (1, 1), 1 at (2, 1), 2 at (1, 2) and minus
  // infinity at (2, 2).
  EXPECT_EQ(matrix->HeadMat.Elem(1, 1), BadValueMark);
  EXPECT_EQ(matrix->HeadMat.Elem(2, 2), BadValueMark);
  EXPECT_EQ(matrix->HeadMat.Elem(1, 2), 2.0f);
}

TEST_F(HarReaderTest, NonFiniteValuesFoundAnywhereInALongRun) {
  // A run is first scanned in blocks of values, then value by value at its
  // end: a bad value in any block or in the tail is found, and only those.
  struct Case {
    const char* name;
    std::vector<int> bad;  // 0-based positions in a run of 53 values
  };
  // These positions depend on the reader's block width. If that changes, choose them again so that
  // 47 still ends a block and 52 still falls in the tail.
  const Case cases[] = {{"none", {}},
                        {"first", {0}},
                        {"in a middle block", {17}},
                        {"last of a block", {47}},
                        {"in the tail", {52}},
                        {"several", {3, 16, 31, 48, 50}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> values(53);
    // Each value is different and exact in single precision, so a value moved or marked by mistake
    // shows up.
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) + 0.5f;
    for (size_t k = 0; k < c.bad.size(); ++k) {
      // NaN and minus infinity alternate, so the "several" case puts both kinds in one run.
      values[static_cast<size_t>(c.bad[k])] = (k % 2 == 0) ? kNaN : -kInf;
    }
    HarFile file;
    file.AddRL("LONG", {53}, values);
    const PHarData data = ReadAll(Write(file, Layout::kFujitsu));
    const THeadRecz* h = Header(data, "LONG");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->HeadMat.NBadValues, static_cast<int64_t>(c.bad.size()));
    for (int i = 0; i < 53; ++i) {
      const bool bad = std::find(c.bad.begin(), c.bad.end(), i) != c.bad.end();
      EXPECT_EQ(h->HeadMat.Elem(i + 1), bad ? BadValueMark : static_cast<float>(i) + 0.5f) << i;
    }
  }
}

TEST_F(HarReaderTest, ScalarOfNoDimensions) {
  HarLabels labels;  // AcDim 0: a scalar
  HarFile file;
  // No dimensions still means one value: the size list is all 1s and the range record is empty.
  // The number is delivered in ScalarValue, and the description is "1" rather than blank.
  file.Add(HarName("SCAL"))
      .Add(HarArrayDesc("RE", "FULL", "a scalar", {}))
      .Add(HarLabelling(labels))
      .Add(HarInts({3, 7, 1, 1, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {}))
      .Add(HarFullSingles(1, {2.5f}));
  const PHeadRec h = ReadOne(Write(file, Layout::kLahey), "SCAL");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->NDim, 0);
  EXPECT_EQ(h->ScalarValue, 2.5f);
  EXPECT_EQ(h->DimDesc, "1");
}

TEST_F(HarReaderTest, ReservedHeadersGoToTheirSlotsLaterOneKept) {
  // XXCD appears twice, the second time in lower case, and the later one must take the slot. XXAB
  // begins with XX but has no slot of its own, so it stays in the list.
  HarFile file;
  file.Add1C("XXCD", {"at first"}, 70)
      .Add1C("DATA", {"x"}, 4)
      .Add1C("XXAB", {"kept in the list"}, 20)
      .Add1C("xxcd", {"at second"}, 70)
      .Add1C("XXFF", {"apart"}, 8);
  const PHarData data = ReadAll(Write(file, Layout::kFujitsu));
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->CreationDateHead, nullptr);
  EXPECT_EQ((*data->CreationDateHead->StringRec)[1], "at second");
  ASSERT_NE(data->XXFFHead, nullptr);
  EXPECT_EQ((*data->XXFFHead->StringRec)[1], "apart");
  // Missing reserved headers are completed; "XX" headers come first.
  EXPECT_NE(data->HistoryHead, nullptr);
  EXPECT_NE(data->CreatingProgHead, nullptr);
  EXPECT_NE(data->CompilerHead, nullptr);
  // Of the five headers written, both XXCD and XXFF go to slots, which leaves two. The headers
  // completed by the reader are not counted either. XXAB moves ahead of DATA although it comes
  // later in the file.
  ASSERT_EQ(data->NHeaders, 2);
  EXPECT_EQ(data->Headers[1]->Name, "XXAB");
  EXPECT_EQ(data->Headers[2]->Name, "DATA");
}

TEST_F(HarReaderTest, SortedWhenAsked) {
  HarFile file;
  file.Add1C("ZETA", {"z"}, 1).Add1C("ALFA", {"a"}, 1).Add1C("XXAB", {"x"}, 1);
  PHarData data;
  // Starts as true so that the check below proves the call clears it.
  bool had_bad = true;
  std::string msg;
  ASSERT_TRUE(ReadHarFile(Write(file, Layout::kLahey), data, true, false, had_bad, msg)) << msg;
  EXPECT_FALSE(had_bad);
  ASSERT_EQ(data->NHeaders, 3);
  // XXAB leads although ALFA sorts before it by name; only the headers after the XX group are in
  // alphabetical order.
  EXPECT_EQ(data->Headers[1]->Name, "XXAB");
  EXPECT_EQ(data->Headers[2]->Name, "ALFA");
  EXPECT_EQ(data->Headers[3]->Name, "ZETA");
}

TEST_F(HarReaderTest, OneHeaderByNameOrNil) {
  HarFile file;
  // CTRL occurs twice with different types, so the 2I type and the value 10 prove that the first
  // match is returned.
  file.Add1C("FRST", {"one"}, 3)
      .Add(HarName("CTRL"))
      .Add(HarDesc("2I", "FULL", "control", {2, 3, 1}))
      .Add(HarMatrixInts(1, 3, 1, 1, 3, 1, 1, {10, 2, 1}))
      .Add1C("CTRL", {"a second CTRL is not read"}, 30);
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const std::string path = Write(file, layout);
    const PHeadRec ctrl = ReadOne(path, "ctrl");
    ASSERT_NE(ctrl, nullptr);
    EXPECT_EQ(ctrl->Name, "CTRL");
    EXPECT_EQ(ctrl->HeadType, "2I");
    EXPECT_EQ(ctrl->IntData->At(0, 0), 10);
    EXPECT_EQ(ReadOne(path, "NONE"), nullptr);
  }
}

TEST_F(HarReaderTest, HeaderVariableMustBeNil) {
  HarFile file;
  file.Add1C("ONE", {"x"}, 1);
  const std::string path = Write(file, Layout::kLahey);
  // The path is valid and holds the header asked for, so only the pointer that is already set can
  // cause the refusal. The message repeats the name as the caller typed it, in lower case.
  PHeadRec head = std::make_unique<THeadRecz>();
  std::string msg;
  EXPECT_FALSE(ReadHeaderFromHarFile(path, "one", false, head, msg));
  EXPECT_EQ(msg, "Expected Nil Pointer [ReadHeaderFromHarFile:one]");
  PHarData data = std::make_unique<THarData>();
  bool had_bad = false;
  EXPECT_FALSE(ReadHarFile(path, data, false, false, had_bad, msg));
  EXPECT_EQ(msg, "Expected Nil Pointer [ReadHarFile]");
  EXPECT_NE(data, nullptr);  // the caller's file is left alone
}

// The unknown type XY sits between two good headers, and its records are otherwise well formed, so
// a reader told to skip it can go on to AFTR.
HarFile FileWithBadType() {
  HarFile file;
  file.Add1C("GOOD", {"before"}, 6)
      .Add(HarName("BADH"))
      .Add(HarDesc("XY", "FULL", "unknown kind", {2, 1, 1}))
      .Add(HarMatrixInts(1, 1, 1, 1, 1, 1, 1, {5}))
      .Add1C("AFTR", {"after"}, 5);
  return file;
}

TEST_F(HarReaderTest, BadTypeStopsTheRead) {
  const std::string msg = ReadFails(Write(FileWithBadType(), Layout::kFujitsu));
  // The routine names run from the innermost outwards, each caller adding its own as the failure
  // passes up. The whole text is compared, including the CR LF line ends, so renaming a routine in
  // the trace breaks this test.
  EXPECT_EQ(msg,
            "Bad details at header \"BADH\"\r\n"
            "Unrecognized Data Type XY\r\n"
            "You may be able to read this data using a more recent version of this program.\r\n"
            "The Browsel option \"Ignore Bad Headers\" lets you see remaining good headers.\r\n"
            " [GetIntsExpected] [GetDesc] [GetHeaderDetails] [GetHeaderRecord]"
            " [ReadMoreIntoHarFile] [ReadHarFile]");
}

TEST_F(HarReaderTest, BadTypeSkippedWhenAsked) {
  const std::string path = Write(FileWithBadType(), Layout::kLahey);
  PHarData data;
  // Starts as false, so the true expected below has to come from the call.
  bool had_bad = false;
  std::string msg;
  ASSERT_TRUE(ReadHarFile(path, data, false, true, had_bad, msg)) << msg;
  EXPECT_TRUE(had_bad);
  ASSERT_EQ(data->NHeaders, 2);
  EXPECT_EQ(data->Headers[1]->Name, "GOOD");
  EXPECT_EQ(data->Headers[2]->Name, "AFTR");

  PHeadRec head;
  EXPECT_FALSE(ReadHeaderFromHarFile(path, "BADH", false, head, msg));
  // The first 27 characters are the 25 of the text plus CR LF. A single-header read has no "Bad
  // details at header" line in front, unlike a whole-file read.
  EXPECT_EQ(msg.substr(0, 27), "Unrecognized Data Type XY\r\n");
  EXPECT_TRUE(msg.ends_with("[GetIntsExpected] [GetDesc] [GetHeaderDetails]"
                            " [ReadHeaderFromHarFile:BADH]"))
      << msg;
  // The read refuses a pointer that is already set, so it is cleared whatever the failed call left
  // in it.
  head.reset();
  // Skipping a bad header counts as success and leaves head nil, so a caller has to test the
  // pointer as well as the result.
  EXPECT_TRUE(ReadHeaderFromHarFile(path, "BADH", true, head, msg)) << msg;
  EXPECT_EQ(head, nullptr);
}

TEST_F(HarReaderTest, MissingFile) {
  PHarData data;
  bool had_bad = false;
  std::string msg;
  // Nothing is written under this name. The directory is the test's own, so the file is sure to be
  // absent.
  const std::string path = dir_.File("absent.har");
  EXPECT_FALSE(ReadHarFile(path, data, false, false, had_bad, msg));
  EXPECT_EQ(msg, "File " + path + " does not exist.  [ReadMoreIntoHarFile] [ReadHarFile]");
}

TEST_F(HarReaderTest, TruncatedFileReportsTheRecordLayer) {
  // Layout detection reads five records; the cut lies beyond them.
  HarFile file;
  file.Add1C("FRST", {"x"}, 1).AddRL("ARR", {3}, {1, 2, 3});
  Bytes bytes = file.Build(Layout::kFujitsu);
  // Two bytes short, the file fails only while ARR's values are read. The trace shows that name
  // padded to four characters, "ARR ", and starts at the lowest file routine.
  bytes.resize(bytes.size() - 2);
  const std::string msg = ReadFails(dir_.Write("cut.har", bytes));
  EXPECT_EQ(msg,
            "Unexpected end-of-file [FileRead] [FujiChkRecLen] [GetLaheyRecA] [GetRecBuf]"
            " [GetRLData] [ReadHeaderData:ARR ] [ReadMoreIntoHarFile] [ReadHarFile]");
}

TEST_F(HarReaderTest, InsufficientMemoryForTheFile) {
  HarFile file;
  file.Add1C("BIG", std::vector<std::string>(300, std::string(10, 'x')), 10);
  const std::string path = Write(file, Layout::kFujitsu);
  // The object needs a name: a temporary would be destroyed at the end of this statement, before
  // the read. It is made after the file is written, so the figures it sets are in force for the
  // read alone.
  const ScopedMemFigures memory(2, 0);
  const std::string msg = ReadFails(path);
  // The strings come to some 3,000 bytes, which shows as 0MB once given in whole megabytes; the
  // two figures therefore look equal although the read is refused.
  EXPECT_EQ(msg, "Insufficient Memory to read HAR file " + path +
                     "\r\n  required:0MB  available:0MB [ReadMoreIntoHarFile] [ReadHarFile]");
}

}  // namespace
}  // namespace olsfit::test
