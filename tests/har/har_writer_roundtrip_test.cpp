// Files of every kind, built byte by byte in either layout and either format
// version, are read, written and read again: the second reading must equal
// the first. Also: the output may name the input, and a failed write leaves
// it as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "har/har_edit.h"
#include "har/har_reader.h"
#include "har/har_writer.h"
#include "har/written_file.h"
#include "testing/har_builder.h"
#include "testing/record_builder.h"
#include "testing/har_files.h"

namespace olsfit {
namespace {

using test::Bytes;
using test::HarFile;
using test::Layout;

// The set name a reader shows: the writer's "Unk" + size placeholder of an
// unknown dimension reads back blank.
std::string ShownSetName(const THeadRecz& h, int d) {
  // Set names are indexed by dimension from 1, but sizes count down from 7, hence Dims[8 - d]. An
  // unknown first dimension of size 3 has its size in Dims[7] and the placeholder "Unk3", which is
  // shown as blank. The status is tested as well, so that a known set with such a name keeps it.
  const std::string& name = h.REDetails.StName[d];
  if (h.REDetails.RDelst[d] == 'u' && name == UnkSetName(h.Dims[8 - d])) return "";
  return name;
}

// What "reads equal" means: the same kind, name, description, sizes, data and
// labelling. The type found in the file, the storage form and the version-3
// bookkeeping may differ: the writer chooses them.
void ExpectSameHeader(const THeadRecz& a, const THeadRecz& b) {
  SCOPED_TRACE("header " + a.Name);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.LongName, b.LongName);
  EXPECT_EQ(a.HeadType, b.HeadType);
  EXPECT_EQ(a.IsRealHead, b.IsRealHead);
  // String lists have neither array sizes nor labels, so they are compared by count, width and
  // strings, and the function returns before the array checks.
  if (a.HeadType == "1C") {
    EXPECT_EQ(a.NStrings, b.NStrings);
    EXPECT_EQ(a.LenString, b.LenString);
    ASSERT_TRUE(a.StringRec && b.StringRec);
    for (int32_t i = 1; i <= a.NStrings; ++i) {
      EXPECT_EQ(a.StringRec->at(static_cast<size_t>(i)), b.StringRec->at(static_cast<size_t>(i)));
    }
    return;
  }
  EXPECT_EQ(a.Dims, b.Dims);
  if (a.HeadType == "2I") {
    EXPECT_EQ(a.NRows, b.NRows);
    EXPECT_EQ(a.NCols, b.NCols);
    // An empty matrix may have no value array. Both sides must then lack it, and the values are
    // touched only when both have one.
    if (a.IntData && b.IntData) {
      EXPECT_TRUE(std::equal(a.IntData->Values().begin(), a.IntData->Values().end(),
                             b.IntData->Values().begin(), b.IntData->Values().end()));
    } else {
      EXPECT_EQ(a.IntData == nullptr, b.IntData == nullptr);
    }
    return;
  }
  ASSERT_TRUE(a.IsRealHead);
  EXPECT_EQ(a.NDim, b.NDim);
  const auto va = a.HeadMat.Values();
  const auto vb = b.HeadMat.Values();
  // The sizes must agree before the loop, which indexes both arrays by the length of the first.
  // Values are compared exactly, so a fixture must not hold a NaN, which differs even from itself.
  ASSERT_EQ(va.size(), vb.size());
  for (size_t i = 0; i < va.size(); ++i) {
    ASSERT_EQ(va[i], vb[i]) << "element " << i;
  }
  const TREDetails& ra = a.REDetails;
  const TREDetails& rb = b.REDetails;
  EXPECT_EQ(ra.AcDim, rb.AcDim);
  // The file holds 12 characters of the coefficient name, so only that much of the first header's
  // name can come back. The arguments are therefore not interchangeable: a is the header before
  // writing, b the one read afterwards.
  EXPECT_EQ(ra.CoefName.substr(0, 12), rb.CoefName);
  EXPECT_EQ(ra.NEltrd, rb.NEltrd);
  for (int d = 1; d <= std::min(ra.AcDim, 7); ++d) {
    SCOPED_TRACE("dimension " + std::to_string(d));
    EXPECT_EQ(ShownSetName(a, d), ShownSetName(b, d));
    EXPECT_EQ(ra.RDelst[d], rb.RDelst[d]);
    EXPECT_EQ(a.SetNames[8 - d], b.SetNames[8 - d]);
    // The element number has a meaning only for a dimension reduced to one element of its set,
    // status 'e'.
    if (ra.RDelst[d] == 'e') {
      EXPECT_EQ(ra.ElNo[d], rb.ElNo[d]);
    }
    const PStrVec& la = a.SetElements[8 - d];
    const PStrVec& lb = b.SetElements[8 - d];
    ASSERT_EQ(la == nullptr, lb == nullptr);
    if (la) {
      // A single-element dimension has one label, whatever its set's size; the others have one
      // label for each position, from 1 to the size of the dimension.
      const int32_t size = ra.RDelst[d] == 'e' ? 1 : a.Dims[8 - d];
      for (int32_t i = 1; i <= size; ++i) {
        EXPECT_EQ(la->at(static_cast<size_t>(i)), lb->at(static_cast<size_t>(i)));
      }
    }
  }
  for (int j = 1; j <= std::min(ra.NEltrd, 7); ++j) EXPECT_EQ(ra.EltNam[j], rb.EltNam[j]);
}

void ExpectSameFile(const THarData& a, const THarData& b) {
  // Stops at a differing count, since the loop below uses the first file's count to index both
  // lists. The history is held outside the list and is compared separately; it must be present
  // even for a file that has none.
  ASSERT_EQ(a.NHeaders, b.NHeaders);
  for (int32_t i = 1; i <= a.NHeaders; ++i) {
    ASSERT_TRUE(a.Headers[i] && b.Headers[i]);
    ExpectSameHeader(*a.Headers[i], *b.Headers[i]);
  }
  ASSERT_TRUE(a.HistoryHead && b.HistoryHead);
  ExpectSameHeader(*a.HistoryHead, *b.HistoryHead);
}

// A labelled real array: dimension 1 a set of 3, dimension 2 a single element
// (so the element dimension is not the first), dimension 3 the same set as
// dimension 1.
void AddLabelled(HarFile& file, std::string_view name) {
  test::HarLabels labels;
  // COM labels two dimensions, but its element list is stored once and serves both.
  labels.sets_to_read = 1;
  labels.ac_dim = 3;
  labels.coef_name = "coefficient";
  labels.set_names = {"COM", "REG", "COM"};
  labels.status = "kek";
  // The second dimension stands for element 2 of REG; its label "north" comes from element_names
  // instead of an element list.
  labels.element_numbers = {0, 2, 0};
  labels.n_eltrd = 1;
  labels.element_names = {"north"};
  // The records after the labels carry a counter that runs down to 1: the sizes have 3, the index
  // ranges 2 and the values 1. The nine values fill 3 x 1 x 3 elements.
  file.Add(test::HarName(name))
      .Add(test::HarArrayDesc("RE", "FULL", "labelled", {3, 1, 3}))
      .Add(test::HarLabelling(labels))
      .Add(test::HarStrings(1, 3, {"food", "cars", "wood"}, 12))
      .Add(test::HarInts({3, 7, 3, 1, 3, 1, 1, 1, 1}))
      .Add(test::HarRange(2, {{1, 3}, {1, 1}, {1, 3}}))
      .Add(test::HarFullSingles(1, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Every version-1 kind the reader knows.
HarFile Version1File() {
  HarFile file;
  // The width must be 60, the only one the writer accepts for a history.
  file.Add1C("XXHS", {"first line", "second line"}, 60, "File History");
  file.Add1C("STRS", {"a", "bb", "ccc"}, 5);
  file.Add(test::HarName("INTS"))
      .Add(test::HarDesc("2I", "FULL", "integers", {2, 3, 2}))
      .Add(test::HarMatrixInts(1, 3, 2, 1, 3, 1, 2, {1, 2, 3, 4, 5, 6}));
  file.Add(test::HarName("MAT"))
      .Add(test::HarDesc("2R", "FULL", "real matrix", {2, 4, 3}))
      .Add(test::HarMatrixSingles(1, 4, 3, 1, 4, 1, 3,
                                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5f}));
  file.AddRL("RL", {3, 2}, {1, 2, 3, 4, 5, 6});
  AddLabelled(file, "LAB");
  // Sparse positions are 1-based over the whole array, so position 20 is the last element of the 4
  // x 5 array.
  file.Add(test::HarName("SPAR"))
      .Add(test::HarArrayDesc("RL", "SPSE", "sparse", {4, 5}))
      .Add(test::HarInts({2, 4, 4}))
      .Add(test::HarSparseSingles(1, 2, {3, 20}, {1.5f, -2.5f}));
  // 0.125 is exact in single precision, so narrowing the double on reading does not change it.
  file.Add(test::HarName("DSPA"))
      .Add(test::HarArrayDesc("DL", "SPSE", "double sparse", {10}))
      .Add(test::HarInts({1, 4, 8}))
      .Add(test::HarSparseDoubles(1, 1, {7}, {0.125}));
  // A dimension of size 0 has the index range 1 to 0, and the value record that follows carries no
  // values.
  file.Add(test::HarName("EMPT"))
      .Add(test::HarArrayDesc("RL", "FULL", "empty", {2, 0}))
      .Add(test::HarInts({3, 7, 2, 0, 1, 1, 1, 1, 1}))
      .Add(test::HarRange(2, {{1, 2}, {1, 0}}))
      .Add(test::HarFullSingles(1, {}));
  return file;
}

// Version-3 headers of each kind the reader converts.
HarFile Version3File() {
  HarFile file;
  test::HarV3Info rl;
  rl.name = "V3RL";
  rl.type = "rl";
  rl.dims = {2, 3};
  rl.long_name = "version 3 reals";
  file.Add(test::HarName("V3RL")).Add(test::HarV3Head(rl));
  file.Add(test::HarV3Singles({2, 3}, {1, 2, 3, 4, 5, 6}, 4));

  // Starts as a copy of rl, so the sizes 2 and 3 stay; the fields not set again below keep their
  // values too.
  test::HarV3Info re = rl;
  re.name = "V3RE";
  re.type = "re";
  re.long_name = "version 3 labelled";
  test::HarLabels labels;
  // Both sets are known, so two lists follow the labelling in the order of the dimensions: two
  // labels for AB, then three for XYZ.
  labels.sets_to_read = 2;
  labels.ac_dim = 2;
  labels.coef_name = "coef";
  labels.set_names = {"AB", "XYZ"};
  labels.status = "kk";
  labels.element_numbers = {0, 0};
  labels.int64_numbers = true;
  file.Add(test::HarName("V3RE")).Add(test::HarV3Head(re)).Add(test::HarLabelling(labels));
  file.Add(test::HarV3Strings({"a", "b"}, 12)).Add(test::HarV3Strings({"x", "y", "z"}, 12));
  // Five of six values are zero, a share above the threshold of 60 percent, so this header is
  // written in sparse form, while the dense V3RL is written in full.
  file.Add(test::HarV3Singles({2, 3}, {0, 0, 7, 0, 0, 0}, 6));

  test::HarV3Info il = rl;
  il.name = "V3IL";
  il.type = "il";
  il.long_name = "version 3 integers";
  file.Add(test::HarName("V3IL")).Add(test::HarV3Head(il));
  file.Add(test::HarV3Ints({2, 3}, {1, 2, 3, 4, 5, 6}, 6));

  test::HarV3Info dl = rl;
  dl.name = "V3DL";
  dl.type = "dl";
  dl.dims = {5};
  dl.long_name = "version 3 doubles";
  file.Add(test::HarName("V3DL")).Add(test::HarV3Head(dl));
  file.Add(test::HarV3Doubles({5}, {0, 0, 0, 2.5, 0}, 5));
  return file;
}

class HarRoundTripTest : public ::testing::Test {
 protected:
  // A real array goes out in sparse form when more than 60 percent of its values are zero.
  HarWriteOptions options_{.sparse_threshold_percent = 60};

  test::ScratchDir dir_;
};

TEST_F(HarRoundTripTest, EveryKindOfEitherLayoutAndVersionReadsEqualAfterWriting) {
  struct Case {
    const char* name;
    HarFile file;
    Layout layout;
  };
  const Case cases[] = {{"version 1, Lahey", Version1File(), Layout::kLahey},
                        {"version 1, Fujitsu", Version1File(), Layout::kFujitsu},
                        {"version 3, Lahey", Version3File(), Layout::kLahey},
                        {"version 3, Fujitsu", Version3File(), Layout::kFujitsu}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir_.Write("in.har", c.file.Build(c.layout));
    const std::string out = dir_.File("out.har");
    PHarData first = test::ReadHarBack(in);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->LaheyLayout, c.layout == Layout::kLahey);
    std::string msg;
    ASSERT_TRUE(WriteHarFile(out, "roundtrip", "now", msg, first.get(), options_)) << msg;
    // Writing changes the data in memory: the layout flag now describes the file just written.
    EXPECT_FALSE(first->LaheyLayout);
    // Always the Fujitsu layout: the file starts with the length 4 of the
    // first header name.
    const Bytes written = test::ReadFileBytes(out);
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written::Int32At(written, 0), 4);

    PHarData again = test::ReadHarBack(out);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->LaheyLayout);
    // The input is read a second time because the write has altered the first reading, for example
    // its layout flag; the comparison needs what the input itself says.
    PHarData fresh = test::ReadHarBack(in);
    ASSERT_TRUE(fresh);
    ExpectSameFile(*fresh, *again);
  }
}

