// Damaged and hostile files: every refusal with its whole message, memory
// pricing, and sweeps of truncated and damaged files that must never crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "har/har_reader.h"
#include "har/har_reader_test_util.h"
#include "support/memory_status.h"

namespace olsfit::test {
namespace {

// A failure after the description: "At header" + the reason + the tags.
std::string DetailTags(std::string_view name, std::string_view reason) {
  // The reason stands on a line of its own, followed by the tags of the functions it passed
  // through on its way out.
  return "At header " + std::string(name) + "\r\n" + std::string(reason) +
         " [GetHeaderDetails] [GetHeaderRecord]" + kReadTags;
}

// A description that cannot be read.
std::string BadDetails(std::string_view name, std::string_view reason) {
  return "Bad details at header \"" + std::string(name) + "\"\r\n" + std::string(reason) +
         " [GetHeaderDetails] [GetHeaderRecord]" + kReadTags;
}

// rows and cols go only into the description. The record carries sizes and ranges of its own, so a
// test can make the two disagree.
HarFile Matrix(std::string_view type, int32_t rows, int32_t cols, const Bytes& record) {
  HarFile file;
  file.Add(HarName("MATX")).Add(HarDesc(type, "FULL", "matrix", {2, rows, cols})).Add(record);
  return file;
}

// The size is fixed at 3 × 2, so a correct record covers six values and only the range and the
// values vary.
HarFile Full(const Bytes& range, const Bytes& values) {
  HarFile file;
  file.Add(HarName("ARRY"))
      .Add(HarArrayDesc("RL", "FULL", "array", {3, 2}))
      .Add(HarInts({3, 7, 3, 2, 1, 1, 1, 1, 1}))
      .Add(range)
      .Add(values);
  return file;
}

// The start record holds the number of stored values, the byte width of the positions and the byte
// width of the values. The array is 3 × 2, so legal positions run from 1 to 6.
HarFile Sparse(const std::vector<int32_t>& start, const std::vector<Bytes>& records) {
  HarFile file;
  file.Add(HarName("SPRS")).Add(HarArrayDesc("RL", "SPSE", "sparse", {3, 2})).Add(HarInts(start));
  file.Add(records);
  return file;
}

// count and width are what the description announces; the records may say something else, which is
// what the string cases rely on.
HarFile Strings(int32_t count, int32_t width, const std::vector<Bytes>& records) {
  HarFile file;
  file.Add(HarName("STRS")).Add(HarDesc("1C", "FULL", "strings", {2, count, width}));
  file.Add(records);
  return file;
}

// A labelled array of sizes 2 × 3 with the given labelling and lists.
HarFile Labelled(const HarLabels& labels, const std::vector<Bytes>& lists = {}) {
  HarFile file;
  file.Add(HarName("LABL")).Add(HarArrayDesc("RE", "SPSE", "labelled", {2, 3})).Add(
      HarLabelling(labels));
  file.Add(lists);
  // The data behind the labels is a valid sparse array with no stored values, so the labelling is
  // the only thing that can be refused.
  file.Add(HarInts({0, 4, 4})).Add(HarSparseSingles(1, 0, {}, {}));
  return file;
}

// Each set gets an element number of 0 to match the list of names. Fields not set here keep their
// defaults, and the cases change them one at a time.
HarLabels Labels(int32_t ac_dim, std::vector<std::string> sets, std::string status) {
  HarLabels labels;
  labels.ac_dim = ac_dim;
  labels.set_names = std::move(sets);
  labels.status = std::move(status);
  labels.element_numbers.assign(labels.set_names.size(), 0);
  return labels;
}

HarV3Info V3(std::string type, std::vector<int64_t> dims) {
  HarV3Info info;
  info.name = "BADV";
  info.type = std::move(type);
  info.dims = std::move(dims);
  return info;
}

// rest holds the records after the version 3 description, such as labelling, strings and data.
// Cases refused in the description itself leave it empty.
HarFile V3File(const HarV3Info& info, const std::vector<Bytes>& rest = {}) {
  HarFile file;
  file.Add(HarName("BADV")).Add(HarV3Head(info)).Add(rest);
  return file;
}

struct RefusalCase {
  std::string name;
  HarFile file;
  std::string message;
};

// Each case damages one thing and keeps the rest consistent where it can, so the message tells
// which check fired. Where two checks could object, the expected text also fixes their order.
std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  // Matrices.
  cases.push_back({"2I range beyond the rows",
                   Matrix("2I", 3, 2, HarMatrixInts(1, 3, 2, 2, 4, 1, 1, {1, 2, 3})),
                   "2I record range outside the matrix" + DataTags("Get2IData", "MATX")});
  // Rows 1 to 2 and columns 0 to 1 make four values, as many as the record holds, so the length
  // agrees and only the range can be refused.
  cases.push_back({"2R column 0", Matrix("2R", 2, 2, HarMatrixSingles(1, 2, 2, 1, 2, 0, 1, {1, 2, 3, 4})),
                   "2R record range outside the matrix" + DataTags("Get2RData", "MATX")});
  // Rows 1 to 3 and columns 1 to 2 call for six values, and the record has five.
  cases.push_back({"2I wrong length",
                   Matrix("2I", 3, 2, HarMatrixInts(1, 3, 2, 1, 3, 1, 2, {1, 2, 3, 4, 5})),
                   "2I record wrong length" + DataTags("Get2IData", "MATX")});
  // Each range is 4,294,967,295 wide, so the product exceeds a signed 64-bit integer and a wrapped
  // count could look small. The expected message is about length although the range is outside the
  // matrix as well, so length is checked first.
  cases.push_back({"2I huge ranges",
                   Matrix("2I", 3, 2,
                          HarMatrixInts(1, 3, 2, -2147483647, 2147483647, -2147483647,
                                        2147483647, {})),
                   "2I record wrong length" + DataTags("Get2IData", "MATX")});
  cases.push_back({"2I negative rows", Matrix("2I", -3, 2, HarMatrixInts(1, -3, 2, 1, -3, 1, 2, {})),
                   "Negative matrix size -3 x 2" + DataTags("Get2IData", "MATX")});
  // FULL arrays.
  cases.push_back({"FULL range beyond", Full(HarRange(2, {{1, 3}, {2, 3}}), HarFullSingles(1, {1, 2, 3, 4, 5, 6})),
                   "RL record range outside the array" + DataTags("GetRLData", "ARRY")});
  // 0 to 2 is still three wide, so the six values fit and only the lower bound is wrong.
  cases.push_back({"FULL range from 0", Full(HarRange(2, {{0, 2}, {1, 2}}), HarFullSingles(1, {1, 2, 3, 4, 5, 6})),
                   "RL record range outside the array" + DataTags("GetRLData", "ARRY")});
  // A range of 2 to 2 is one wide and leaves the count at six, so only its position shows that it
  // lies outside an unused dimension of size 1.
  cases.push_back({"FULL unused dimension 2..2", Full(HarRange(2, {{1, 3}, {1, 2}, {2, 2}}), HarFullSingles(1, {1, 2, 3, 4, 5, 6})),
                   "RL record range outside the array" + DataTags("GetRLData", "ARRY")});
  cases.push_back({"FULL wrong length", Full(HarRange(2, {{1, 3}, {1, 2}}), HarFullSingles(1, {1, 2, 3, 4, 5})),
                   "RL record wrong length" + DataTags("GetRLData", "ARRY")});
  // SPSE arrays.
  cases.push_back({"SPSE position 0", Sparse({1, 4, 4}, {HarSparseSingles(1, 1, {0}, {1})}),
                   "unexpected offset=0 outside 1..6" + DataTags("GetRLSparseData", "SPRS")});
  // The array has 3 × 2 = 6 elements, so 7 is the first position past the end, as 0 is the last
  // one before the start.
  cases.push_back({"SPSE position 7", Sparse({1, 4, 4}, {HarSparseSingles(1, 1, {7}, {1})}),
                   "unexpected offset=7 outside 1..6" + DataTags("GetRLSparseData", "SPRS")});
  // A negative position has a message of its own, without the number and the allowed span.
  cases.push_back({"SPSE position -1", Sparse({1, 4, 4}, {HarSparseSingles(1, 1, {-1}, {1})}),
                   "unexpected offset<0" + DataTags("GetRLSparseData", "SPRS")});
  cases.push_back({"SPSE more than NNZ", Sparse({1, 4, 4}, {HarSparseSingles(1, 1, {1, 2}, {1, 2})}),
                   "NRead(2) > NNZ(1)" + DataTags("GetRLSparseData", "SPRS")});
  // The total in the record agrees with the announced 2, so the shortage is noticed only when the
  // last record has been read with one value.
  cases.push_back({"SPSE fewer than NNZ", Sparse({2, 4, 4}, {HarSparseSingles(1, 2, {1}, {1})}),
                   "NRead(1) <> NNZ(2)" + DataTags("GetRLSparseData", "SPRS")});
  cases.push_back({"SPSE total", Sparse({2, 4, 4}, {HarSparseSingles(1, 3, {1}, {1})}),
                   "TOTAL <> NNZ" + DataTags("GetRLSparseData", "SPRS")});
  // The record announces 2 values but carries three 4-byte words: two positions and one value.
  // Half of 3, rounded down, is 1 and does not match 2.
  cases.push_back({"SPSE here", Sparse({2, 4, 4}, {PayloadBuilder().RecHead().Int32(1).Int32(2).Int32(2).Int32(1).Int32(2).Float(1).bytes()}),
                   "Nhere(2) <>(Extra(3) div 2) at KREC=1" + DataTags("GetRLSparseData", "SPRS")});
  // No data record follows, because the widths are refused from the start record alone. The same
  // holds for the next case.
  cases.push_back({"SPSE integer width", Sparse({1, 8, 4}, {}),
                   "Expected 4 byte integer kind: found 8" + DataTags("GetRLSparseData", "SPRS")});
  cases.push_back({"SPSE real width", Sparse({1, 4, 8}, {}),
                   "Expected 4 byte real kind: found 8" + DataTags("GetRLSparseData", "SPRS")});
  // String lists.
  const std::string strings_tags = " [GetHarStrings]" + DataTags("Get1CData", "STRS");
  // The first number of a record counts down to 1 at the last record. Both announced strings
  // arrive in record 2, so the "c" in record 1 is one too many.
  cases.push_back({"1C more strings than announced",
                   Strings(2, 4, {HarStrings(2, 2, {"a", "b"}, 4), HarStrings(1, 2, {"c"}, 4)}),
                   "Too many strings in 1C record" + strings_tags});
  cases.push_back({"1C too few", Strings(2, 4, {HarStrings(1, 2, {"a"}, 4)}),
                   "Too few strings in 1C record" + strings_tags});
  cases.push_back({"1C total", Strings(2, 4, {HarStrings(1, 3, {"a", "b"}, 4)}),
                   "Expected 2 strings in record, but found 3" + strings_tags});
  // Announces three strings in this record while its text has room for two of width 4.
  cases.push_back({"1C here", Strings(2, 4, {PayloadBuilder().RecHead().Int32(1).Int32(2).Int32(3).Text("a", 4).Text("b", 4).bytes()}),
                   "1C record wrong length" + strings_tags});
  // A width of 0 is refused outright; a string count cannot be checked against a record when each
  // string takes no bytes.
  cases.push_back({"1C width 0", Strings(2, 0, {HarStrings(1, 2, {}, 0)}),
                   "Cannot read 2 strings length 0" + strings_tags});
  cases.push_back({"1C negative count", Strings(-1, 4, {HarStrings(1, -1, {}, 4)}),
                   "Cannot read -1 strings length 4" + strings_tags});
  // Labelling.
  const std::string label_tags = " [GetOrgREData] [GetREData]";
  // 16 is one above the limit and the -1 below is one under the lower bound.
  cases.push_back({"AcDim 16", Labelled(Labels(16, {}, "")),
                   DetailTags("LABL", "AcDim too large=16 but max is 15" + label_tags)});
  cases.push_back({"AcDim -1", Labelled(Labels(-1, {}, "")),
                   DetailTags("LABL", "AcDim too small=-1 but min is 0" + label_tags)});
  HarLabels many_names = Labels(1, {"A"}, "e");
  many_names.n_eltrd = 2;
  many_names.element_names = {"x", "y"};
  // The number of element names is limited by the number of dimensions, here 1, so two names are
  // too many.
  cases.push_back({"NEltrd above AcDim", Labelled(many_names),
                   DetailTags("LABL", "NEltrd too large=2 but max is 1" + label_tags)});
  HarLabels negative_names = Labels(1, {"A"}, "u");
  negative_names.n_eltrd = -1;
  cases.push_back({"NEltrd negative", Labelled(negative_names),
                   DetailTags("LABL", "NEltrd too small=-1 but min is 0" + label_tags)});
  // Status "uu" calls for no element name, so the reader counts J=0 while the record announces
  // one.
  HarLabels mismatch = Labels(2, {"A", "B"}, "uu");
  mismatch.n_eltrd = 1;
  mismatch.element_names = {"x"};
  cases.push_back({"NEltrd mismatch", Labelled(mismatch),
                   DetailTags("LABL", "neltrd mismatch: J=0,NEltrd=1" + label_tags)});
  // Three dimensions are announced, but the record has the name of only one set and no status, so
  // it ends too early.
  HarLabels short_record = Labels(3, {"A"}, "");
  cases.push_back({"labelling record short", Labelled(short_record),
                   DetailTags("LABL", "Labelling record too short" + label_tags)});
  cases.push_back({"status", Labelled(Labels(2, {"A", "B"}, "ux")),
                   DetailTags("LABL", "RDelst not k, e, u or n" + label_tags)});
  // The labelled array is 2 × 3 and both dimensions use REG, so one set would need 2 elements and
  // 3 elements at once. The single list is otherwise correct.
  HarLabels same_set = Labels(2, {"REG", "REG"}, "kk");
  same_set.sets_to_read = 1;
  cases.push_back({"one set of two sizes",
                   Labelled(same_set, {HarStrings(1, 2, {"a", "b"}, 12)}),
                   DetailTags("LABL", "Set REG has 2 different sizes in same header. " + label_tags)});
  // Only the first dimension has status 'k' and needs a list, so announcing two lists to read does
  // not agree with the statuses.
  HarLabels sets_to_read = Labels(2, {"REG", "COM"}, "ku");
  sets_to_read.sets_to_read = 2;
  cases.push_back({"sets to read",
                   Labelled(sets_to_read, {HarStrings(1, 2, {"a", "b"}, 12)}),
                   DetailTags("LABL", "SetsToRead mismatch" + label_tags)});
  // Descriptions.
  HarFile illegal;
  illegal.Add(HarName("BADD")).Add(HarDesc("02", "FULL", "", {2, 1, 1}));
  cases.push_back({"type 02", illegal, BadDetails("BADD", "Illegal data type 02 [GetDesc]")});
  HarFile sparse_strings;
  sparse_strings.Add(HarName("BADD")).Add(HarDesc("1C", "SPSE", "", {2, 1, 1}));
  cases.push_back({"1C in SPSE", sparse_strings,
                   BadDetails("BADD", "Unrecognized Storage Method: SPSE [GetIntsExpected] [GetDesc]")});
  HarFile short_desc;
  short_desc.Add(HarName("BADD")).Add(HarDesc("RL", "FULL", "", {7, 1, 1, 1, 1, 1, 1}));
  cases.push_back({"RL with 7 integers", short_desc,
                   BadDetails("BADD", "Description Record wrong length [GetDesc]")});
  // The description is well formed and can be read; the negative size is noticed a step later,
  // which is why the message has the other prefix.
  HarFile negative_dim;
  negative_dim.Add(HarName("BADD")).Add(HarArrayDesc("RL", "FULL", "", {3, -2}));
  cases.push_back({"negative size", negative_dim,
                   DetailTags("BADD", "Dimension < 0 [FindNDim]")});
  // Version 3.
  const std::string info_tags = " [ReadHAV3Info] [GetDesc]";
  HarV3Info long_header_name = V3("rl", {3});
  long_header_name.header_name_len = 300;
  cases.push_back({"v3 length 300", V3File(long_header_name),
                   BadDetails("BADV", "Header name length 300 outside 0..255" + info_tags)});
  HarV3Info negative_length = V3("rl", {3});
  negative_length.coef_name_len = -4;
  cases.push_back({"v3 negative length", V3File(negative_length),
                   BadDetails("BADV", "Coefficient name length -4 outside 0..255" + info_tags)});
  // One dimension more than the 15 allowed, each of size 1, so only the number of dimensions is
  // wrong.
  cases.push_back({"v3 16 dimensions", V3File(V3("rl", std::vector<int64_t>(16, 1))),
                   BadDetails("BADV", "Number of dimensions 16 outside 0..15" + info_tags)});
  cases.push_back({"v3 negative size", V3File(V3("rl", {2, -1})),
                   BadDetails("BADV", "Dimension 2 size -1 outside 0..2147483647" + info_tags)});
  // 2 to the 32nd has only zeros in its low 32 bits. Narrowed before the check it would pass as
  // size 0, so the test must be made on the 64-bit value.
  cases.push_back({"v3 size beyond 32 bits", V3File(V3("rl", {int64_t{1} << 32})),
                   BadDetails("BADV", "Dimension 1 size 4294967296 outside 0..2147483647" + info_tags)});
  HarV3Info few_lengths = V3("rl", {3});
  few_lengths.first = 4;
  cases.push_back({"v3 lengths count", V3File(few_lengths),
                   BadDetails("BADV", "expected Ints^[1]>=5" + info_tags)});
  HarV3Info no_records = V3("rl", {3});
  no_records.info_records = 0;
  cases.push_back({"v3 R of 0", V3File(no_records),
                   BadDetails("BADV", "Expect 1 record here" + info_tags)});
  HarFile many_ints;
  many_ints.Add(HarName("BADV")).Add(HarDesc("03", "FULL", "", std::vector<int32_t>(16, 0)));
  cases.push_back({"v3 16 description integers", many_ints,
                   BadDetails("BADV", "Description Record has 16 integers, max is 15 [GetDesc]")});
  const std::string v3_data_tags = DataTags("ReadV3Data", "BADV");
  // 3 × 2 and 2 × 3 both hold six values, so comparing the counts is not enough and each size has
  // to be compared.
  std::vector<Bytes> other_sizes = HarV3Singles({3, 2}, {1, 2, 3, 4, 5, 6}, 6);
  cases.push_back({"v3 data of other sizes", V3File(V3("rl", {2, 3}), other_sizes),
                   "V3 data sizes differ from the header description" + v3_data_tags});
  std::vector<Bytes> extra_values = HarV3Singles({3}, {1, 2, 3}, 3);
  // The record is consistent in itself, with a count of 4 and four values. Only the three values
  // announced in the description show that one is too many.
  extra_values.back() = PayloadBuilder().RecHead().Int64(1).Int64(4).Int64(0).Float(1).Float(2).Float(3).Float(4).bytes();
  cases.push_back({"v3 more values than announced", V3File(V3("rl", {3}), extra_values),
                   "More than 3 values in V3 data" + v3_data_tags});
  std::vector<Bytes> wrong_count = HarV3Singles({3}, {1, 2, 3}, 3);
  // The opposite fault: the total is right, but the record says 2 values and carries 3.
  wrong_count.back() = PayloadBuilder().RecHead().Int64(1).Int64(2).Int64(0).Float(1).Float(2).Float(3).bytes();
  cases.push_back({"v3 count here", V3File(V3("rl", {3}), wrong_count),
                   "V3 data record wrong length" + v3_data_tags});
  std::vector<Bytes> long_start = HarV3Singles({3}, {1, 2, 3}, 3);
  // The 64-bit zero makes the start record 8 bytes long where 4 are expected.
  long_start.front() = PayloadBuilder().RecHead().Int64(0).bytes();
  cases.push_back({"v3 data start", V3File(V3("rl", {3}), long_start),
                   "Expect 4 bytes start of V3 1C data" + v3_data_tags});
  HarLabels v3_labels = Labels(1, {"REG"}, "k");
  v3_labels.int64_numbers = true;
  v3_labels.sets_to_read = 1;
  std::vector<Bytes> bad_strings = HarV3Strings({"a", "b"}, 12);
  // Claims 100 bytes of text in a record that has 12. Using the claim without comparing it to the
  // record would read past the end.
  bad_strings.back() = PayloadBuilder().RecHead().Int64(1).Int64(100).Int64(0).Text("a", 12).bytes();
  std::vector<Bytes> labelled_rest{HarLabelling(v3_labels)};
  labelled_rest.insert(labelled_rest.end(), bad_strings.begin(), bad_strings.end());
  cases.push_back({"v3 string byte count", V3File(V3("re", {2}), labelled_rest),
                   DetailTags("BADV",
                              "V3 string record byte count 100 does not fit the record of 12 bytes"
                              " [GetHarStrings]" +
                                  label_tags)});
  // The width of element names comes from the version 3 description and not from the string
  // records, so the refusal needs no string records in the file.
  HarV3Info no_width = V3("re", {2});
  no_width.element_name_len = 0;
  std::vector<Bytes> zero_width_rest{HarLabelling(v3_labels)};
  cases.push_back({"v3 element width 0", V3File(no_width, zero_width_rest),
                   DetailTags("BADV", "Cannot read 2 strings length 0 [GetHarStrings]" + label_tags)});
  return cases;
}

TEST_F(HarReaderTest, DamagedHeadersRefusedWithTheirMessages) {
  for (const RefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.name);
    // The whole message is compared, so a change to a wording or to the chain of tags shows up in
    // the case concerned.
    EXPECT_EQ(ReadFails(Write(c.file, Layout::kFujitsu, "bad", false)), c.message);
  }
}

