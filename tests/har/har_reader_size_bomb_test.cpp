// Size bombs: files of a few hundred bytes that announce arrays, matrices and
// lists of gigabytes. They are refused by the reader's own accounting (the
// bytes the file has left, and the bound MaxSparseElements puts on arrays
// the file cannot fill) before anything of their size is allocated. The
// memory figures are set so large that the memory check alone would let
// every one of them through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "har/har_reader.h"
#include "har/har_reader_test_util.h"
#include "support/memory_status.h"
#include "testing/scoped_settings.h"

namespace olsfit::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A terabyte: far more than any of these files could be given.
constexpr int64_t kHugeMemoryKB = int64_t{1} << 30;

HarFile SparseArray(std::string_view name, const std::vector<int32_t>& dims) {
  HarFile file;
  file.Add(HarName(name))
      .Add(HarArrayDesc("RL", "SPSE", "bomb", dims))
      .Add(HarInts({0, 4, 4}))
      .Add(HarSparseSingles(1, 0, {}, {}));
  return file;
}

struct BombCase {
  std::string name;
  HarFile file;
  std::string starts;  // the reason, up to the figures that depend on the layout
  std::string ends;    // the rest of the reason and the tags
};

std::vector<BombCase> Bombs(const std::string& settings_path) {
  const std::string raise =
      " elements in all: raise the setting MaxSparseElements in " + settings_path + " to read it";
  std::vector<BombCase> cases;
  cases.push_back({"sparse 65536 x 32768 without values", SparseArray("SPRS", {65536, 32768}),
                   "sparse real array 65536*32768*1*1*1*1*1 has 2147483648 elements, more than "
                   "the ",
                   " bytes left in the file can fill; arrays the file does not fill may hold "
                   "268435456" +
                       raise + DataTags("GetRLSparseData", "SPRS")});
  HarFile full;
  full.Add(HarName("FULL"))
      .Add(HarArrayDesc("RL", "FULL", "one value of 400 million", {20000, 20000}))
      .Add(HarInts({3, 7, 20000, 20000, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 1}, {1, 1}}))
      .Add(HarFullSingles(1, {1}));
  cases.push_back({"FULL 20000 x 20000 with one value", full,
                   "real array 20000*20000*1*1*1*1*1 has 400000000 elements",
                   "268435456" + raise + DataTags("GetRLData", "FULL")});
  HarFile ints;
  ints.Add(HarName("MATX"))
      .Add(HarDesc("2I", "FULL", "matrix", {2, 100000, 100000}))
      .Add(HarMatrixInts(1, 100000, 100000, 1, 1, 1, 1, {1}));
  cases.push_back({"2I 100000 x 100000 with one value", ints,
                   "integer matrix 100000 x 100000 has 10000000000 elements",
                   raise + DataTags("Get2IData", "MATX")});
  HarFile reals;
  reals.Add(HarName("MATR"))
      .Add(HarDesc("2R", "FULL", "matrix", {2, 60000, 60000}))
      .Add(HarMatrixSingles(1, 60000, 60000, 1, 1, 1, 1, {1}));
  cases.push_back({"2R 60000 x 60000 with one value", reals,
                   "real matrix 60000 x 60000 has 3600000000 elements",
                   raise + DataTags("Get2RData", "MATR")});
  HarFile strings;
  strings.Add(HarName("STRS"))
      .Add(HarDesc("1C", "FULL", "strings", {2, 151000000, 12}))
      .Add(HarStrings(1, 151000000, {"a"}, 12));
  cases.push_back({"1C of 151 million strings", strings,
                   "header STRS, strings: 151000000 strings of length 12 need 1812000000 bytes, "
                   "but the file has only ",
                   " bytes left [GetHarStrings]" + DataTags("Get1CData", "STRS")});
  HarLabels labels;
  labels.ac_dim = 1;
  labels.set_names = {"OBS"};
  labels.status = "k";
  labels.element_numbers = {0};
  labels.sets_to_read = 1;
  HarFile labelled;
  labelled.Add(HarName("LABL"))
      .Add(HarArrayDesc("RE", "SPSE", "labels", {151000000}))
      .Add(HarLabelling(labels))
      .Add(HarStrings(1, 151000000, {"obs1"}, 12));
  cases.push_back({"151 million element names", labelled,
                   "At header LABL\r\nheader LABL, element names of dimension 1: 151000000 "
                   "strings of length 12 need 1812000000 bytes, but the file has only ",
                   " bytes left [GetHarStrings] [GetOrgREData] [GetREData] [GetHeaderDetails] "
                   "[GetHeaderRecord]" +
                       kReadTags});
  HarV3Info v3;
  v3.name = "V3RL";
  v3.type = "rl";
  v3.dims = {20000, 10000};
  HarFile version3;
  version3.Add(HarName("V3RL")).Add(HarV3Head(v3)).Add(HarV3Singles({20000, 10000}, {1}, 1));
  cases.push_back({"v3 data of 200 million values", version3,
                   "header V3RL, V3 data: 200000000 values need 800000000 bytes, but the file "
                   "has only ",
                   " bytes left" + DataTags("ReadV3Data", "V3RL")});
  return cases;
}