TEST_F(HarRoundTripTest, LabelsOfAnElementDimensionAfterTheFirstSurvive) {
  HarFile file;
  AddLabelled(file, "LAB");
  const std::string in = dir_.Write("in.har", file.Build(Layout::kFujitsu));
  PHarData data = test::ReadHarBack(in);
  ASSERT_TRUE(data);
  std::string msg;
  ASSERT_TRUE(WriteHarFile(dir_.File("out.har"), "x", "now", msg, data.get(), options_)) << msg;
  const auto headers = written::ReadWrittenHeaders(dir_.File("out.har"));
  // Written names are padded to four characters, hence the blank after LAB.
  const auto lab = written::FindWritten(headers, "LAB ");
  ASSERT_FALSE(lab.records.empty());
  EXPECT_EQ(lab.records[0], test::HarArrayDesc("RE", "FULL", "labelled", {3, 1, 3}));
  PHarData again = test::ReadHarBack(dir_.File("out.har"));
  ASSERT_TRUE(again);
  const THeadRecz& h = *again->Headers[1];
  EXPECT_EQ(h.REDetails.RDelst[2], 'e');
  EXPECT_EQ(h.REDetails.EltNam[1], "north");
  EXPECT_EQ(h.REDetails.StName[1], "COM");
  // Dimension 2 is at index 8 - 2 = 6, and as a single-element dimension it shows the element's
  // name where others show their set's.
  EXPECT_EQ(h.SetNames[6], "north");
  // Dimension 3 has no list of its own in the file; it gets that of COM, read once for dimension
  // 1.
  ASSERT_TRUE(h.SetElements[5]);
  EXPECT_EQ(h.SetElements[5]->at(3), "wood");
}

