// Headers whose data spans several records, damaged where the format carries
// redundancy: the records-remaining counters, the sizes the data records
// repeat, the record after a header's last. One changed counter must never
// read as a shorter header with its remaining records passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "har/har_reader.h"
#include "har/har_reader_test_util.h"

namespace olsfit::test {
namespace {

// A header after the damaged one, so that what follows the damaged data is
// always another header's name.
HarFile& Next(HarFile& file) { return file.AddRL("NEXT", {1}, {9}); }

// ARRY, 4 × 2 in two blocks of one column each: counters start, range 1,
// values 1, range 2, values 2 (intact: 5, 4, 3, 2, 1).
HarFile TwoBlocks(int32_t start, int32_t r1, int32_t v1, int32_t r2, int32_t v2,
                  std::vector<int32_t> start_ints = {7, 4, 2, 1, 1, 1, 1, 1}) {
  HarFile file;
  // The record's integers are its counter, the dimension count 7 and seven sizes; start_ints
  // replaces all but the counter, so a case can damage the sizes while the countdown stays intact.
  std::vector<int32_t> start_record{start};
  start_record.insert(start_record.end(), start_ints.begin(), start_ints.end());
  // Each range gives first and last index per dimension, here rows 1 to 4 of column 1 and then of
  // column 2. The values run 1 to 8 across both blocks, so element (4, 2) is 8.
  file.Add(HarName("ARRY"))
      .Add(HarArrayDesc("RL", "FULL", "two blocks", {4, 2}))
      .Add(HarInts(start_record))
      .Add(HarRange(r1, {{1, 4}, {1, 1}}))
      .Add(HarFullSingles(v1, {1, 2, 3, 4}))
      .Add(HarRange(r2, {{1, 4}, {2, 2}}))
      .Add(HarFullSingles(v2, {5, 6, 7, 8}));
  // Next hands back a reference to the local file; returning by value copies it before the local
  // goes away.
  return Next(file);
}

// SPRS, 4 × 2 with 3 nonzero values in two records (intact: 2, 1).
HarFile TwoSparseRecords(int32_t c1, int32_t c2) {
  HarFile file;
  // Both records repeat the total of 3 values while holding 2 and 1 of them. The positions 1, 5
  // and 8 lie within the 4 * 2 = 8 elements, so the counters are the only thing a case can get
  // wrong here.
  file.Add(HarName("SPRS"))
      .Add(HarArrayDesc("RL", "SPSE", "sparse", {4, 2}))
      .Add(HarInts({3, 4, 4}))
      .Add(HarSparseSingles(c1, 3, {1, 5}, {1.5f, 2.5f}))
      .Add(HarSparseSingles(c2, 3, {8}, {3.5f}));
  return Next(file);
}

// STRS, three strings in two records (intact: 2, 1).
HarFile TwoStringRecords(int32_t c1, int32_t c2) {
  HarFile file;
  // The sizes are led by their own count: 2 sizes follow, 3 strings of length 4. Both string
  // records state the total of 3, whatever part of it they carry.
  file.Add(HarName("STRS"))
      .Add(HarDesc("1C", "FULL", "strings", {2, 3, 4}))
      .Add(HarStrings(c1, 3, {"a", "b"}, 4))
      .Add(HarStrings(c2, 3, {"c"}, 4));
  return Next(file);
}

// MATX, a 2 × 2 "2I" matrix in two records of one column (intact: 2, 1);
// the second record states rows2 rows.
HarFile TwoMatrixRecords(int32_t c1, int32_t c2, int32_t rows2 = 2) {
  HarFile file;
  // After the counter come the stated rows and columns, then the row range and column range the
  // record covers. rows2 alters only the stated size of the second record; its range and its two
  // values still fit a 2 x 2 matrix.
  file.Add(HarName("MATX"))
      .Add(HarDesc("2I", "FULL", "matrix", {2, 2, 2}))
      .Add(HarMatrixInts(c1, 2, 2, 1, 2, 1, 1, {1, 2}))
      .Add(HarMatrixInts(c2, rows2, 2, 1, 2, 2, 2, {3, 4}));
  return Next(file);
}

// LABL, REG(3) labelled, its element names in two records (intact: 2, 1);
// extra bytes appended to the labelling record.
HarFile SplitLabels(int32_t c1, int32_t c2, size_t extra = 0) {
  HarLabels labels;
  labels.ac_dim = 1;
  labels.set_names = {"REG"};
  labels.status = "k";
  labels.element_numbers = {0};
  labels.sets_to_read = 1;
  Bytes labelling = HarLabelling(labels);
  // With extra at 0 nothing is inserted and the record is exactly as long as its counts say.
  labelling.insert(labelling.end(), extra, std::byte{' '});
  HarFile file;
  // The element names stand between the labelling record and the data and have a countdown of
  // their own. The data's counters start again at 3, so c1 and c2 damage the names alone.
  file.Add(HarName("LABL"))
      .Add(HarArrayDesc("RE", "FULL", "labelled", {3}))
      .Add(labelling)
      .Add(HarStrings(c1, 3, {"north", "south"}, 12))
      .Add(HarStrings(c2, 3, {"east"}, 12))
      .Add(HarInts({3, 7, 3, 1, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 3}}))
      .Add(HarFullSingles(1, {1, 2, 3}));
  return Next(file);
}

// V3RL, version 3 "rl" of 3 values in records of the given counters and
// value counts.
HarFile V3Records(const std::vector<std::pair<int64_t, std::vector<float>>>& records) {
  HarV3Info info;
  info.name = "V3RL";
  info.type = "rl";
  info.dims = {3};
  std::vector<Bytes> data = HarV3Singles({3}, {1, 2, 3}, 3);
  // Dropping the builder's own data records leaves room for records with arbitrary counters, while
  // the start and the sizes still announce 3 values.
  data.resize(2);  // the start and the sizes
  for (const auto& [counter, values] : records) {
    PayloadBuilder p;
    // The value count is taken from the values themselves, so a record is consistent in itself;
    // only its counter, or the sum over the records, can disagree with the rest.
    p.RecHead().Int64(counter).Int64(static_cast<int64_t>(values.size())).Int64(0);
    for (const float v : values) p.Float(v);
    data.push_back(p.bytes());
  }
  HarFile file;
  file.Add(HarName("V3RL")).Add(HarV3Head(info)).Add(data);
  return Next(file);
}

// The counter found and the one due are both spelled out, so a case also pins down at which record
// the reader stops.
std::string Countdown(std::string_view what, int64_t counter, int64_t due) {
  return std::string(what) + ": records-remaining counter " + std::to_string(counter) +
         " where " + std::to_string(due) +
         " was due (the counters fall by one from record to record)";
}

// The size given is that of the record found in place of a name, so it identifies which leftover
// record the reader met.
std::string FollowedBy(std::string_view name, int32_t bytes) {
  return "header " + std::string(name) + ": a record of " + std::to_string(bytes) +
         " bytes follows its last data record (records-remaining counter 1) where the next "
         "header's name or the end of the file was due: a records-remaining counter is damaged";
}

// The message is compared whole, tags included, and a single text serves every layout, so it must
// hold nothing that depends on how records are laid out in the file.
struct DamageCase {
  std::string name;
  HarFile file;
  std::string message;
};

std::vector<DamageCase> DamagedMultiBlockHeaders() {
  const std::string full = "header ARRY, FULL data";
  const std::string full_tags = DataTags("GetRLData", "ARRY");
  std::vector<DamageCase> cases;
  // The start record says 5 and the range 4, so the values are due 3. Taking their 1 at face value
  // would end the header after one block and lose the second column.
  cases.push_back({"FULL: the first block's values counted as the last",
                   TwoBlocks(5, 4, 1, 2, 1), Countdown(full, 1, 3) + full_tags});
  cases.push_back({"FULL: a counter skips one", TwoBlocks(5, 4, 3, 1, 1),
                   Countdown(full, 1, 2) + full_tags});
  cases.push_back({"FULL: a counter rises", TwoBlocks(5, 4, 3, 4, 1),
                   Countdown(full, 4, 2) + full_tags});
  // A zero gets its own message, although the countdown is broken as well (1 was due).
  cases.push_back({"FULL: the last counter 0", TwoBlocks(5, 4, 3, 2, 0),
                   full + ": records-remaining counter 0, but counters are at least 1" +
                       full_tags});
  // The counters 3, 2, 1 are a flawless countdown for one block, so the data reads without
  // complaint. Only the second block's range record, found where a name was due, gives the damage
  // away, hence the tag of the enclosing read and not of GetRLData.
  cases.push_back({"FULL: the start record counts one block of two", TwoBlocks(3, 2, 1, 2, 1),
                   FollowedBy("ARRY", 64) + " [ReadHeaderData:ARRY]" + kReadTags});
  cases.push_back({"FULL: the start record counted as the last", TwoBlocks(1, 4, 3, 2, 1),
                   full + ": the start record is counted as the last, but a block must follow" +
                       full_tags});
  cases.push_back({"FULL: the start record's sizes", TwoBlocks(5, 4, 3, 2, 1, {7, 4, 3, 1, 1, 1, 1, 1}),
                   full + ": the start record gives the sizes 4*3*1*1*1*1*1, the description "
                          "4*2*1*1*1*1*1" +
                       full_tags});
  cases.push_back({"FULL: the start record's dimension count", TwoBlocks(5, 4, 3, 2, 1, {6, 4, 2, 1, 1, 1, 1, 1}),
                   full + ": the start record counts 6 dimensions, not 7" + full_tags});

  const std::string sparse_tags = DataTags("GetRLSparseData", "SPRS");
  cases.push_back({"SPSE: the last record counted 2", TwoSparseRecords(2, 2),
                   Countdown("header SPRS, SPSE data", 2, 1) + sparse_tags});
  // The first counter has nothing before it to be compared with, so 3 is accepted and the
  // complaint comes one record later, where 2 is due and 1 is found.
  cases.push_back({"SPSE: the first record counted 3", TwoSparseRecords(3, 1),
                   Countdown("header SPRS, SPSE data", 1, 2) + sparse_tags});

  const std::string strings_tags = " [GetHarStrings]" + DataTags("Get1CData", "STRS");
  cases.push_back({"1C: the last record counted 2", TwoStringRecords(2, 2),
                   Countdown("header STRS, strings", 2, 1) + strings_tags});
  cases.push_back({"1C: the first record counted 0", TwoStringRecords(0, 1),
                   "header STRS, strings: records-remaining counter 0, but counters are at "
                   "least 1" +
                       strings_tags});

  const std::string matrix_tags = DataTags("Get2IData", "MATX");
  cases.push_back({"2I: the last record counted 2", TwoMatrixRecords(2, 2),
                   Countdown("header MATX, 2I records", 2, 1) + matrix_tags});
  cases.push_back({"2I: a record's row count", TwoMatrixRecords(2, 1, 3),
                   "header MATX, 2I records: a record gives the sizes 3 x 2, the description "
                   "2 x 2" +
                       matrix_tags});

  // Element names are read along with the header's details, before its data, so these failures
  // carry the tags of that path and begin with the header's name on a line of its own.
  const std::string label_tags =
      " [GetHarStrings] [GetOrgREData] [GetREData] [GetHeaderDetails] [GetHeaderRecord]" +
      kReadTags;
  cases.push_back({"element names: the last record counted 2", SplitLabels(2, 2),
                   "At header LABL\r\n" +
                       Countdown("header LABL, element names of dimension 1", 2, 1) +
                       label_tags});
  // The counters are intact here; the four added spaces are refused before any names are read, so
  // the GetHarStrings tag is absent.
  cases.push_back({"labelling record longer than its counts", SplitLabels(2, 1, 4),
                   "At header LABL\r\nLabelling record too long: 4 bytes after the fields its "
                   "counts announce [GetOrgREData] [GetREData] [GetHeaderDetails] "
                   "[GetHeaderRecord]" +
                       kReadTags});

  const std::string v3_tags = DataTags("ReadV3Data", "V3RL");
  cases.push_back({"V3: the last record counted 2", V3Records({{2, {1, 2}}, {2, {3}}}),
                   Countdown("header V3RL, V3 data", 2, 1) + v3_tags});
  // A counter of 1 ends the data in good order and a header name does follow, so only the total
  // gives it away: 2 values held against a size of 3.
  cases.push_back({"V3: values missing after a record counted as the last",
                   V3Records({{1, {1, 2}}}),
                   "header V3RL, V3 data: the records hold 2 values, the sizes 3" + v3_tags});

  // The description claims 3 sizes where two follow, and its string records are intact, so the
  // refusal comes from the details and not from the data.
  HarFile miscounted;
  miscounted.Add(HarName("STRS"))
      .Add(HarDesc("1C", "FULL", "strings", {3, 3, 4}))
      .Add(HarStrings(2, 3, {"a", "b"}, 4))
      .Add(HarStrings(1, 3, {"c"}, 4));
  cases.push_back({"the description's count of sizes", Next(miscounted),
                   "Bad details at header \"STRS\"\r\nDescription Record counts 3 sizes, not 2 "
                   "[GetDesc] [GetHeaderDetails] [GetHeaderRecord]" +
                       kReadTags});

  HarFile trailing;
  // The first record, counted 1, completes the header. The second is well formed too and would
  // pass as string data, but no header name precedes it.
  trailing.Add1C("STRS", {"a"}, 4).Add(HarStrings(1, 1, {"b"}, 4));
  cases.push_back({"a record after a header's last", Next(trailing),
                   FollowedBy("STRS", 20) + " [ReadHeaderData:STRS]" + kReadTags});
  return cases;
}

// Each case runs in every layout and must give the same message, so detection rests on the
// records' contents and not on how they are framed.
TEST_F(HarReaderTest, DamagedMultiBlockHeadersRefusedWithTheirMessages) {
  for (const DamageCase& c : DamagedMultiBlockHeaders()) {
    for (const Layout layout : kLayouts) {
      SCOPED_TRACE(c.name + " (" + LayoutName(layout) + ")");
      EXPECT_EQ(ReadFails(Write(c.file, layout, "damaged", false)), c.message);
    }
  }
}

TEST_F(HarReaderTest, IntactMultiBlockHeadersRead) {
  // The same builders with their counters intact, so that the table above
  // tests the damage and not the builders.
  std::vector<HarFile> intact = {TwoBlocks(5, 4, 3, 2, 1), TwoSparseRecords(2, 1),
                                 TwoStringRecords(2, 1), TwoMatrixRecords(2, 1),
                                 SplitLabels(2, 1), V3Records({{2, {1, 2}}, {1, {3}}})};
  for (const HarFile& file : intact) {
    for (const Layout layout : kLayouts) {
      const PHarData data = ReadAll(Write(file, layout));
      ASSERT_NE(data, nullptr);
      // Two headers means that NEXT was found as well: the reader consumed exactly the records of
      // the header before it.
      EXPECT_EQ(data->NHeaders, 2);
    }
  }
  const PHarData blocks = ReadAll(Write(TwoBlocks(5, 4, 3, 2, 1), Layout::kLahey));
  // Headers are counted from 1, so this is ARRY; its element (4, 2) is the last value of the
  // second block, which shows that both blocks were placed.
  EXPECT_EQ(blocks->Headers[1]->HeadMat.Elem(4, 2), 8.0f);
}

TEST_F(HarReaderTest, BlocksThatLeaveElementsUncoveredStayLegal) {
  // Only the second column is written: the first reads as zeros.
  HarFile file;
  // The start record counts 3 because one block follows: itself, a range and its values. The
  // countdown is complete although the block covers only 4 of the 8 elements.
  file.Add(HarName("ARRY"))
      .Add(HarArrayDesc("RL", "FULL", "half", {4, 2}))
      .Add(HarInts({3, 7, 4, 2, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 4}, {2, 2}}))
      .Add(HarFullSingles(1, {5, 6, 7, 8}));
  const PHarData data = ReadAll(Write(Next(file), Layout::kFujitsu));
  ASSERT_NE(data, nullptr);
  const TMat7& mat = data->Headers[1]->HeadMat;
  // No block covers column 1, so the zero comes from the reader and not from the file.
  EXPECT_EQ(mat.Elem(1, 1), 0.0f);
  EXPECT_EQ(mat.Elem(4, 2), 8.0f);
}

}  // namespace
}  // namespace olsfit::test
