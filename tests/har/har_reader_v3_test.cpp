// Version-3 headers: read, converted to version-1 form, or refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "har/har_reader.h"
#include "har/har_reader_test_util.h"
#include "har/rdv3.h"

namespace olsfit::test {
namespace {

// The long name holds blanks, which the reader drops: a header read back shows "aversion3header"
// as its V3LongName.
HarV3Info Info(std::string name, std::string type, std::vector<int64_t> dims) {
  HarV3Info info;
  info.name = std::move(name);
  info.type = std::move(type);
  info.dims = std::move(dims);
  info.long_name = "a version 3 header";
  return info;
}

// Dimension k + 1 takes its set name from sets[k] and its status letter from status[k], so both
// need one entry per dimension. The element numbers are all 0, which suits labellings without a
// single-element dimension.
HarLabels V3Labels(std::vector<std::string> sets, std::string status) {
  HarLabels labels;
  // The count is taken before sets is moved from on the next line; for the same reason the element
  // numbers are sized by labels.set_names, not by sets.
  labels.ac_dim = static_cast<int32_t>(sets.size());
  labels.set_names = std::move(sets);
  labels.status = std::move(status);
  labels.element_numbers.assign(labels.set_names.size(), 0);
  labels.int64_numbers = true;
  return labels;
}

TEST_F(HarReaderTest, V3LabelledRealOfTwoDimensions) {
  HarV3Info info = Info("V3RE", "re", {2, 3});
  info.info_records = 3;  // two records of the block to pass over
  HarLabels labels = V3Labels({"REG", "unk3"}, "ku");
  // One element list follows the labelling, that of REG. The second dimension has status 'u', so
  // it brings no list and its set name reads back blank.
  labels.sets_to_read = 1;
  labels.coef_name = "coef";
  HarFile file;
  file.Add(HarName("V3RE"))
      .Add(HarV3Head(info))
      .Add(HarLabelling(labels))
      .Add(HarV3Strings({"north", "south"}, 12))
      .Add(HarV3Singles({2, 3}, {1, 2, 3, 4, 5, 6}, 4));
  for (Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    const PHeadRec h = ReadOne(Write(file, layout), "V3RE");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->IsV3);
    EXPECT_EQ(h->HeadType, "RE");
    EXPECT_EQ(h->OrgHeadType, "re");
    EXPECT_EQ(h->NDim, 2);
    EXPECT_EQ(h->NElements, 6);
    EXPECT_TRUE(h->IsREHead);
    EXPECT_TRUE(h->IsRealHead);
    // Fields kept per dimension count down from 7: dimension 1 is at index 7, dimension 2 at index
    // 6.
    EXPECT_EQ(h->SetNames[7], "REG");
    EXPECT_EQ(h->SetNames[6], "");
    ASSERT_NE(h->SetElements[7], nullptr);
    // Element lists count from 1, so slot 0 holds an empty string.
    EXPECT_EQ(*h->SetElements[7], (std::vector<std::string>{"", "north", "south"}));
    EXPECT_EQ(h->REDetails.CoefName, "coef");
    EXPECT_EQ(h->V3Details.V3Name, "V3RE");
    EXPECT_EQ(h->V3Details.V3LongName, "aversion3header");  // filtered
    EXPECT_EQ(h->V3Info.NInfoRecs, 10);
    EXPECT_EQ(h->V3Info.LastRecInt, -1);
    // The first index runs fastest: element (1, 2) is value number (2 - 1) * 2 + 1 = 3, and (2, 3)
    // is the sixth and last.
    EXPECT_EQ(h->HeadMat.Elem(2, 3), 6.0f);
    EXPECT_EQ(h->HeadMat.Elem(1, 2), 3.0f);
  }
}

// Real and double codes end as RE and integer codes as 2I, labelled or not, while OrgHeadType
// keeps the code found in the file.
TEST_F(HarReaderTest, V3CodesConvert) {
  struct Case {
    std::string code;
    std::vector<int64_t> dims;
    bool labelled;
    std::string head_type;
    int32_t ndim;
  };
  const Case cases[] = {
      {"rl", {3}, false, "RE", 1},       // an unlabelled vector of 3 is one-dimensional
      {"dl", {2, 2}, false, "RE", 2},
      {"de", {2, 2}, true, "RE", 2},
      {"il", {2, 3}, false, "2I", 2},
      {"ie", {2, 3}, true, "2I", 2},
      {"rl", {}, false, "RE", 1},        // no dimensions: one value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " of " + std::to_string(c.dims.size()));
    // Starting from 1 makes the product of no dimensions 1, so the header without dimensions still
    // gets its one value.
    int64_t count = 1;
    for (int64_t d : c.dims) count *= d;
    HarFile file;
    file.Add(HarName("CONV")).Add(HarV3Head(Info("CONV", c.code, c.dims)));
    if (c.labelled) {
      HarLabels labels = V3Labels({"A", "B"}, "uu");
      file.Add(HarLabelling(labels));
    }
    if (c.code[0] == 'i') {
      std::vector<int32_t> values;
      for (int64_t i = 1; i <= count; ++i) values.push_back(static_cast<int32_t>(10 * i));
      file.Add(HarV3Ints(c.dims, values, 4));
    } else if (c.code[0] == 'd') {
      std::vector<double> values;
      for (int64_t i = 1; i <= count; ++i) values.push_back(static_cast<double>(i) / 3.0);
      file.Add(HarV3Doubles(c.dims, values, 3));
    } else {
      std::vector<float> values;
      for (int64_t i = 1; i <= count; ++i) values.push_back(static_cast<float>(i));
      file.Add(HarV3Singles(c.dims, values, 2));
    }
    const PHeadRec h = ReadOne(Write(file, Layout::kFujitsu, c.code), "CONV");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->HeadType, c.head_type);
    EXPECT_EQ(h->OrgHeadType, c.code);
    EXPECT_EQ(h->NDim, c.ndim);
    if (c.head_type == "2I") {
      EXPECT_EQ(h->NRows, 2);
      EXPECT_EQ(h->NCols, 3);
      ASSERT_NE(h->IntData, nullptr);
      // Each value is 10 times its 1-based position: row 1, column 0 is position 2, and row 0,
      // column 2 is position 2 * 2 + 1 = 5.
      EXPECT_EQ(h->IntData->At(1, 0), 20);  // row index fastest
      EXPECT_EQ(h->IntData->At(0, 2), 50);
      EXPECT_FALSE(h->IsRealHead);
    } else {
      EXPECT_EQ(h->NElements, count);
      ASSERT_EQ(h->HeadMat.Values().size(), static_cast<size_t>(count));
      // Doubles end up in single precision, so the expected value goes through the same division
      // and cast as the fixture; for four values it is 4 / 3 as a float.
      const float last = c.code[0] == 'd' ? static_cast<float>(static_cast<double>(count) / 3.0)
                                          : static_cast<float>(count);
      EXPECT_EQ(h->HeadMat.Values().back(), last);
      EXPECT_EQ(h->REDetails.AcDim, c.ndim);
      EXPECT_TRUE(h->IsRealHead);
    }
  }
}