TEST_F(HarReaderTest, SizeBombsRefusedBeforeTheyAreAllocated) {
  const ScopedSettings settings;
  const ScopedMemFigures memory(kHugeMemoryKB, 0);
  for (const BombCase& c : Bombs(settings.path())) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.file, Layout::kFujitsu, "bomb", false);
    const std::string msg = ReadFails(path);
    EXPECT_THAT(msg, StartsWith(c.starts));
    EXPECT_THAT(msg, EndsWith(c.ends));
    // The header alone, read by name, is refused the same way.
    const Bytes& name = c.file.records().front();
    PHeadRec head;
    std::string one;
    EXPECT_FALSE(ReadHeaderFromHarFile(
        path, std::string(reinterpret_cast<const char*>(name.data()), name.size()), false, head,
        one));
    EXPECT_THAT(one, StartsWith(c.starts));
  }
}

TEST_F(HarReaderTest, ArraysTheFileDoesNotFillShareOneBoundPerRead) {
  // Three sparse arrays of 400 elements under a bound of 1000: the third
  // goes beyond it; read one at a time, each fits.
  const ScopedSettings settings("MaxSparseElements=1000\n");
  HarFile file = SparseArray("ONE", {20, 20});
  file.Add(SparseArray("TWO", {20, 20}).records()).Add(SparseArray("THRE", {20, 20}).records());
  const std::string path = Write(file, Layout::kLahey, "three", false);
  EXPECT_THAT(ReadFails(path),
              AllOf(StartsWith("sparse real array 20*20*1*1*1*1*1 has 400 elements, more than "
                               "the "),
                    HasSubstr("may hold 1000 elements in all (800 taken already): raise the "
                              "setting MaxSparseElements in " +
                              settings.path() + " to read it" +
                              DataTags("GetRLSparseData", "THRE"))));
  EXPECT_NE(ReadOne(path, "THRE"), nullptr);
}

TEST_F(HarReaderTest, RaisingMaxSparseElementsReadsALargerArray) {
  const HarFile file = SparseArray("SPRS", {100, 30});
  {
    const ScopedSettings settings("MaxSparseElements=2999\n");
    EXPECT_THAT(ReadFails(Write(file, Layout::kFujitsu, "small", false)),
                HasSubstr("may hold 2999 elements in all: raise the setting MaxSparseElements"));
  }
  const ScopedSettings settings("MaxSparseElements=3000\n");
  const PHarData data = ReadAll(Write(file, Layout::kFujitsu, "large", false));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Headers[1]->HeadMat.Values().size(), 3000u);
}

TEST_F(HarReaderTest, AnArrayItsFileFillsNeedsNoRoomUnderTheBound) {
  // 12 elements in a file that holds their 48 bytes: no bound applies.
  const ScopedSettings settings("MaxSparseElements=0\n");
  HarFile file;
  file.AddRL("VALS", {3, 4}, std::vector<float>(12, 1.5f));
  const PHarData data = ReadAll(Write(file, Layout::kFujitsu));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->Headers[1]->HeadMat.Elem(3, 4), 1.5f);
}

}  // namespace
}  // namespace olsfit::test