TEST_F(HarReaderTest, MemoryPricedBeforeAllocation) {
  struct Case {
    std::string name;
    HarFile file;
    std::string message;
  };
  std::vector<Case> cases;
  // The description asks for 10,000,000,000 integers while the record carries one. The price is
  // taken from the announced size, before any storage is requested.
  cases.push_back({"2I", Matrix("2I", 100000, 100000, HarMatrixInts(1, 1, 1, 1, 1, 1, 1, {1})),
                   "Not enough memory for array size 100000 rows and 100000 columns" +
                       DataTags("Get2IData", "MATX")});
  // 200,000,000 strings of width 12 are 2.4 GB of text, far above the 64 MB set below, and the
  // record itself has none.
  cases.push_back({"1C", Strings(200000000, 12, {HarStrings(1, 200000000, {}, 12)}),
                   "Not enough memory for 200000000 strings length 12 [GetHarStrings]" +
                       DataTags("Get1CData", "STRS")});
  cases.push_back({"DE", [] {
                     HarFile file;
                     file.Add(HarName("DBL"))
                         .Add(HarArrayDesc("DL", "SPSE", "", {100000, 100000}))
                         .Add(HarInts({0, 4, 8}));
                     return file;
                   }(),
                   "Not enough memory for Real array size (100000*100000*1*1*1*1*1)" +
                       DataTags("GetRLSparseData", "DBL ")});
  // The three sizes multiply to 8 followed by 24 zeros, beyond 64 bits. The estimate has to stop
  // at its largest value, since a wrapped one might seem to fit.
  cases.push_back({"DE whose estimate saturates", [] {
                     HarFile file;
                     file.Add(HarName("DBL"))
                         .Add(HarArrayDesc("DL", "SPSE", "", {200000000, 200000000, 200000000}))
                         .Add(HarInts({0, 4, 8}));
                     return file;
                   }(),
                   "Not enough memory for Real array size "
                   "(200000000*200000000*200000000*1*1*1*1)" +
                       DataTags("GetRLSparseData", "DBL ")});
  // 20000 × 10000 = 200,000,000 stays below the vector limit of 268,435,454, so memory is what
  // refuses it. The next case has 10,000,000,000 elements and meets the limit first.
  cases.push_back({"v3 staging", V3File(V3("il", {20000, 10000}), HarV3Ints({20000, 10000}, {}, 1)),
                   "Not enough memory for vector length 200000000" + DataTags("ReadV3Data", "BADV")});
  cases.push_back({"v3 beyond the vector limit",
                   V3File(V3("il", {100000, 100000}), HarV3Ints({100000, 100000}, {}, 1)),
                   "NElm(10000000000)>MaxLongInt(268435454)" + DataTags("ReadV3Data", "BADV")});
  // 64 MB available and none in use, whatever the machine has, so the refusals come out the same
  // everywhere.
  const ScopedMemFigures memory(64 * 1024, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFails(Write(c.file, Layout::kLahey, "memory", false)), c.message);
  }
}