// The message is compared whole, so a change of wording or of a tag in the reader has to be
// repeated here letter for letter.
std::string Refusal(std::string_view code, std::string_view inner) {
  return "At header BADV\r\nCannnot yet process this V3 Data Type \"" + std::string(code) +
         "\" at header BADV\r\n" + std::string(inner) +
         " [CouldBeV1Header]\r\nYou may need a later program version to read this file"
         " [GetHeaderDetails] [GetHeaderRecord] [ReadMoreIntoHarFile] [ReadHarFile]";
}

TEST_F(HarReaderTest, V3HeadersRefused) {
  struct Case {
    const char* name;
    HarV3Info info;
    std::string message;
  };
  HarV3Info il3 = Info("BADV", "il", {2, 3, 4});
  HarV3Info cl = Info("BADV", "cl", {3});
  // The labelling record is never reached: nothing follows the block.
  HarV3Info long_sets = Info("BADV", "re", {3});
  long_sets.set_name_len = 20;
  HarV3Info long_name = Info("BADV", "rl", {3});
  long_name.long_name_len = 80;
  // An unknown code gets a shorter message, without the CouldBeV1Header tag and the hint about a
  // later version.
  HarV3Info code = Info("BADV", "xl", {3});
  const Case cases[] = {
      {"il of 3", il3, Refusal("il", "Number of dimensions 3 exceeds current limit=2")},
      {"cl", cl, Refusal("cl", "v3 string type not yet supported")},
      {"set name 20", long_sets, Refusal("re", "Set name length 20 exceeds current limit=12")},
      {"long name 80", long_name, Refusal("rl", "Longname length 80 exceeds current limit=70")},
      {"code", code,
       "At header BADV\r\nUnrecognized V3 Data Type xl [GetHeaderDetails] [GetHeaderRecord]"
       " [ReadMoreIntoHarFile] [ReadHarFile]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HarFile file;
    file.Add(HarName("BADV")).Add(HarV3Head(c.info));
    // The last argument keeps these refused files out of the seed corpus, which takes well-formed
    // fixtures only.
    const std::string path = Write(file, Layout::kLahey, c.name, false);
    EXPECT_EQ(ReadFails(path), c.message);
    // A refused header is a bad header: skipped when asked.
    PHarData data;
    bool had_bad = false;
    std::string msg;
    EXPECT_TRUE(ReadHarFile(path, data, false, true, had_bad, msg)) << msg;
    EXPECT_TRUE(had_bad);
    PHeadRec head;
    // Success does not mean that a header was found: with bad headers ignored the call returns
    // true and leaves head null, so a caller has to check both.
    EXPECT_TRUE(ReadHeaderFromHarFile(path, "BADV", true, head, msg)) << msg;
    EXPECT_EQ(head, nullptr);
  }
}

TEST(Rdv3, CouldBeV1HeaderTypes) {
  struct Case {
    const char* code;
    int32_t ndims;
    const char* v1_type;
  };
  // These are types on the way to the final one: "rl" gives RL here, though V3CodesConvert sees
  // the finished header as RE. The 15 dimensions of "re" pass this check too.
  const Case cases[] = {{"rl", 7, "RL"}, {"re", 15, "RE"}, {"dl", 2, "RL"}, {"de", 1, "RE"},
                        {"il", 2, "2I"}, {"ie", 0, "2I"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TV3Details details;
    details.V3Type = c.code;
    details.V3NDims = c.ndims;
    std::string type;
    std::string msg;
    EXPECT_TRUE(CouldBeV1Header(details, TV3Info{}, type, msg)) << msg;
    EXPECT_EQ(type, c.v1_type);
  }
}

TEST(Rdv3, TooManyDimensionsToTransfer) {
  THeadRecz head;
  head.V3Details.V3Type = "rl";
  // One more than the seven dimensions a version-1 header can hold. The head has no data, so the
  // refusal rests on the count alone.
  head.V3Details.V3NDims = 8;
  std::string msg;
  EXPECT_FALSE(TransferV3Data(&head, "RL", msg));
  EXPECT_EQ(msg, "Too many dimensions [TransferV3Data]");
}

}  // namespace
}  // namespace olsfit::test
