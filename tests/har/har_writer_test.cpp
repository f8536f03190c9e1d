/*
 * Builds header data in memory, writes it with WriteHarFile and checks the resulting file record
 * by record, down to the bytes. The fixture owns a scratch directory, the data and the options; a
 * test adds headers, may alter them through the references it gets back, then writes and parses
 * the output again. Expected records are put together separately with PayloadBuilder, so the
 * writer is not measured against itself. Other tests cover how long data is split, when real
 * arrays go out sparse, what the write changes in memory, and the messages and untouched files of
 * failed writes.
 */
#include "har/har_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "har/har_edit.h"
#include "har/written_file.h"
#include "support/environment.h"
#include "testing/record_builder.h"

namespace olsfit {
namespace {

using test::PayloadBuilder;
using written::Bytes;
using written::FindWritten;
using written::HeaderNames;
using written::IntsRecord;
using written::ReadWrittenHeaders;
using written::RealDesc;
using written::WrittenHeader;

// Turns sizes in file order into the array's downward indexing: {3, 2} gives dims[7] = 3 and
// dims[6] = 2, and the other dimensions stay 1. At most seven sizes fit.
TDims7 FileDims(const std::vector<int32_t>& sizes) {
  TDims7 dims = OnesDims7();
  for (size_t k = 0; k < sizes.size(); ++k) dims[7 - static_cast<int>(k)] = sizes[k];
  return dims;
}

// Shifts the items up by one, because string lists count from 1 and slot 0 stays empty.
PStrVec Strings(const std::vector<std::string>& items) {
  auto list = std::make_shared<TStrVec>(items.size() + 1);
  for (size_t i = 0; i < items.size(); ++i) (*list)[i + 1] = items[i];
  return list;
}

// A value record is the record head, the counter of records still to come including this one, and
// the values in file order.
Bytes ValueRecord(int32_t counter, const std::vector<float>& values) {
  PayloadBuilder p;
  p.RecHead().Int32(counter);
  for (float v : values) p.Float(v);
  return p.bytes();
}

// The labelling record of an array none of whose dimensions is labelled, as
// the writer puts it after naming every set "Unk" + size.
Bytes UnlabelledRecord(const std::vector<int32_t>& sizes) {
  // For sizes {3, 2} this gives no lists, two dimensions, a blank coefficient name, the names
  // "Unk3" and "Unk2", the statuses 'u' and 'u', two element numbers 0 and no element names. The
  // order of the fields is that of the file.
  PayloadBuilder p;
  p.RecHead().Int32(0).Logical(true).Int32(static_cast<int32_t>(sizes.size()));
  p.Text("", 12).Logical(true);
  for (int32_t s : sizes) p.Text("Unk" + std::to_string(s), 12);
  for (size_t i = 0; i < sizes.size(); ++i) p.Char('u');
  for (size_t i = 0; i < sizes.size(); ++i) p.Int32(0);
  p.Int32(0);
  return p.bytes();
}

// The members are public because the failure cases reach them from lambdas through a HarWriterTest
// reference; C++ does not let a derived test class use protected members that way.
class HarWriterTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::string msg;
    ASSERT_TRUE(NewHarData(data_, msg)) << msg;
  }

  THeadRecz& Added(PHeadRec& head) {
    std::string msg;
    EXPECT_TRUE(AddHeaderNil(data_.get(), head, msg)) << msg;
    // The list counts from 1, so the header just added is at position NHeaders. Tests use the
    // reference to bend a header into a state the creating functions do not offer.
    return *data_->Headers[data_->NHeaders];
  }
  // A real array of the sizes (file order), element i (0-based, file order)
  // set by fill.
  THeadRecz& AddReal(std::string_view name, const std::vector<int32_t>& sizes,
                     const std::function<float(size_t)>& fill = nullptr) {
    PHeadRec head;
    std::string msg;
    EXPECT_TRUE(CreateUnLabelledRE(head, name, "long " + std::string(name),
                                   static_cast<int32_t>(sizes.size()), FileDims(sizes), true, msg))
        << msg;
    // Without fill the values stay as they were created, which the tests count on being 0. Index i
    // runs over the first dimension fastest: in a 3 x 2 array i = 4 is element (2, 2).
    if (fill) {
      const auto values = head->HeadMat.Values();
      for (size_t i = 0; i < values.size(); ++i) values[i] = fill(i);
    }
    return Added(head);
  }
  THeadRecz& Add1C(std::string_view name, const std::vector<std::string>& items, int32_t width) {
    PHeadRec head;
    PStrVec list = Strings(items);
    std::string msg;
    EXPECT_TRUE(Create1C(head, name, "strings", list, static_cast<int32_t>(items.size()), width,
                         msg))
        << msg;
    return Added(head);
  }
  THeadRecz& Add2I(std::string_view name, int32_t rows, int32_t cols) {
    PHeadRec head;
    std::string msg;
    EXPECT_TRUE(Create2I(head, name, "integers", rows, cols, msg)) << msg;
    // A matrix without rows or columns has nothing to fill, and its value array is not touched.
    if (rows > 0 && cols > 0) {
      const auto values = head->IntData->Values();
      // Numbers the values from 1 down the columns, so a test can work out the value at row r of
      // column c as (c - 1) * rows + r.
      for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(i) + 1;
    }
    return Added(head);
  }

  bool Write(std::string& msg) {
    return WriteHarFile(path_, "Olsfit", "12:34:56", msg, data_.get(), options_);
  }
  // Expects success with an empty message and returns the headers as parsed back from the disk,
  // not as held in memory.
  std::vector<WrittenHeader> WriteOk() {
    std::string msg;
    EXPECT_TRUE(Write(msg)) << msg;
    EXPECT_EQ(msg, "");
    return ReadWrittenHeaders(path_);
  }

  test::ScratchDir dir_;
  // Members are initialised in the order of their declaration, so dir_ has to stay above path_.
  std::string path_ = dir_.File("out.har");
  PHarData data_;
  HarWriteOptions options_{.sparse_threshold_percent = 60};
};

// ---------------------------------------------------------------------------
// Header order and the reserved headers.