TEST_F(HarReaderTest, ArrayTooLargeSkippedWithAWarning) {
  HarFile file;
  file.Add(HarName("HUGE"))
      .Add(HarArrayDesc("RL", "SPSE", "too large", {300000, 20}))
      .Add(HarInts({0, 4, 4}))
      .Add(HarSparseSingles(1, 0, {}, {}))
      .Add1C("NEXT", {"read"}, 4);
  const std::string path = Write(file, Layout::kFujitsu);
  // The array needs 300000 × 20 × 4 = 24,000,000 bytes, reported as 22 MB, against 10 MB
  // available. The 77 MB in use only appears in the text of the warning.
  const ScopedMemFigures memory(10 * 1024, 77 * 1024);
  ::testing::internal::CaptureStdout();
  const PHarData data = ReadAll(path);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Without a reporter of the caller's own the warning goes to standard output, so its full text
  // is fixed here.
  EXPECT_EQ(out,
            "Warning: At header HUGE   too large\r\nof file " + path +
                "\r\nNot enough memory for Real array size (300000*20*1*1*1*1*1) \r\n"
                "Required: 22 MB, [Reals:22MB, Pointers:0MB, Heap overhead:0MB]\r\n"
                "Available: 10 MB.   Already used: 77 MB. \r\n\r\n"
                "This header will be ignored. \n");
  ASSERT_NE(data, nullptr);
  // Only NEXT is counted. Skipping an array must still move past all of its records, or the
  // following header would not be found.
  ASSERT_EQ(data->NHeaders, 1);
  EXPECT_EQ(data->Headers[1]->Name, "NEXT");
}

