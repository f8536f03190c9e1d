#include "support/atomic_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace olsfit {
namespace {

namespace fs = std::filesystem;

class AtomicReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "atomic_replace_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static void Put(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  static std::string Get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }

  fs::path dir_;
};

TEST_F(AtomicReplaceTest, CommitPutsTheNewContentInPlaceAndKeepsTheMode) {
  const fs::path target = dir_ / "out.har";
  Put(target, "old content");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

  AtomicReplace r;
  ASSERT_TRUE(r.Begin(target.string())) << r.LastError();
  EXPECT_EQ(fs::path(r.TempPath()).parent_path(), dir_);
  EXPECT_EQ(Get(target), "old content");  // untouched while writing
  Put(r.TempPath(), "new");
  ASSERT_TRUE(r.Commit()) << r.LastError();

  EXPECT_EQ(Get(target), "new");
  EXPECT_EQ(Mode(target), 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.har"});
}

TEST_F(AtomicReplaceTest, NewFileGetsTheCreationModeLessUmask) {
  const mode_t mask = ::umask(022);
  const fs::path target = dir_ / "fresh.har";
  {
    AtomicReplace r;
    ASSERT_TRUE(r.Begin(target.string()));
    Put(r.TempPath(), "x");
    ASSERT_TRUE(r.Commit());
  }
  ::umask(mask);
  EXPECT_EQ(Get(target), "x");
  EXPECT_EQ(Mode(target), 0644u);
}

TEST_F(AtomicReplaceTest, WithoutCommitTheTargetStaysAndTheTemporaryGoes) {
  const fs::path target = dir_ / "out.har";
  Put(target, "keep me");
  {
    AtomicReplace r;
    ASSERT_TRUE(r.Begin(target.string()));
    Put(r.TempPath(), "half-written");
    EXPECT_EQ(Entries().size(), 2u);
  }
  EXPECT_EQ(Get(target), "keep me");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.har"});

  AtomicReplace r;
  ASSERT_TRUE(r.Begin(target.string()));
  r.Abandon();
  EXPECT_TRUE(r.TempPath().empty());
  EXPECT_FALSE(r.Commit());
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.har"});
}

TEST_F(AtomicReplaceTest, AnExceptionRemovesTheTemporaryFile) {
  const fs::path target = dir_ / "out.har";
  Put(target, "keep me");
  try {
    AtomicReplace r;
    ASSERT_TRUE(r.Begin(target.string()));
    Put(r.TempPath(), "half-written");
    throw std::runtime_error("disk trouble");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Get(target), "keep me");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.har"});
}

TEST_F(AtomicReplaceTest, ASymbolicLinkKeepsPointingAtTheNewContent) {
  fs::create_directory(dir_ / "data");
  const fs::path real = dir_ / "data" / "real.har";
  Put(real, "old");
  const fs::path link = dir_ / "link.har";
  fs::create_symlink("data/real.har", link);
  // A dangling link resolves to the file it names.
  const fs::path dangling = dir_ / "dangling.har";
  fs::create_symlink("data/later.har", dangling);

  for (const fs::path& target : {link, dangling}) {
    SCOPED_TRACE(target.string());
    AtomicReplace r;
    ASSERT_TRUE(r.Begin(target.string())) << r.LastError();
    EXPECT_EQ(fs::path(r.TempPath()).parent_path(), dir_ / "data");
    Put(r.TempPath(), "new");
    ASSERT_TRUE(r.Commit()) << r.LastError();
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(Get(target), "new");
  }
  EXPECT_EQ(Get(real), "new");
  EXPECT_EQ(Get(dir_ / "data" / "later.har"), "new");
}

TEST_F(AtomicReplaceTest, RefusesWhatCouldNotBeCreated) {
  fs::create_directory(dir_ / "sub");
  Put(dir_ / "plain", "file");
  const fs::path loop_a = dir_ / "loop_a";
  fs::create_symlink("loop_b", loop_a);
  fs::create_symlink("loop_a", dir_ / "loop_b");
  for (const fs::path& target :
       {dir_ / "missing" / "out.har", dir_ / "sub", dir_ / "plain" / "out.har", loop_a}) {
    SCOPED_TRACE(target.string());
    AtomicReplace r;
    EXPECT_FALSE(r.Begin(target.string()));
    EXPECT_FALSE(r.LastError().empty());
    EXPECT_TRUE(r.TempPath().empty());
  }
  AtomicReplace r;
  EXPECT_FALSE(r.Begin(""));
}

TEST_F(AtomicReplaceTest, RefusesAReadOnlyTargetOrDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path target = dir_ / "ro.har";
  Put(target, "read-only");
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  AtomicReplace r;
  EXPECT_FALSE(r.Begin(target.string()));
  EXPECT_EQ(Get(target), "read-only");

  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  AtomicReplace r2;
  EXPECT_FALSE(r2.Begin(target.string()));
  EXPECT_EQ(Get(target), "read-only");
}

}  // namespace
}  // namespace olsfit