TEST_F(HarWriterTest, ReservedHeadersFirstThenXXHeadersThenTheRestInListOrder) {
  // The names are added out of order: the two XX headers must move ahead of the others, while ZETA
  // stays before ALFA, which rules out sorting by name.
  for (const char* name : {"XXA1", "ZETA", "XXB1", "ALFA"}) AddReal(name, {2}, [](size_t) { return 1.0f; });
  EXPECT_EQ(HeaderNames(WriteOk()),
            (std::vector<std::string>{"XXCD", "XXCR", "XXCP", "XXA1", "XXB1", "ZETA", "ALFA"}));

  // With history lines "XXHS" follows "XXCP"; an "XXFF" header is never written.
  std::string msg;
  ASSERT_TRUE(AddHistoryLines(data_.get(), {"made by a test"}, msg)) << msg;
  AddReal("XXFF", {1}, [](size_t) { return 1.0f; });
  // The same data is written a second time to the same path, so this also shows that a write can
  // follow another and replace its file.
  EXPECT_EQ(HeaderNames(WriteOk()), (std::vector<std::string>{"XXCD", "XXCR", "XXCP", "XXHS",
                                                              "XXA1", "XXB1", "ZETA", "ALFA"}));
}

TEST_F(HarWriterTest, CreationHeadersHoldThisWrite) {
  const auto headers = WriteOk();
  ASSERT_EQ(headers.size(), 3u);  // no history lines: no "XXHS"
  const WrittenHeader& xxcd = FindWritten(headers, "XXCD");
  ASSERT_EQ(xxcd.records.size(), 2u);
  EXPECT_EQ(xxcd.records[0], PayloadBuilder()
                                 .RecHead()
                                 .Text("1C", 2)
                                 .Text("FULL", 4)
                                 .Text("Creation Date and Time", 70)
                                 .Int32(2)
                                 .Int32(1)
                                 .Int32(70)
                                 .bytes());
  // The text is "at " plus the time given to WriteHarFile, padded with blanks to the width 70.
  EXPECT_EQ(xxcd.records[1],
            PayloadBuilder().RecHead().Int32(1).Int32(1).Int32(1).Text("at 12:34:56", 70).bytes());
  const WrittenHeader& xxcr = FindWritten(headers, "XXCR");
  ASSERT_EQ(xxcr.records.size(), 2u);
  // The first line is the program name given to WriteHarFile; the second is a fixed text of the
  // writer.
  EXPECT_EQ(xxcr.records[1], PayloadBuilder()
                                 .RecHead()
                                 .Int32(1)
                                 .Int32(2)
                                 .Int32(2)
                                 .Text("Olsfit", 70)
                                 .Text("HARFILE 11/Jan/2016", 70)
                                 .bytes());
  // The creation header and the layout flag are updated in the data as well, so memory matches the
  // file after a successful write.
  EXPECT_EQ(data_->CreationDateHead->StringRec->at(1), "at 12:34:56");
  EXPECT_FALSE(data_->LaheyLayout);
}

// ---------------------------------------------------------------------------
// "1C" and "2I".

TEST_F(HarWriterTest, StringListOfThreeStringsOfWidthFive) {
  Add1C("STRS", {"a", "bb", "ccc"}, 5);
  const WrittenHeader& h = FindWritten(WriteOk(), "STRS");
  ASSERT_EQ(h.records.size(), 2u);
  EXPECT_EQ(h.records[0], PayloadBuilder()
                              .RecHead()
                              .Text("1C", 2)
                              .Text("FULL", 4)
                              .Text("strings", 70)
                              .Int32(2)
                              .Int32(3)
                              .Int32(5)
                              .bytes());
  // After the record head come the counter 1, the number of strings in the whole list and the
  // number in this record. Each string is padded with blanks to five characters, which makes 15
  // characters of text.
  EXPECT_EQ(h.records[1],
            PayloadBuilder().RecHead().Int32(1).Int32(3).Int32(3).Text("a    bb   ccc  ").bytes());
}

TEST_F(HarWriterTest, StringsAreCutTo255ThenToTheWidthAndAnEmptyListIsOneRecord) {
  Add1C("LONG", {std::string(300, 'x'), "yy"}, 260);
  Add1C("NONE", {}, 8);
  const auto headers = WriteOk();
  const WrittenHeader& lng = FindWritten(headers, "LONG");
  ASSERT_EQ(lng.records.size(), 2u);
  // 300 characters are cut to 255 first; the width of 260 is larger, so five blanks fill the rest.
  EXPECT_EQ(lng.records[1], PayloadBuilder()
                                .RecHead()
                                .Int32(1)
                                .Int32(2)
                                .Int32(2)
                                .Text(std::string(255, 'x'), 260)
                                .Text("yy", 260)
                                .bytes());
  const WrittenHeader& none = FindWritten(headers, "NONE");
  ASSERT_EQ(none.records.size(), 2u);
  // An empty list still gets a data record, with counter 1, a total of 0 and 0 strings here, so
  // that the description is followed by something to read.
  EXPECT_EQ(none.records[1], IntsRecord({1, 0, 0}));
}

TEST_F(HarWriterTest, IntegerMatrixOf8000RowsGoesOutOneColumnPerRecord) {
  Add2I("IMAT", 8000, 2);
  Add2I("IEMP", 0, 5);
  const auto headers = WriteOk();
  const WrittenHeader& h = FindWritten(headers, "IMAT");
  ASSERT_EQ(h.records.size(), 3u);
  EXPECT_EQ(h.records[0], PayloadBuilder()
                              .RecHead()
                              .Text("2I", 2)
                              .Text("FULL", 4)
                              .Text("integers", 70)
                              .Int32(2)
                              .Int32(8000)
                              .Int32(2)
                              .bytes());
  for (int32_t col = 1; col <= 2; ++col) {
    SCOPED_TRACE(col);
    PayloadBuilder p;
    // The head holds the counter, the number of rows and columns, then the first and last row and
    // the first and last column of this record. With two data records the counter is 2 for column
    // 1 and 1 for column 2.
    p.RecHead().Int32(3 - col).Int32(8000).Int32(2).Int32(1).Int32(8000).Int32(col).Int32(col);
    for (int32_t r = 1; r <= 8000; ++r) p.Int32((col - 1) * 8000 + r);
    EXPECT_EQ(h.records[static_cast<size_t>(col)], p.bytes());
  }
  const WrittenHeader& empty = FindWritten(headers, "IEMP");
  ASSERT_EQ(empty.records.size(), 2u);
  // No rows give the row range 1 to 0, while the column range still covers 1 to 5; one record
  // without values stands for the matrix.
  EXPECT_EQ(empty.records[1], IntsRecord({1, 0, 5, 1, 0, 1, 5}));
}