TEST_F(HarReaderTest, HeadersAlreadyReadCountAgainstTheMemory) {
  const std::string path = Write(TwoSixMegabyteArrays(), Layout::kLahey);
  const ScopedMemFigures memory(10 * 1024, 0);
  ::testing::internal::CaptureStdout();
  const PHarData data = ReadAll(path);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // 1,500,000 values of 4 bytes are 5.7 MB, shown as 5. Taking the first array from 10 MB leaves
  // about 4.3, shown as 4, so the second does not fit.
  EXPECT_EQ(out,
            "Warning: At header TWO    six megabytes\r\nof file " + path +
                "\r\nNot enough memory for Real array size (1500000*1*1*1*1*1*1) \r\n"
                "Required: 5 MB, left after the headers already read: 4 MB. \r\n\r\n"
                "This header will be ignored. \n");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->NHeaders, 1);
  EXPECT_EQ(data->Headers[1]->Name, "ONE ");
  // One header at a time fits.
  EXPECT_NE(ReadOne(path, "TWO"), nullptr);
}

TEST_F(HarReaderTest, StringListSplitOverRecordsBeyondMaxHarBuf) {
  // 700000 × 12 bytes exceed 8000000 as a whole; each record stays below.
  const int32_t count = 700000;
  // Each half has 350,000 strings, or 4,200,000 bytes, and together they make 8,400,000.
  std::vector<std::string> first;
  std::vector<std::string> second;
  for (int32_t i = 0; i < count; ++i) {
    (i < count / 2 ? first : second).push_back("obs" + std::to_string(i + 1));
  }
  HarFile file;
  file.Add(HarName("PRED"))
      .Add(HarDesc("1C", "FULL", "labels", {2, count, 12}))
      .Add(HarStrings(2, count, first, 12))
      .Add(HarStrings(1, count, second, 12));
  // The two records are numbered 2 and 1, and the strings must be joined in file order: obs1 opens
  // the list and obs700000 ends it.
  const PHeadRec h = ReadOne(Write(file, Layout::kFujitsu, "split", false), "PRED");
  ASSERT_NE(h, nullptr);
  // One more than the count, because strings are stored from slot 1 and slot 0 is not used.
  ASSERT_EQ(h->StringRec->size(), static_cast<size_t>(count) + 1);
  EXPECT_EQ((*h->StringRec)[1], "obs1");
  EXPECT_EQ((*h->StringRec)[count], "obs700000");
}

