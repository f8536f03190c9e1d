/*
 * Exercises the replacement of a file through a temporary one: Begin picks the temporary, the test
 * writes to TempPath, and Commit puts the result in place of the target. The tests check the
 * target's content and the directory listing after a commit, an abandonment, an exception and a
 * kill, so both a damaged target and a leftover temporary are caught. Several run once for each
 * kind of temporary file, since the two leave different traces while open.
 */
#include "support/atomic_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
    // mkdtemp overwrites the six X characters in place, so pattern holds the real directory name
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The read-only test leaves the directory at 0555, where its entries could not be deleted, so
    // the owner's rights are added first. The error_code overloads keep a failed cleanup from
    // throwing.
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
    // directory_iterator gives entries in no set order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  // The temporary file lies where the rename can reach the target: a named
  // one in the target's directory, an unnamed one on its file system.
  static void ExpectBeside(const AtomicReplace& r, const fs::path& dir) {
    if (!r.Unnamed()) {
      EXPECT_EQ(fs::path(r.TempPath()).parent_path(), dir);
      return;
    }
    struct stat temp {};
    struct stat target_dir {};
    ASSERT_EQ(::stat(r.TempPath().c_str(), &temp), 0);
    ASSERT_EQ(::stat(dir.c_str(), &target_dir), 0);
    // A rename or link cannot cross file systems, so an equal device number is what matters when
    // there is no name to compare.
    EXPECT_EQ(temp.st_dev, target_dir.st_dev);
  }

  fs::path dir_;
};

constexpr AtomicReplace::Temporary kTemporaries[] = {
    AtomicReplace::Temporary::kUnnamedWhereSupported, AtomicReplace::Temporary::kNamed};