TEST_F(HarWriterTest, IntegerColumnsAreGroupedToAbout7000Values) {
  Add2I("SMAL", 3000, 5);  // 2 columns per record: 3 records, the last with one
  const WrittenHeader& h = FindWritten(WriteOk(), "SMAL");
  ASSERT_EQ(h.records.size(), 4u);
  // Two columns of 3000 make 6000 values and a third would pass 7000, so the columns go out as
  // 1-2, 3-4 and 5.
  const std::vector<std::vector<int32_t>> heads{{3, 3000, 5, 1, 3000, 1, 2},
                                                {2, 3000, 5, 1, 3000, 3, 4},
                                                {1, 3000, 5, 1, 3000, 5, 5}};
  for (size_t i = 0; i < heads.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& r = h.records[i + 1];
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(written::Int32At(r, 4 + 4 * k), heads[i][k]);
    const int32_t cols = heads[i][6] - heads[i][5] + 1;
    // 32 bytes come before the values: 4 for the record head and 7 integers of 4 bytes each.
    EXPECT_EQ(r.size(), static_cast<size_t>(32 + 4 * 3000 * cols));
    // The first value of a record follows from its first column: 1, 6001 and 12001 for columns 1,
    // 3 and 5.
    EXPECT_EQ(written::Int32At(r, 32), (heads[i][5] - 1) * 3000 + 1);
  }
}

// ---------------------------------------------------------------------------
// Real arrays, FULL.

