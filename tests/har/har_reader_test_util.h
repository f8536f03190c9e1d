// Shared pieces of the HAR reader tests: a scratch directory that also
// keeps every well-formed fixture as a seed of the reader's fuzz corpus.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "har/har_data.h"
#include "har/har_reader.h"
#include "testing/har_builder.h"
#include "testing/record_builder.h"
#include "testing/har_files.h"

namespace olsfit::test {

inline constexpr Layout kLayouts[] = {Layout::kLahey, Layout::kFujitsu};

inline std::string LayoutName(Layout layout) {
  return layout == Layout::kLahey ? "lahey" : "fujitsu";
}

// The tags ending the message of a whole-file read that failed.
inline const std::string kReadTags = " [ReadMoreIntoHarFile] [ReadHarFile]";

// The tags of a failure in a header's data: the reader of its kind, the
// header, then the whole-file read.
inline std::string DataTags(std::string_view reader, std::string_view name) {
  return " [" + std::string(reader) + "] [ReadHeaderData:" + std::string(name) + "]" + kReadTags;
}

// Two sparse real arrays, ONE and TWO, of 1,500,000 zeros each: each needs
// about 6 MB in memory, so a 10 MB budget holds one of them, not two.
inline HarFile TwoSixMegabyteArrays() {
  HarFile file;
  for (const char* name : {"ONE", "TWO"}) {
    file.Add(HarName(name))
        .Add(HarArrayDesc("RL", "SPSE", "six megabytes", {1500000}))
        .Add(HarInts({0, 4, 4}))
        .Add(HarSparseSingles(1, 0, {}, {}));
  }
  return file;
}

// Directory of the fuzz target's seed corpus; the tests fill it with the
// fixtures they build.
inline std::filesystem::path SeedCorpusDir() {
  return std::filesystem::path(PROJECT_BINARY_DIR_PATH) / "fuzz-corpus" / "har_reader";
}

class HarReaderTest : public ::testing::Test {
 protected:
  // Writes the file in the layout under a name made of the test's name and
  // the given stem; well-formed fixtures also go to the seed corpus.
  std::string Write(const HarFile& file, Layout layout, std::string_view stem = "file",
                    bool seed = true) {
    const std::string name = std::string(stem) + "-" + LayoutName(layout) + ".har";
    const Bytes bytes = file.Build(layout);
    if (seed) {
      const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
      std::error_code ec;
      std::filesystem::create_directories(SeedCorpusDir(), ec);
      std::string seed_name =
          std::string(info->test_suite_name()) + "." + info->name() + "-" + name;
      for (char& c : seed_name) {
        if (c == '/') c = '_';
      }
      ScratchDirWrite(SeedCorpusDir() / seed_name, bytes);
    }
    return dir_.Write(name, bytes);
  }

  // Reads the whole file, expecting success.
  PHarData ReadAll(const std::string& path, bool ignore_bad = false) {
    std::string msg;
    PHarData data = ReadHarBack(path, ignore_bad, &msg);
    EXPECT_EQ(msg, "");
    return data;
  }

  // Reads the whole file, expecting failure; returns the message.
  std::string ReadFails(const std::string& path) {
    PHarData data;
    bool had_bad = false;
    std::string msg;
    EXPECT_FALSE(ReadHarFile(path, data, false, false, had_bad, msg));
    EXPECT_EQ(data, nullptr);
    return msg;
  }

  // The one header of that name read on its own, expecting success.
  PHeadRec ReadOne(const std::string& path, std::string_view name) {
    PHeadRec head;
    std::string msg;
    EXPECT_TRUE(ReadHeaderFromHarFile(path, name, false, head, msg)) << msg;
    return head;
  }

  ScratchDir dir_;

 private:
  static void ScratchDirWrite(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return;  // the corpus is a by-product; the test goes on
    (void)std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
};

}  // namespace olsfit::test