// A file of every kind, for the sweeps below.
HarFile RichFile() {
  // Only REG has status 'k', so one list of element names follows; the second dimension is 'u' and
  // has none. The number of lists to read must agree with that.
  HarLabels labels = Labels(2, {"REG", "unk2"}, "ku");
  labels.sets_to_read = 1;
  HarLabels v3_labels = Labels(1, {"REG"}, "k");
  v3_labels.int64_numbers = true;
  v3_labels.sets_to_read = 1;
  HarFile file;
  // Six headers covering strings, integer and real matrices, full, sparse and labelled arrays, and
  // version 3. INTS and the data of V3RE are spread over several records, so the sweeps also hit
  // the places where records join.
  file.Add1C("STRS", {"alpha", "beta"}, 6)
      .Add(HarName("INTS"))
      .Add(HarDesc("2I", "FULL", "ints", {2, 2, 2}))
      .Add(HarMatrixInts(2, 2, 2, 1, 2, 1, 1, {1, 2}))
      .Add(HarMatrixInts(1, 2, 2, 1, 2, 2, 2, {3, 4}))
      .Add(HarName("LABL"))
      .Add(HarArrayDesc("RE", "FULL", "labelled", {3, 2}))
      .Add(HarLabelling(labels))
      .Add(HarStrings(1, 3, {"a", "b", "c"}, 12))
      .Add(HarInts({3, 7, 3, 2, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 3}, {1, 2}}))
      .Add(HarFullSingles(1, {1, 2, 3, 4, 5, 6}))
      .Add(HarName("SPRS"))
      .Add(HarArrayDesc("DL", "SPSE", "sparse", {4}))
      .Add(HarInts({2, 4, 8}))
      .Add(HarSparseDoubles(1, 2, {1, 4}, {0.5, 2.5}))
      .Add(HarName("MATR"))
      .Add(HarDesc("2R", "FULL", "real matrix", {2, 2, 2}))
      .Add(HarMatrixSingles(1, 2, 2, 1, 2, 1, 2, {1, 2, 3, 4}))
      .Add(HarName("V3RE"))
      .Add(HarV3Head(V3("re", {3})))
      .Add(HarLabelling(v3_labels))
      .Add(HarV3Strings({"x", "y", "z"}, 12))
      .Add(HarV3Singles({3}, {7, 8, 9}, 2));
  return file;
}