TEST_F(HarWriterTest, FullArrayOf3By2) {
  AddReal("FULL", {3, 2}, [](size_t i) { return static_cast<float>(i) + 1.5f; });
  const WrittenHeader& h = FindWritten(WriteOk(), "FULL");
  ASSERT_EQ(h.records.size(), 5u);
  EXPECT_EQ(h.records[0], RealDesc("RE", "FULL", "long FULL", {3, 2}));
  // The array counts as labelled, type RE, although no set is known: valid labelling with the
  // status 'u' throughout is enough.
  EXPECT_EQ(h.records[1], UnlabelledRecord({3, 2}));
  // Counter 3 for the three records from here on, then the number of sizes, 7, and the sizes, with
  // 1 for unused dimensions.
  EXPECT_EQ(h.records[2], IntsRecord({3, 7, 3, 2, 1, 1, 1, 1, 1}));
  // The ranges are pairs of first and last index: 1 to 3, 1 to 2, then 1 to 1 for the five unused
  // dimensions.
  EXPECT_EQ(h.records[3], IntsRecord({2, 1, 3, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  // (1,1), (2,1), (3,1), (1,2), (2,2), (3,2)
  EXPECT_EQ(h.records[4], ValueRecord(1, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}));
  // The write leaves its choices in the header: the storage form used and the placeholder names it
  // gave to unknown sets.
  EXPECT_EQ(data_->Headers[1]->StorageMethod, "FULL");
  EXPECT_EQ(data_->Headers[1]->REDetails.StName[1], "Unk3");
  EXPECT_EQ(data_->Headers[1]->REDetails.StName[2], "Unk2");
  EXPECT_TRUE(data_->Headers[1]->REDetails.StKnow);
}

// Checks the FULL data records (from the start record on) against the block
// layout the sizes call for, and that they carry every value of the array.
void ExpectFullBlocks(const std::vector<Bytes>& records, size_t start,
                      const std::vector<int32_t>& sizes, const std::function<float(size_t)>& fill,
                      int u, int32_t g, int32_t expected_counter) {
  // Dimension u is the one that is cut: those below it go out whole in each block, u itself in
  // runs of at most g indices, and those above it one index at a time. Each block is a range
  // record followed by a value record. The test passes u and g, so the split is checked against
  // numbers worked out by hand.
  std::vector<int32_t> d(sizes);
  d.resize(7, 1);
  ASSERT_GT(records.size(), start);
  EXPECT_EQ(written::Int32At(records[start], 4), expected_counter);
  // The start record has used the first number; from here the counter falls by one for each range
  // record and each value record.
  int32_t counter = expected_counter - 1;
  size_t r = start + 1;
  int64_t higher = 1;
  // Each combination of the indices above u is walked on its own, so this product is the number of
  // passes over dimension u.
  for (int k = u + 1; k <= 7; ++k) higher *= d[static_cast<size_t>(k - 1)];
  const int32_t du = d[static_cast<size_t>(u - 1)];
  std::vector<int32_t> idx(8, 1);
  for (int64_t j = 0; j < higher; ++j) {
    for (int32_t a = 1; a <= du; a += g) {
      // The last run ends at the size: with 300000 and runs of 7000 the 43rd begins at 294001 and
      // would otherwise end at 301000.
      const int32_t b = std::min(a + g - 1, du);
      ASSERT_LT(r + 1, records.size() + 0) << "missing block";
      PayloadBuilder range;
      range.RecHead().Int32(counter--);
      for (int k = 1; k <= 7; ++k) {
        if (k < u) range.Int32(1).Int32(d[static_cast<size_t>(k - 1)]);
        if (k == u) range.Int32(a).Int32(b);
        if (k > u) range.Int32(idx[static_cast<size_t>(k)]).Int32(idx[static_cast<size_t>(k)]);
      }
      ASSERT_EQ(records[r], range.bytes()) << "block " << j << "/" << a;
      const Bytes& value = records[r + 1];
      ASSERT_EQ(written::Int32At(value, 4), counter--);
      // The block's values: one contiguous run in file order.
      int64_t below = 1;
      for (int k = 1; k < u; ++k) below *= d[static_cast<size_t>(k - 1)];
      // Skips the finished passes, then the part of dimension u already written. For sizes 20, 30,
      // 40 the run from 12 begins at value 11 * 600 = 6600, and the last run, 34 to 40, holds 7 *
      // 600 = 4200 values.
      const auto first = static_cast<size_t>(j * below * du + (a - 1) * below);
      const auto count = static_cast<size_t>((b - a + 1) * below);
      ASSERT_EQ(value.size(), 8 + 4 * count);
      for (size_t i = 0; i < count; ++i) {
        float x = 0;
        // Copied byte by byte, because the value sits in a plain byte buffer that cannot be read
        // as a float directly.
        std::memcpy(&x, value.data() + 8 + 4 * i, 4);
        ASSERT_EQ(x, fill(first + i)) << "value " << first + i;
      }
      r += 2;
    }
    for (int k = u + 1; k <= 7; ++k) {
      // Counts like an odometer: the lowest dimension above u moves on first, and one that passes
      // its size goes back to 1 and carries into the next.
      if (++idx[static_cast<size_t>(k)] <= d[static_cast<size_t>(k - 1)]) break;
      idx[static_cast<size_t>(k)] = 1;
    }
  }
  // A counter at 0 and no record left over together show that the announced number of records is
  // the number written.
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(r, records.size());
}

TEST_F(HarWriterTest, FullSplitOf300000By20) {
  // Adding 1 keeps every value away from zero, so the array is stored in full. The pattern repeats
  // after 9973 values, which is not the block length of 7000, so a block taken from the wrong
  // place would be noticed.
  const auto fill = [](size_t i) { return static_cast<float>(i % 9973) + 1.0f; };
  AddReal("BIG", {300000, 20}, fill);
  const WrittenHeader& h = FindWritten(WriteOk(), "BIG ");
  // u = 1, G = 7000, H = 43, J = 20: 860 blocks, counter 2 × 860 + 1.
  ASSERT_EQ(h.records.size(), 3u + 2 * 860);
  ExpectFullBlocks(h.records, 2, {300000, 20}, fill, 1, 7000, 1721);
  // The last block of each column covers 294001..300000.
  EXPECT_EQ(h.records[3 + 2 * 42],
            IntsRecord({1720 - 84, 294001, 300000, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(HarWriterTest, FullSplitOf20By30By40) {
  const auto fill = [](size_t i) { return static_cast<float>(i) + 0.25f; };
  AddReal("CUBE", {20, 30, 40}, fill);
  const WrittenHeader& h = FindWritten(WriteOk(), "CUBE");
  // u = 3, V = 600, G = 11, H = 4: runs 1..11, 12..22, 23..33, 34..40.
  ASSERT_EQ(h.records.size(), 3u + 2 * 4);
  ExpectFullBlocks(h.records, 2, {20, 30, 40}, fill, 3, 11, 9);
  const std::vector<std::pair<int32_t, int32_t>> runs{{1, 11}, {12, 22}, {23, 33}, {34, 40}};
  for (size_t b = 0; b < runs.size(); ++b) {
    // Range records have the even counters 8, 6, 4 and 2; the value record after each has the odd
    // number below.
    EXPECT_EQ(h.records[3 + 2 * b],
              IntsRecord({static_cast<int32_t>(8 - 2 * b), 1, 20, 1, 30, runs[b].first,
                          runs[b].second, 1, 1, 1, 1, 1, 1, 1, 1}));
  }
}

TEST_F(HarWriterTest, FullSplitAcrossHigherDimensions) {
  // 7000 fits exactly (u = 2, G = 1); the higher dimensions walk column-major.
  const auto fill = [](size_t i) { return static_cast<float>(i % 1000) + 1.0f; };
  AddReal("HIGH", {7000, 2, 3}, fill);
  const WrittenHeader& h = FindWritten(WriteOk(), "HIGH");
  // Three passes for the third dimension times two runs for the second make 6 blocks, hence the
  // counter 2 * 6 + 1 = 13.
  ExpectFullBlocks(h.records, 2, {7000, 2, 3}, fill, 2, 1, 13);
}

TEST_F(HarWriterTest, ArrayWithASizeZeroIsThreeFixedRecords) {
  // Without elements there is no share of zeros to weigh, and the array takes the full form.
  AddReal("ZERO", {3, 0});
  const WrittenHeader& h = FindWritten(WriteOk(), "ZERO");
  ASSERT_EQ(h.records.size(), 5u);
  EXPECT_EQ(h.records[0], RealDesc("RE", "FULL", "long ZERO", {3, 0}));
  EXPECT_EQ(h.records[2], IntsRecord({3, 7, 3, 0, 1, 1, 1, 1, 1}));
  // The size 0 shows as the range 1 to 0, and the value record after it is just its counter.
  EXPECT_EQ(h.records[3], IntsRecord({2, 1, 3, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(h.records[4], IntsRecord({1}));
}

// ---------------------------------------------------------------------------
// Real arrays, SPSE.

TEST_F(HarWriterTest, SparseArrayOf3By2) {
  AddReal("SPAR", {3, 2}, [](size_t i) { return i == 4 ? 7.25f : 0.0f; });  // (2, 2)
  const WrittenHeader& h = FindWritten(WriteOk(), "SPAR");
  ASSERT_EQ(h.records.size(), 4u);
  EXPECT_EQ(h.records[0], RealDesc("RE", "SPSE", "long SPAR", {3, 2}));
  // The first number is the count of nonzero values. The third is 4 for singles and becomes 8 when
  // doubles are stored; 80 blanks end the record.
  EXPECT_EQ(h.records[2], PayloadBuilder().RecHead().Int32(1).Int32(4).Int32(4).Text("", 80).bytes());
  // The counter, the nonzero values in the whole array and those in this record are all 1; then
  // come the 1-based position 5, which is i = 4, and its value.
  EXPECT_EQ(h.records[3],
            PayloadBuilder().RecHead().Int32(1).Int32(1).Int32(1).Int32(5).Float(7.25f).bytes());
  EXPECT_EQ(data_->Headers[1]->StorageMethod, "SPSE");
}

TEST_F(HarWriterTest, SparseRecordsHold2333Values) {
  struct Case {
    const char* name;
    int32_t nonzero;
    std::vector<int32_t> per_record;
  };
  for (const Case& c : {Case{"S233", 2333, {2333}}, Case{"S234", 2334, {2333, 1}},
                        Case{"S700", 7000, {2333, 2333, 2333, 1}}}) {
    SCOPED_TRACE(c.name);
    std::string msg;
    // Each case starts from fresh data, so the output holds its header and none of the earlier
    // ones.
    data_.reset();
    ASSERT_TRUE(NewHarData(data_, msg));
    // Every third element of 3 × nonzero + 1 is nonzero: 33 % nonzero.
    const auto fill = [](size_t i) { return i % 3 == 1 ? static_cast<float>(i) : 0.0f; };
    AddReal(c.name, {3 * c.nonzero + 1}, fill);
    const WrittenHeader& h = FindWritten(WriteOk(), c.name);
    ASSERT_EQ(h.records.size(), 3 + c.per_record.size());
    EXPECT_EQ(h.records[2],
              PayloadBuilder().RecHead().Int32(c.nonzero).Int32(4).Int32(4).Text("", 80).bytes());
    int32_t taken = 0;
    for (size_t r = 0; r < c.per_record.size(); ++r) {
      const int32_t n = c.per_record[r];
      PayloadBuilder p;
      // The counter falls to 1 over the data records, the total stays the same in each, and n is
      // what this record holds. For 7000 values the last record holds 7000 - 3 * 2333 = 1.
      p.RecHead().Int32(static_cast<int32_t>(c.per_record.size() - r)).Int32(c.nonzero).Int32(n);
      // All positions of a record come before all of its values, not in pairs. The k-th nonzero
      // element, counted from 0, has i = 3k + 1, so its position is 3k + 2 and its value 3k + 1.
      for (int32_t i = 0; i < n; ++i) p.Int32(3 * (taken + i) + 2);  // 1-based position
      for (int32_t i = 0; i < n; ++i) p.Float(static_cast<float>(3 * (taken + i) + 1));
      EXPECT_EQ(h.records[3 + r], p.bytes()) << "record " << r;
      taken += n;
    }
  }
}

TEST_F(HarWriterTest, SparseChoiceByShareOfZeros) {
  struct Case {
    const char* name;
    std::vector<int32_t> sizes;
    int32_t nonzero;
    int32_t threshold;
    const char* storage;
  };
  // The nonzero share is rounded to a whole percent, halves to the even number, and taken from
  // 100; the result must be above the threshold. For R385, 38.5 becomes 38 and leaves 62; rounding
  // up to 39 would leave 61 and give FULL. The ends are special: 0 stores even an array without
  // zeros sparse, and 100 turns the sparse form off, since no share is above it.
  const Case cases[] = {
      {"N39", {100}, 39, 60, "SPSE"},    // zero share 61
      {"N40", {100}, 40, 60, "FULL"},    // zero share 60 is not above 60
      {"T9", {10, 3}, 9, 60, "SPSE"},    // 70
      {"T12", {10, 3}, 12, 60, "FULL"},  // 60
      {"ALL0", {4, 5}, 0, 60, "SPSE"},   // every element 0
      {"NONE", {4, 5}, 0, 100, "FULL"},  // sparse storage switched off
      {"ZERO", {10}, 10, 0, "SPSE"},     // threshold 0: always sparse
      {"R385", {200}, 77, 61, "SPSE"},   // 38.5 % rounds to 38 (even): 62 is above 61
      {"R625", {8}, 5, 37, "SPSE"},      // 62.5 % rounds to 62 (even): 38 is above 37
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg;
    data_.reset();
    ASSERT_TRUE(NewHarData(data_, msg));
    options_.sparse_threshold_percent = c.threshold;
    const int32_t n = c.nonzero;
    // The nonzero values all stand at the front; only their number matters for the choice of the
    // form.
    AddReal(c.name, c.sizes, [n](size_t i) { return static_cast<int32_t>(i) < n ? 2.0f : 0.0f; });
    const auto headers = WriteOk();
    // Names shorter than four characters are padded in the file, so the lookup needs the
    // normalized name.
    const WrittenHeader& h = FindWritten(headers, NormalizeHeaderName(c.name));
    ASSERT_FALSE(h.records.empty());
    EXPECT_EQ(h.records[0], RealDesc("RE", c.storage, std::string("long ") + c.name, c.sizes));
    EXPECT_EQ(data_->Headers[1]->StorageMethod, c.storage);
    if (std::string(c.name) == "ALL0") {
      ASSERT_EQ(h.records.size(), 4u);
      // An array of zeros announces 0 nonzero values and still has one data record, holding
      // counter, total and count but no positions.
      EXPECT_EQ(h.records[2], PayloadBuilder().RecHead().Int32(0).Int32(4).Int32(4).Text("", 80).bytes());
      EXPECT_EQ(h.records[3], IntsRecord({1, 0, 0}));
    }
  }
}

TEST_F(HarWriterTest, NaNIsNotWrittenInSparseForm) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  AddReal("NAN", {10}, [nan](size_t i) { return i == 2 ? nan : i == 7 ? -3.0f : 0.0f; });
  const WrittenHeader& h = FindWritten(WriteOk(), "NAN ");
  ASSERT_EQ(h.records.size(), 4u);
  EXPECT_EQ(h.records[0], RealDesc("RE", "SPSE", "long NAN", {10}));
  // The count is 1, for the -3 at position 8. The NaN at position 3 is neither counted nor stored,
  // so nothing in the file tells it from a zero.
  EXPECT_EQ(h.records[2], PayloadBuilder().RecHead().Int32(1).Int32(4).Int32(4).Text("", 80).bytes());
  EXPECT_EQ(h.records[3],
            PayloadBuilder().RecHead().Int32(1).Int32(1).Int32(1).Int32(8).Float(-3.0f).bytes());
}

TEST_F(HarWriterTest, SparseDoubleArrayCarriesDoubles) {
  THeadRecz& head = AddReal("PDBL", {4}, [](size_t i) { return i == 3 ? 0.1f : 0.0f; });
  // Only the type is changed; the values in memory stay singles, and the writer widens them.
  head.HeadType = "DE";
  const WrittenHeader& h = FindWritten(WriteOk(), "PDBL");
  ASSERT_EQ(h.records.size(), 4u);
  EXPECT_EQ(h.records[0], RealDesc("DE", "SPSE", "long PDBL", {4}));
  EXPECT_EQ(h.records[2], PayloadBuilder().RecHead().Int32(1).Int32(4).Int32(8).Text("", 80).bytes());
  // The expected value is the single 0.1f widened to double, which differs from the double 0.1;
  // the lost digits do not come back.
  EXPECT_EQ(h.records[3], PayloadBuilder()
                              .RecHead()
                              .Int32(1)
                              .Int32(1)
                              .Int32(1)
                              .Int32(4)
                              .Double(static_cast<double>(0.1f))
                              .bytes());
}

TEST_F(HarWriterTest, UseSparseOffWritesEveryRealArrayFull) {
  // The old value is copied into a string, since the pointer from getenv need not stay valid after
  // setenv; later it is only compared with null.
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  std::filesystem::create_directories(dir_.File("config/quorvex"));
  dir_.WriteText("config/quorvex/settings", "# written by a test\nUseSparse=0\n");
  ASSERT_EQ(::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1), 0);
  // The setting is remembered once it has been looked up, so it has to be forgotten before the new
  // settings file can take effect.
  ResetUseSparseSettingForTesting();
  options_ = HarWriteOptionsFromSettings();
  EXPECT_EQ(SparseThreshold(), 100);
  AddReal("ZERO", {10});
  AddReal("ONE", {10}, [](size_t i) { return i == 3 ? 1.0f : 0.0f; });
  const auto headers = WriteOk();
  // Ten zeros would be the clearest case for the sparse form, so FULL here shows that the setting
  // wins.
  EXPECT_EQ(FindWritten(headers, "ZERO").records.at(0), RealDesc("RE", "FULL", "long ZERO", {10}));
  EXPECT_EQ(FindWritten(headers, "ONE ").records.at(0), RealDesc("RE", "FULL", "long ONE", {10}));

  if (old != nullptr) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  SetUseSparseSettingForTesting(true);
  EXPECT_EQ(SparseThreshold(), 60);
  // Drops the value forced above, so a test that runs later in this process looks the setting up
  // anew.
  ResetUseSparseSettingForTesting();
}

// ---------------------------------------------------------------------------
// Labelling.

TEST_F(HarWriterTest, LabelledArrayWithAnElementDimensionAfterTheFirst) {
  THeadRecz& head = AddReal("LAB", {3, 1, 2}, [](size_t i) { return static_cast<float>(i) + 1; });
  SetCoefName(head, "Coefficient1234");
  PStrVec com = Strings({"c1", "c2", "c3"});
  LabelDimension(head, 1, "COM", com);
  // The second dimension becomes a single element by hand: status 'e', element number 2 within its
  // set, and one element name. No list is needed for it, which is why REG is given none below.
  head.REDetails.RDelst[2] = 'e';
  head.REDetails.ElNo[2] = 2;
  head.REDetails.NEltrd = 1;
  head.REDetails.EltNam[1] = "onlyone";
  LabelDimension(head, 2, "REG", nullptr);
  LabelDimension(head, 3, "", nullptr);
  head.NDim = 3;
  head.REDetails.AcDim = 3;
  const WrittenHeader& h = FindWritten(WriteOk(), "LAB ");
  ASSERT_EQ(h.records.size(), 6u);
  EXPECT_EQ(h.records[0], RealDesc("RE", "FULL", "long LAB", {3, 1, 2}));
  // One list follows, for COM only. The 15-character coefficient name is cut to 12, and the third
  // dimension, left without a name, gets the placeholder "Unk2" for its size 2.
  EXPECT_EQ(h.records[1], PayloadBuilder()
                              .RecHead()
                              .Int32(1)         // one list follows
                              .Logical(true)    // AcDmKn
                              .Int32(3)         // AcDim
                              .Text("Coefficient1234", 12)
                              .Logical(true)    // StKnow
                              .Text("COM", 12)
                              .Text("REG", 12)
                              .Text("Unk2", 12)
                              .Char('k')
                              .Char('e')
                              .Char('u')
                              .Int32(0)
                              .Int32(2)
                              .Int32(0)
                              .Int32(1)         // NEltrd
                              .Text("onlyone", 12)
                              .bytes());
  EXPECT_EQ(h.records[2], PayloadBuilder()
                              .RecHead()
                              .Int32(1)
                              .Int32(3)
                              .Int32(3)
                              .Text("c1", 12)
                              .Text("c2", 12)
                              .Text("c3", 12)
                              .bytes());
  // The start record comes after the last element list, so its place depends on how many lists
  // there are: here record 3, and record 2 in an unlabelled array.
  EXPECT_EQ(h.records[3], IntsRecord({3, 7, 3, 1, 2, 1, 1, 1, 1}));
}

TEST_F(HarWriterTest, TwoDimensionsOfOneSetCarryOneList) {
  THeadRecz& head = AddReal("SQR", {2, 2}, [](size_t i) { return static_cast<float>(i) + 1; });
  PStrVec reg = Strings({"north", "south"});
  LabelDimension(head, 1, "REG", reg);
  LabelDimension(head, 2, "REG", reg);
  const WrittenHeader& h = FindWritten(WriteOk(), "SQR ");
  ASSERT_EQ(h.records.size(), 6u);
  EXPECT_EQ(written::Int32At(h.records[1], 4), 1);  // sets to read
  EXPECT_EQ(h.records[2],
            PayloadBuilder().RecHead().Int32(1).Int32(2).Int32(2).Text("north", 12).Text("south", 12).bytes());
  // The sizes follow directly after the single list; a second copy of the REG labels would sit
  // here instead.
  EXPECT_EQ(h.records[3], IntsRecord({3, 7, 2, 2, 1, 1, 1, 1, 1}));
}

TEST_F(HarWriterTest, InvalidLabellingIsWrittenAsRL) {
  THeadRecz& head = AddReal("BADL", {3, 2}, [](size_t i) { return static_cast<float>(i) + 1; });
  // 'x' is not one of the statuses the writer knows, so the labelling cannot be stored. The array
  // is not refused: it loses its labelling record and goes out as RL.
  head.REDetails.RDelst[2] = 'x';
  THeadRecz& dbl = AddReal("BADD", {2}, [](size_t) { return 0.0f; });
  dbl.HeadType = "DE";
  // Unknown dimensions spoil the labelling too, and DE falls back to DL. The values are all 0, so
  // the array is sparse, which doubles need, and has three records: description, sparse head and
  // data.
  dbl.REDetails.AcDmKn = false;
  const auto headers = WriteOk();
  const WrittenHeader& h = FindWritten(headers, "BADL");
  ASSERT_EQ(h.records.size(), 4u);
  EXPECT_EQ(h.records[0], RealDesc("RL", "FULL", "long BADL", {3, 2}));
  EXPECT_EQ(h.records[1], IntsRecord({3, 7, 3, 2, 1, 1, 1, 1, 1}));
  const WrittenHeader& d = FindWritten(headers, "BADD");
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.records[0], RealDesc("DL", "SPSE", "long BADD", {2}));
}

// ---------------------------------------------------------------------------
// Records that would be too long for a reader are split.

TEST_F(HarWriterTest, LongStringListsAreSplitBelowTheRecordLimit) {
  // 700000 × 12 = 8.4 MB: 666665 strings fit one record of at most 8000000.
  std::vector<std::string> items(700000);
  for (size_t i = 0; i < items.size(); ++i) items[i] = "obs" + std::to_string(i + 1);
  Add1C("PRED", items, 12);
  const WrittenHeader& h = FindWritten(WriteOk(), "PRED");
  ASSERT_EQ(h.records.size(), 3u);
  // The head takes 16 bytes, the record head and three integers. (8000000 - 16) / 12 leaves room
  // for 666665 whole strings, and the record has 7999996 bytes.
  EXPECT_EQ(h.records[1].size(), 16u + 666665u * 12u);
  EXPECT_LE(h.records[1].size(), 8000000u);
  EXPECT_EQ(written::Int32At(h.records[1], 4), 2);
  EXPECT_EQ(written::Int32At(h.records[1], 8), 700000);
  EXPECT_EQ(written::Int32At(h.records[1], 12), 666665);
  EXPECT_EQ(h.records[2], [&] {
    PayloadBuilder p;
    // The second record repeats the total of 700000 and holds the remaining 700000 - 666665 =
    // 33335 strings.
    p.RecHead().Int32(1).Int32(700000).Int32(33335);
    for (size_t i = 666665; i < items.size(); ++i) p.Text(items[i], 12);
    return p.bytes();
  }());
}

TEST_F(HarWriterTest, LongIntegerColumnsAreSplitIntoRowRanges) {
  Add2I("ICOL", 2000000, 2);
  const WrittenHeader& h = FindWritten(WriteOk(), "ICOL");
  ASSERT_EQ(h.records.size(), 5u);
  // A record has room for (8000000 - 32) / 4 = 1999992 values, so each column leaves 8 rows for a
  // second record. Both parts of column 1 come before column 2, and the counter runs over all
  // four.
  const std::vector<std::vector<int32_t>> heads{{4, 2000000, 2, 1, 1999992, 1, 1},
                                                {3, 2000000, 2, 1999993, 2000000, 1, 1},
                                                {2, 2000000, 2, 1, 1999992, 2, 2},
                                                {1, 2000000, 2, 1999993, 2000000, 2, 2}};
  for (size_t i = 0; i < heads.size(); ++i) {
    SCOPED_TRACE(i);
    const Bytes& r = h.records[i + 1];
    for (size_t k = 0; k < 7; ++k) EXPECT_EQ(written::Int32At(r, 4 + 4 * k), heads[i][k]);
    const int32_t rows = heads[i][4] - heads[i][3] + 1;
    ASSERT_EQ(r.size(), 32u + 4u * static_cast<size_t>(rows));
    EXPECT_LE(r.size(), 8000000u);
    // The values number the matrix down its columns, so the first one in a record is fixed by its
    // column and first row: 1, 1999993, 2000001 and 3999993.
    EXPECT_EQ(written::Int32At(r, 32), (heads[i][5] - 1) * 2000000 + heads[i][3]);
  }
}

// ---------------------------------------------------------------------------
// Failures: the exact message, and nothing left behind.

TEST_F(HarWriterTest, FailuresCarryTheirWholeMessage) {
  struct Case {
    const char* name;
    // Runs after the header GOOD has been added, so a header made here is at position 2 or later,
    // as the positions in the messages show.
    std::function<void(HarWriterTest&)> setup;
    int32_t threshold;
    std::string message;
  };
  const std::vector<Case> cases{
      {"dense double",
       [](HarWriterTest& t) {
         // Four values of 1 leave no zeros, so the double array would need the full form, which
         // the writer does not have for doubles.
         t.AddReal("PDEN", {4}, [](size_t) { return 1.0f; }).HeadType = "DE";
       },
       60, "WriteDouble not expected here [WriteV1RealFull] [WriteRLData] [WriteHead:PDEN] [WriteHarFile]"},
      {"history width",
       [](HarWriterTest& t) {
         // Replaces the empty history by one of width 70, which can be created but not written.
         PStrVec lines = Strings({"a line"});
         std::string msg;
         ASSERT_TRUE(Create1C(t.data_->HistoryHead, "XXHS", "File History", lines, 1, 70, msg));
       },
       60, "History strings are of length 70 should be 60. [WriteHarFile]"},
      {"more than 7 dimensions",
       [](HarWriterTest& t) { t.AddReal("DIM8", {2}).NDim = 8; },
       60,
       "Cannot write header \"DIM8\" as v1 header, reason: More than 7 dimensions [WriteHead:] "
       "[WriteHarFile]"},
      {"unknown type", [](HarWriterTest& t) { t.Add2I("ODD", 1, 1).HeadType = "XY"; }, 60,
       "unknown header type: \"XY\" [WriteHead:ODD ] [WriteHarFile]"},
      {"string width", [](HarWriterTest& t) { t.Add1C("NOLN", {"a"}, 1).LenString = 0; }, 60,
       "LenString<=0 [Write1CData] [WriteHead:NOLN] [WriteHarFile]"},
      {"set list missing",
       [](HarWriterTest& t) {
         THeadRecz& h = t.AddReal("NOSE", {2, 2}, [](size_t) { return 1.0f; });
         // Status 'k' promises a list of elements, but none is set, so the labelling cannot be
         // completed.
         h.REDetails.RDelst[2] = 'k';
         h.REDetails.StName[2] = "SET";
       },
       60,
       "nil SetElements for i=2 [WriteOrgREData] [WriteRealStart] [WriteRLData] "
       "[WriteHead:NOSE] [WriteHarFile]"},
      {"set sizes",
       [](HarWriterTest& t) {
         THeadRecz& h = t.AddReal("SETS", {2, 3}, [](size_t) { return 1.0f; });
         // One list is stored per set name, so two dimensions that share a name must have the same
         // size; here they have 2 and 3.
         LabelDimension(h, 1, "S", Strings({"a", "b"}));
         LabelDimension(h, 2, "S", Strings({"a", "b", "c"}));
       },
       60,
       "Header SETS has two sets named S with different sizes. [WriteRealStart] [WriteRLData] "
       "[WriteHead:SETS] [WriteHarFile]"},
      {"no array, sparse allowed",
       [](HarWriterTest& t) {
         PHeadRec h;
         std::string msg;
         // The argument false leaves the array without values. With the sparse form allowed, the
         // writer notices when it counts the nonzero values.
         ASSERT_TRUE(CreateUnLabelledRE(h, "NOAR", "x", 1, FileDims({3}), false, msg));
         t.Added(h);
       },
       60, "Unexpected Nil Pointer [CountNonZeroes] [WriteRLData] [WriteHead:NOAR] [WriteHarFile]"},
      {"no array, sparse off",
       [](HarWriterTest& t) {
         PHeadRec h;
         std::string msg;
         // The same header again, but at threshold 100 the values are not counted, so the lack
         // shows later, at the start of the full form, with another message.
         ASSERT_TRUE(CreateUnLabelledRE(h, "NOAR", "x", 1, FileDims({3}), false, msg));
         t.Added(h);
       },
       100, "HeadMat.Root=nil [WriteRealStart] [WriteRLData] [WriteHead:NOAR] [WriteHarFile]"},
      {"illegal name", [](HarWriterTest& t) { t.Add2I("a-b", 1, 1); }, 60,
       "Header no 2, \"A-B \" is illegal: \r\nHeader must only contain letters A-Z or digits 0-9 "
       "[WriteHarFile]"},
      {"doubled name",
       [](HarWriterTest& t) {
         // Names are compared after conversion to capitals, so "ctrl" repeats "CTRL".
         t.Add2I("CTRL", 1, 1);
         t.Add2I("ctrl", 1, 1);
       },
       60, "Header \"CTRL\" appears twice, at positions 2 and 3 [WriteHarFile]"},
  };
  const Bytes before = test::ToBytes("an existing file that must survive");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg;
    data_.reset();
    ASSERT_TRUE(NewHarData(data_, msg));
    options_.sparse_threshold_percent = c.threshold;
    AddReal("GOOD", {2}, [](size_t) { return 1.0f; });  // written before the failing one
    c.setup(*this);
    // Puts the old file at path_ again for each case, so that every failure has something it could
    // destroy.
    dir_.Write("out.har", before);
    EXPECT_FALSE(Write(msg));
    EXPECT_EQ(msg, c.message);
    // The whole content is compared, since a truncated or half-written file would also still
    // exist.
    EXPECT_EQ(test::ReadFileBytes(path_), before);
  }
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(HarWriterTest, AFailedWriteLeavesNoFileWhereThereWasNone) {
  AddReal("PDEN", {4}, [](size_t) { return 1.0f; }).HeadType = "DE";
  std::string msg;
  EXPECT_FALSE(Write(msg));
  // Stricter than looking for out.har alone: a temporary file under another name would fail the
  // test too.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(HarWriterTest, AFileThatCannotBeCreatedIsNamedInTheMessage) {
  const std::string name = dir_.File("no-such-dir/out.har");
  std::string msg;
  // The message names the path as the caller gave it, followed by the system's reason and the tags
  // from the inner function outwards.
  EXPECT_FALSE(WriteHarFile(name, "Olsfit", "now", msg, data_.get(), options_));
  EXPECT_EQ(msg, "Can't create file: " + name +
                     ": No such file or directory [CreateLaheyFile] [WriteHarFile]");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));

  // An existing directory as the output is refused with its own reason, and not replaced.
  EXPECT_FALSE(WriteHarFile(dir_.path(), "Olsfit", "now", msg, data_.get(), options_));
  EXPECT_EQ(msg, "Can't create file: " + dir_.path() + ": Is a directory [CreateLaheyFile] [WriteHarFile]");

  // Null data is refused with a message that names no file and has no tag of the file creation.
  EXPECT_FALSE(WriteHarFile(path_, "Olsfit", "now", msg, nullptr, options_));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [WriteHarFile]");
}

TEST_F(HarWriterTest, AnUnwritableDirectoryLeavesTheExistingFile) {
  // The superuser may write into any directory whatever its mode, so the failure this test needs
  // would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const Bytes before = test::ToBytes("existing");
  dir_.Write("out.har", before);
  // Takes the write permission from the directory, not from the file. The write fails all the
  // same, because it has to create a new file in that directory.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
  std::string msg;
  // The mode is restored directly after this call and before the checks, so a failed check cannot
  // leave the directory locked.
  EXPECT_FALSE(Write(msg));
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(msg, "Can't create file: " + path_ + ": Permission denied [CreateLaheyFile] [WriteHarFile]");
  EXPECT_EQ(test::ReadFileBytes(path_), before);
}

TEST_F(HarWriterTest, ReplacingAnExistingFileKeepsItsModeAndLinks) {
  dir_.Write("target.har", test::ToBytes("old"));
  ASSERT_EQ(::chmod(dir_.File("target.har").c_str(), 0640), 0);
  // The target is a relative name, which the system resolves from the directory of the link, so
  // both names lead to the same file.
  std::filesystem::create_symlink("target.har", path_);
  AddReal("DATA", {2}, [](size_t) { return 1.0f; });
  WriteOk();
  // The new content must go to the file behind the link; replacing the link itself would leave
  // target.har with the old bytes.
  EXPECT_TRUE(std::filesystem::is_symlink(path_));
  EXPECT_EQ(test::ReadFileBytes(path_), test::ReadFileBytes(dir_.File("target.har")));
  // These three bits are the mode 0640 set above; a newly created file would not have it by
  // itself.
  EXPECT_EQ(std::filesystem::status(path_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_EQ(HeaderNames(ReadWrittenHeaders(path_)),
            (std::vector<std::string>{"XXCD", "XXCR", "XXCP", "DATA"}));
}

}  // namespace
}  // namespace olsfit
