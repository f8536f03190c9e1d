// The writer never turns a small input into a huge output: a header read
// from a file is refused when it would be written more than 16 times as
// large as it was read and beyond 256 MB, before the output is created.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "har/har_data.h"
#include "har/har_edit.h"
#include "har/har_reader.h"
#include "har/har_writer.h"
#include "har/har_writer_internal.h"
#include "testing/har_builder.h"
#include "testing/scoped_settings.h"

namespace olsfit::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A real array of the sizes, every value 1, as if it had taken file_bytes
// bytes in the file it was read from.
PHeadRec ReadArray(const std::vector<int32_t>& sizes, int64_t file_bytes) {
  PHeadRec head;
  std::string msg;
  TDims7 dims = OnesDims7();
  for (size_t k = 0; k < sizes.size(); ++k) dims[7 - static_cast<int>(k)] = sizes[k];
  EXPECT_TRUE(CreateUnLabelledRE(head, "ARRY", "array", static_cast<int32_t>(sizes.size()), dims,
                                 true, msg))
      << msg;
  EXPECT_TRUE(CompleteHeaderRecord(head.get(), msg)) << msg;
  for (float& v : head->HeadMat.Values()) v = 1.0f;
  head->FileBytes = file_bytes;
  return head;
}

class WriteGrowthTest : public ::testing::Test {
 protected:
  HarWriteOptions options_{.sparse_threshold_percent = 60};
};

TEST_F(WriteGrowthTest, WeighsWhatWouldBeWrittenAgainstWhatWasRead) {
  // 1000 values written in full take 4000 bytes.
  struct Case {
    std::string name;
    int64_t file_bytes;
    int64_t floor;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"read from 200 bytes: 20 times as large", 200, 0, true},
      {"read from 250 bytes: exactly 16 times", 250, 0, false},
      {"within the floor", 200, 4000, false},
      {"just beyond the floor", 200, 3999, true},
      {"made in memory", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PHeadRec head = ReadArray({100, 10}, c.file_bytes);
    EXPECT_EQ(WrittenDataBytes(*head, options_), 4000);
    std::string msg;
    EXPECT_EQ(CheckWriteGrowth(*head, c.floor, options_, msg), !c.refused);
    if (c.refused) {
      EXPECT_EQ(msg, "Header ARRY took " + std::to_string(c.file_bytes) +
                         " bytes in the file it was read from, but would be written as 4000 "
                         "bytes, more than 16 times as many: nothing is written, so that a "
                         "small input never becomes a huge output (an array of 1000 elements)");
    }
  }
}

TEST_F(WriteGrowthTest, ASparseArrayWeighsItsNonzeroValuesOnly) {
  PHeadRec head = ReadArray({100, 10}, 20);
  std::fill(head->HeadMat.Values().begin(), head->HeadMat.Values().end(), 0.0f);
  head->HeadMat.Values()[7] = 2.0f;
  EXPECT_EQ(WrittenDataBytes(*head, options_), 8);  // one position and one value
  std::string msg;
  EXPECT_TRUE(CheckWriteGrowth(*head, 0, options_, msg)) << msg;
  // Stored in full when sparse storage is off, as the message says.
  options_.sparse_threshold_percent = 100;
  EXPECT_FALSE(CheckWriteGrowth(*head, 0, options_, msg));
  EXPECT_THAT(msg, HasSubstr("(an array of 1000 elements, stored in full as the setting "
                             "UseSparse=0 asks)"));
}

TEST_F(WriteGrowthTest, ATinyFileWithAHugeEmptyArrayIsNotWrittenOutInFull) {
  // 8192 x 8200 singles are 268697600 bytes in full, beyond 256 MB; the file
  // holds none of them. Read whole, then written with sparse storage off: the
  // write is refused and no file is created.
  const ScopedSettings settings;
  ScratchDir dir;
  HarFile file;
  file.Add(HarName("HUGE"))
      .Add(HarArrayDesc("RL", "SPSE", "nearly empty", {8192, 8200}))
      .Add(HarInts({1, 4, 4}))
      .Add(HarSparseSingles(1, 1, {5}, {2.5f}));
  const std::string input = dir.Write("tiny.har", file.Build(Layout::kFujitsu));
  PHarData data;
  bool had_bad = false;
  std::string msg;
  ASSERT_TRUE(ReadHarFile(input, data, false, false, had_bad, msg)) << msg;
  EXPECT_GT(data->Headers[1]->FileBytes, 0);
  EXPECT_LT(data->Headers[1]->FileBytes, 300);

  options_.sparse_threshold_percent = 100;
  const std::string output = dir.File("out.har");
  EXPECT_FALSE(WriteHarFile(output, "test", "10:00:00", msg, data.get(), options_));
  EXPECT_THAT(msg, StartsWith("Header HUGE took "));
  EXPECT_THAT(msg, HasSubstr("but would be written as 268697600 bytes, more than 16 times as "
                             "many: nothing is written"));
  EXPECT_FALSE(std::filesystem::exists(output));

  // Stored sparse it stays small and is written.
  options_.sparse_threshold_percent = 60;
  EXPECT_TRUE(WriteHarFile(output, "test", "10:00:00", msg, data.get(), options_)) << msg;
  EXPECT_LT(std::filesystem::file_size(output), 2000u);
}

}  // namespace
}  // namespace olsfit::test
