/*
 * Checks how settings are found and parsed, and how file sizes are reported. The fixture points
 * XDG_CONFIG_HOME at a scratch directory, so the user's own settings are neither read nor changed.
 * The cached UseSparse value is process-wide state, which the fixture resets after each test so
 * that no value leaks into the next.
 */
#include "support/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/record_builder.h"

namespace olsfit {
namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because setenv may invalidate the pointer getenv returned. An unset
    // variable leaves old_ empty, and the destructor then unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  // A copy would restore the variable a second time, possibly over a newer value.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class SettingsTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetUseSparseSettingForTesting(); }

  // Writes the settings file under the scratch configuration directory.
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(dir_.File("quorvex"));
    dir_.WriteText("quorvex/settings", text);
  }

  // Must stay declared before config_, whose initialiser takes its path; members are built in
  // order of declaration.
  test::ScratchDir dir_;
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path().c_str()};
};

TEST_F(SettingsTest, AMissingFileGivesTheDefaultAndIsNotCreated) {
  EXPECT_TRUE(ReadRegBool("UseSparse", true));
  EXPECT_FALSE(ReadRegBool("FlashTaskBar", false));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("quorvex")));
  EXPECT_EQ(SettingsFilePath(), dir_.File("quorvex/settings"));
}

TEST_F(SettingsTest, ReadsIntegerValuesByExactName) {
  struct Case {
    const char* name;
    std::string file;
    bool expected_with_default_true;
    bool expected_with_default_false;
  };
  const Case cases[] = {
      {"zero", "UseSparse=0\n", false, false},
      {"one", "UseSparse=1\n", true, true},
      {"any nonzero, blanks around", "UseSparse=  -7 \n", true, true},
      {"plus sign", "UseSparse=+0\n", false, false},
      {"carriage return", "UseSparse=0\r\n", false, false},
      {"not an integer", "UseSparse=no\n", true, false},
      {"empty value", "UseSparse=\n", true, false},
      {"trailing text", "UseSparse=0x\n", true, false},
      {"other case", "usesparse=0\n", true, false},
      {"blank before the name", " UseSparse=0\n", true, false},
      {"commented out", "#UseSparse=0\n", true, false},
      {"among others", "\n# settings\nFlashTaskBar=1\n\nUseSparse=0\nOther=1", false, false},
      {"first line counts", "UseSparse=0\nUseSparse=1\n", false, false},
      {"no line end", "UseSparse=0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSettings(c.file);
    // Reading with both defaults tells a parsed value from a fallback: "UseSparse=0" gives false
    // twice, while "UseSparse=no" gives back whichever default was passed.
    EXPECT_EQ(ReadRegBool("UseSparse", true), c.expected_with_default_true);
    EXPECT_EQ(ReadRegBool("UseSparse", false), c.expected_with_default_false);
  }
}

TEST_F(SettingsTest, FallsBackToTheHomeDirectory) {
  // Overrides the fixture's own setting for this test; the guards are undone in reverse order, so
  // config_ still restores the original last.
  ScopedEnv empty_config("XDG_CONFIG_HOME", "");
  ScopedEnv home("HOME", dir_.path().c_str());
  std::filesystem::create_directories(dir_.File(".config/quorvex"));
  dir_.WriteText(".config/quorvex/settings", "FlashTaskBar=1\n");
  EXPECT_EQ(SettingsFilePath(), dir_.File(".config/quorvex/settings"));
  EXPECT_TRUE(ReadRegBool("FlashTaskBar", false));

  // Saves the scratch path that home set, and is destroyed before home, which then puts back the
  // real HOME.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(SettingsFilePath(), "");
  EXPECT_FALSE(ReadRegBool("FlashTaskBar", false));
}

TEST_F(SettingsTest, UseSparseIsReadOnceAndKept) {
  ResetUseSparseSettingForTesting();
  WriteSettings("UseSparse=0\n");
  LoadUseSparseSetting();
  WriteSettings("UseSparse=1\n");
  // The file now says 1, yet the value loaded earlier still holds.
  EXPECT_FALSE(UseSparseSetting());
  ResetUseSparseSettingForTesting();
  // After the reset the value is read from the file on demand, without a call to
  // LoadUseSparseSetting.
  EXPECT_TRUE(UseSparseSetting());
  SetUseSparseSettingForTesting(false);
  EXPECT_FALSE(UseSparseSetting());
}

TEST_F(SettingsTest, MaxSparseElementsDefaultsToTwoToThe28th) {
  EXPECT_EQ(MaxSparseElementsSetting(), std::int64_t{268435456});
  WriteSettings("MaxSparseElements=5000000000\n");
  // Larger than 32 bits can hold, so the value has to be parsed and kept as 64 bits.
  EXPECT_EQ(MaxSparseElementsSetting(), std::int64_t{5000000000});
  WriteSettings("MaxSparseElements=-3\n");
  // A negative number is a valid integer and becomes 0; text that is no integer falls back to the
  // default.
  EXPECT_EQ(MaxSparseElementsSetting(), 0);
  WriteSettings("MaxSparseElements=lots\n");
  EXPECT_EQ(MaxSparseElementsSetting(), std::int64_t{268435456});
}

TEST(FileSize, CountsBytesAndWholeKilobytes) {
  test::ScratchDir dir;
  struct Case {
    std::size_t bytes;
    std::int32_t kb;
  };
  // Kilobytes are cut, not rounded: 5000 / 1024 is 4.88 and gives 4.
  const Case cases[] = {{0, 0}, {1023, 0}, {1024, 1}, {5000, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = dir.Write("sized.bin", test::Bytes(c.bytes, std::byte{1}));
    EXPECT_EQ(FileSize64(path), static_cast<std::int64_t>(c.bytes));
    EXPECT_EQ(FileSizeKB(path), c.kb);
  }
  EXPECT_EQ(FileSize64(dir.File("missing")), -1);
  EXPECT_EQ(FileSizeKB(dir.File("missing")), -1);
  // A directory exists but has no file size, so it gives the same -1 as a missing file.
  EXPECT_EQ(FileSize64(dir.path()), -1);
  EXPECT_EQ(FileSizeKB(dir.path()), -1);
}

}  // namespace
}  // namespace olsfit