TEST_F(HarRoundTripTest, ADenseDoubleArrayIsRefused) {
  HarFile file;
  file.Add(test::HarName("PDEN"))
      .Add(test::HarArrayDesc("DL", "FULL", "dense doubles", {3}))
      .Add(test::HarInts({3, 7, 3, 1, 1, 1, 1, 1, 1}))
      .Add(test::HarRange(2, {{1, 3}}))
      .Add(test::HarFullDoubles(1, {1, 2, 3}));
  // With no zero among the values the array is due for full storage, and its type is still a
  // double one. The writer has no full form for doubles and refuses; the version-1 file above
  // holds doubles only in sparse form.
  PHarData data = test::ReadHarBack(dir_.Write("in.har", file.Build(Layout::kLahey)));
  ASSERT_TRUE(data);
  std::string msg;
  EXPECT_FALSE(WriteHarFile(dir_.File("out.har"), "x", "now", msg, data.get(), options_));
  EXPECT_EQ(msg,
            "WriteDouble not expected here [WriteV1RealFull] [WriteRLData] [WriteHead:PDEN] "
            "[WriteHarFile]");
}

TEST_F(HarRoundTripTest, TheOutputMayNameTheInput) {
  HarFile file = Version1File();
  const std::string path = dir_.Write("data.har", file.Build(Layout::kLahey));
  PHarData data = test::ReadHarBack(path);
  ASSERT_TRUE(data);
  PHeadRec extra;
  std::string msg;
  // The added header proves that the file was really replaced, and finding LAB afterwards shows
  // that the old headers went along.
  ASSERT_TRUE(Create2I(extra, "NEW", "added", 1, 1, msg));
  ASSERT_TRUE(AddHeaderNil(data.get(), extra, msg));
  ASSERT_TRUE(WriteHarFile(path, "x", "now", msg, data.get(), options_)) << msg;
  PHarData again = test::ReadHarBack(path);
  ASSERT_TRUE(again);
  EXPECT_GT(FindHeader(again.get(), "NEW"), 0);
  EXPECT_GT(FindHeader(again.get(), "LAB"), 0);
}