TEST_F(AtomicReplaceTest, CommitPutsTheNewContentInPlaceAndKeepsTheMode) {
  for (const auto temporary : kTemporaries) {
    const fs::path target = dir_ / "out.har";
    Put(target, "old content");
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so the mode
    // check below tells a kept mode from a fresh one.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    AtomicReplace r(temporary);
    ASSERT_TRUE(r.Begin(target.string())) << r.LastError();
    ExpectBeside(r, dir_);
    EXPECT_EQ(Get(target), "old content");  // untouched while writing
    Put(r.TempPath(), "new");
    ASSERT_TRUE(r.Commit()) << r.LastError();

    EXPECT_EQ(Get(target), "new");
    EXPECT_EQ(Mode(target), 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.har"});
  }
}

TEST_F(AtomicReplaceTest, NewFileGetsTheCreationModeLessUmask) {
  for (const auto temporary : kTemporaries) {
    // The umask belongs to the whole process, so it is fixed for a known result and put back
    // afterwards: 0666 less 022 gives 0644.
    const mode_t mask = ::umask(022);
    const fs::path target = dir_ / "fresh.har";
    // The second pass would otherwise find the file of the first and test a replacement instead of
    // a creation.
    fs::remove(target);
    {
      AtomicReplace r(temporary);
      ASSERT_TRUE(r.Begin(target.string()));
      Put(r.TempPath(), "x");
      ASSERT_TRUE(r.Commit());
    }
    ::umask(mask);
    EXPECT_EQ(Get(target), "x");
    EXPECT_EQ(Mode(target), 0644u);
  }
}

TEST_F(AtomicReplaceTest, WithoutCommitTheTargetStaysAndTheTemporaryGoes) {
  const fs::path target = dir_ / "out.har";
  Put(target, "keep me");
  for (const auto temporary : kTemporaries) {
    // Destroyed at the end of each pass without a Commit, which is what has to remove the
    // temporary file.
    AtomicReplace r(temporary);
    ASSERT_TRUE(r.Begin(target.string()));
    Put(r.TempPath(), "half-written");
    // An unnamed temporary file shows in no directory.
    EXPECT_EQ(Entries().size(), r.Unnamed() ? 1u : 2u);
  }
  EXPECT_EQ(Get(target), "keep me");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.har"});

  AtomicReplace r;
  ASSERT_TRUE(r.Begin(target.string()));
  // Abandon ends the replacement early: the path is cleared and a later Commit reports failure.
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
    // Unwinding destroys r before the handler is entered, so the checks after it see the directory
    // already cleaned up.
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
  // The relative link text is resolved from the link's own directory, not from the current
  // directory of the test.
  fs::create_symlink("data/real.har", link);
  // A dangling link resolves to the file it names.
  const fs::path dangling = dir_ / "dangling.har";
  fs::create_symlink("data/later.har", dangling);

  for (const fs::path& target : {link, dangling}) {
    SCOPED_TRACE(target.string());
    AtomicReplace r;
    ASSERT_TRUE(r.Begin(target.string())) << r.LastError();
    // The temporary belongs beside the file the link leads to; committing over the link's own name
    // would replace the link with a plain file.
    ExpectBeside(r, dir_ / "data");
    Put(r.TempPath(), "new");
    ASSERT_TRUE(r.Commit()) << r.LastError();
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_EQ(Get(target), "new");
  }
  EXPECT_EQ(Get(real), "new");
  EXPECT_EQ(Get(dir_ / "data" / "later.har"), "new");
}

TEST_F(AtomicReplaceTest, AWriterKilledBeforeTheCommitLeavesNothingBehind) {
  const fs::path target = dir_ / "out.har";
  Put(target, "keep me");
  {
    // The probe lives in its own block so that it is gone before the fork. A named temporary would
    // outlive SIGKILL, which lets no destructor run, hence the skip.
    AtomicReplace probe;
    ASSERT_TRUE(probe.Begin(target.string()));
    if (!probe.Unnamed()) GTEST_SKIP() << "this file system has no unnamed temporary files";
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child begins a replacement, writes most of it and is killed, as
    // a user's interrupt or the system's memory guard would end it.
    AtomicReplace r;
    // _exit leaves without running the exit handlers copied from the parent. Codes 2 and 3 are
    // normal exits, so WIFSIGNALED rejects them in the parent and the message shows the status.
    if (!r.Begin(target.string())) ::_exit(2);
    Put(r.TempPath(), std::string(1 << 20, 'x'));
    ::kill(::getpid(), SIGKILL);
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended otherwise: " << status;
  EXPECT_EQ(Get(target), "keep me");
  EXPECT_EQ(Entries(), std::vector<std::string>{"out.har"});
}

TEST_F(AtomicReplaceTest, ReasonsComeFromTheSystem) {
  AtomicReplace r;
  EXPECT_FALSE(r.Begin((dir_ / "missing" / "out.har").string()));
  EXPECT_EQ(r.LastReason(), "No such file or directory");
  // The full error text must end with the system's reason, whatever stands before it.
  EXPECT_EQ(r.LastError().substr(r.LastError().size() - r.LastReason().size()), r.LastReason());
}

TEST_F(AtomicReplaceTest, RefusesWhatCouldNotBeCreated) {
  fs::create_directory(dir_ / "sub");
  Put(dir_ / "plain", "file");
  const fs::path loop_a = dir_ / "loop_a";
  fs::create_symlink("loop_b", loop_a);
  fs::create_symlink("loop_a", dir_ / "loop_b");
  // In order: a parent directory that does not exist, a target that is a directory, a plain file
  // used as a directory, and two links that point at each other.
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
  // A rename needs write permission on the directory, not on the file it replaces, so Begin has to
  // look at the target's own mode to refuse this.
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  AtomicReplace r;
  EXPECT_FALSE(r.Begin(target.string()));
  EXPECT_EQ(Get(target), "read-only");

  // The target is made writable again, which leaves the directory as the one reason for the second
  // refusal.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  AtomicReplace r2;
  EXPECT_FALSE(r2.Begin(target.string()));
  EXPECT_EQ(Get(target), "read-only");
}

}  // namespace
}  // namespace olsfit