// The undamaged file has to read completely in both layouts. If it did not, the sweeps would stop
// at the same early fault and reach little of the reader.
TEST_F(HarReaderTest, RichFileReads) {
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHarData data = ReadAll(Write(RichFile(), layout));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->NHeaders, 6);
  }
}

// Reads a damaged file every way; only a crash or a sanitizer report fails.
void ReadEveryWay(const std::string& path) {
  PHarData data;
  bool had_bad = false;
  std::string msg;
  (void)ReadHarFile(path, data, false, false, had_bad, msg);
  // Drops the result of the first read so that the second one, with both flags set, starts from a
  // null pointer.
  data.reset();
  (void)ReadHarFile(path, data, true, true, had_bad, msg);
  // V3RE is the last header in RichFile, so the search for it has five others in front of it.
  PHeadRec head;
  (void)ReadHeaderFromHarFile(path, "V3RE", true, head, msg);
}

TEST_F(HarReaderTest, TruncatedAtEveryLength) {
  // The low figure lets a size that damage made huge be refused by the price check instead of
  // being allocated, and keeps the sweep independent of the machine.
  const ScopedMemFigures memory(64 * 1024, 0);
  ::testing::internal::CaptureStdout();  // warnings of arrays too large
  for (Layout layout : kLayouts) {
    const Bytes whole = RichFile().Build(layout);
    // Runs from an empty file to one byte short of the whole; the complete file is covered by
    // RichFileReads.
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(LayoutName(layout) + " cut at " + std::to_string(n));
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      const std::string path = dir_.Write("cut.har", cut);
      PHarData data;
      bool had_bad = false;
      std::string msg;
      // A cut never reads as a complete file unless it falls between headers.
      if (ReadHarFile(path, data, false, false, had_bad, msg)) {
        // Result and message must agree: a success leaves the message empty, and a failure always
        // gives a reason.
        EXPECT_EQ(msg, "");
        EXPECT_LE(data->NHeaders, 6);
      } else {
        EXPECT_NE(msg, "");
      }
      ReadEveryWay(path);
    }
  }
  (void)::testing::internal::GetCapturedStdout();
}

TEST_F(HarReaderTest, EveryByteDamaged) {
  const ScopedMemFigures memory(64 * 1024, 0);
  ::testing::internal::CaptureStdout();  // warnings of arrays too large
  for (Layout layout : kLayouts) {
    const Bytes whole = RichFile().Build(layout);
    for (size_t i = 0; i < whole.size(); ++i) {
      // In the top byte of an integer, 0xFF makes the value negative and 0x7F makes it close to
      // the largest positive one, so each length, count and position is tried at both extremes.
      for (std::byte value : {std::byte{0xFF}, std::byte{0x7F}}) {
        SCOPED_TRACE(LayoutName(layout) + " byte " + std::to_string(i));
        // Starts from the whole file each time, so exactly one byte is wrong in each run.
        Bytes damaged = whole;
        // A byte that already has this value would leave the file undamaged and the run would show
        // nothing.
        if (damaged[i] == value) continue;
        damaged[i] = value;
        ReadEveryWay(dir_.Write("damaged.har", damaged));
      }
    }
  }
  (void)::testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace olsfit::test