TEST_F(HarRoundTripTest, AFailedWriteOverTheInputLeavesItAsItWas) {
  // A history of width 70 reads, but the writer refuses it after it began.
  HarFile file;
  file.Add1C("XXHS", {"a line of a wider history"}, 70, "File History");
  file.AddRL("DATA", {2}, {1, 2});
  // The bytes are kept in memory, since the write below aims at the very file they were stored in.
  const Bytes original = file.Build(Layout::kFujitsu);
  const std::string path = dir_.Write("data.har", original);
  PHarData data = test::ReadHarBack(path);
  ASSERT_TRUE(data);
  std::string msg;
  EXPECT_FALSE(WriteHarFile(path, "x", "now", msg, data.get(), options_));
  EXPECT_EQ(msg, "History strings are of length 70 should be 60. [WriteHarFile]");
  EXPECT_EQ(test::ReadFileBytes(path), original);
  // Exactly one entry, data.har: the failed write left no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(HarRoundTripTest, ListsAndColumnsBeyondOneRecordReadBack) {
  PHarData data;
  std::string msg;
  ASSERT_TRUE(NewHarData(data, msg));
  // 700000 labels of 12 characters: 8.4 MB, more than one record holds.
  constexpr int32_t kLabels = 700000;
  // One slot more than there are labels, since slot 0 of such a list is not used.
  auto labels = std::make_shared<TStrVec>(kLabels + 1);
  for (int32_t i = 1; i <= kLabels; ++i) (*labels)[static_cast<size_t>(i)] = "p" + std::to_string(i);
  // The string header gets its own copy, so it does not share one list object with the labelled
  // array.
  PStrVec strings = std::make_shared<TStrVec>(*labels);
  PHeadRec head;
  ASSERT_TRUE(Create1C(head, "PRED", "labels", strings, kLabels, 12, msg)) << msg;
  ASSERT_TRUE(AddHeaderNil(data.get(), head, msg));
  TDims7 dims = OnesDims7();
  dims[7] = kLabels;
  ASSERT_TRUE(CreateUnLabelledRE(head, "LBIG", "labelled", 1, dims, true, msg)) << msg;
  // A single nonzero value keeps the array's data sparse and small, so that its long label list is
  // what exceeds a record.
  head->HeadMat.Values()[5] = 1.0f;
  LabelDimension(*head, 1, "OBS", labels);
  ASSERT_TRUE(AddHeaderNil(data.get(), head, msg));
  // One column of 2000000 integers takes 8000000 bytes before any record head, so even a single
  // column has to be split.
  ASSERT_TRUE(Create2I(head, "ICOL", "long columns", 2000000, 2, msg));
  for (size_t i = 0; i < head->IntData->Values().size(); ++i) {
    // The largest value is 3999999 * 7 = 27999993, well inside 32 bits.
    head->IntData->Values()[i] = static_cast<int32_t>(i * 7);
  }
  ASSERT_TRUE(AddHeaderNil(data.get(), head, msg));

  const std::string out = dir_.File("big.har");
  ASSERT_TRUE(WriteHarFile(out, "x", "now", msg, data.get(), options_)) << msg;
  PHarData again = test::ReadHarBack(out);
  ASSERT_TRUE(again);
  // The file also holds the reserved headers the writer adds, but the reader keeps those out of
  // the numbered list.
  ASSERT_EQ(again->NHeaders, 3);
  for (int32_t i = 1; i <= 3; ++i) ExpectSameHeader(*data->Headers[i], *again->Headers[i]);
}

}  // namespace
}  // namespace olsfit
