// The built program on damaged input: a valid job file cut at every byte
// offset, and with single bytes changed at a sample of offsets. Every run
// must end with exit status 0 or 1, never a crash or a hang; status 1 comes
// with a "Fatal Error: " line and leaves the existing output file as it was;
// status 0 leaves an output file that reads back.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "har/har_data.h"
#include "har/har_reader.h"
#include "regression/job_file.h"
#include "regression/run_fixture.h"

extern char** environ;

namespace olsfit::test {
namespace {

constexpr char kPreviousOutput[] = "the output of an earlier run";
// Far beyond what a run on a file of a few hundred bytes needs, even under
// the sanitizers.
constexpr auto kRunTimeLimit = std::chrono::seconds(60);

struct ProgramRun {
  bool exited = false;  // ended by exit(), not by a signal or the time limit
  int status = -1;
  std::string console;
};

// Runs the program in the current directory with its standard output in a
// file and standard input empty.
ProgramRun RunProgram(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "console.txt", O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, "errors.txt", O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> words = {OLSFIT_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProgramRun run;
  const int spawned = posix_spawn(&pid, OLSFIT_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << OLSFIT_PROGRAM;
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the program did not end within the time limit";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  run.exited = WIFEXITED(wstatus);
  run.status = run.exited ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
  return run;
}

class DamagedInputTest : public RunFixture {
 protected:
  // Runs the program on the given input bytes and checks how the run ended.
  void Check(const Bytes& input, const std::string& what) {
    SCOPED_TRACE(what);
    scratch_.Write("in.har", input);
    scratch_.WriteText("out.har", kPreviousOutput);
    const ProgramRun run = RunProgram({"in.har", "out.har"});
    const std::string console = ReadText("console.txt");
    ASSERT_TRUE(run.exited) << "ended by signal " << -run.status << "\n" << console
                            << ReadText("errors.txt");
    ASSERT_TRUE(run.status == 0 || run.status == 1)
        << "exit status " << run.status << "\n" << console << ReadText("errors.txt");
    if (run.status == 1) {
      EXPECT_NE(console.find("\nFatal Error: "), std::string::npos) << console;
      EXPECT_EQ(ReadText("out.har"), kPreviousOutput);
    } else {
      PHarData data;
      bool bad = false;
      std::string msg;
      EXPECT_TRUE(ReadHarFile(scratch_.File("out.har"), data, false, false, bad, msg)) << msg;
    }
    // Nothing is left behind beside the files of the run.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "in.har" || name == "out.har" || name == "Olsfit.out" ||
                  name == "console.txt" || name == "errors.txt")
          << "left behind: " << name;
    }
    std::filesystem::remove(scratch_.File("Olsfit.out"));
  }
};

// A small job: three observations of one real variable.
Bytes SmallJobFile() {
  Job job;
  job.nobs = 3;
  job.nvar = 1;
  job.vsiz = {0};
  job.rhs = {1, 2, 4};
  job.names = {"x"};
  job.lhs = {2, 3, 7};
  return HarFileBytes(JobHeaders(job));
}

TEST_F(DamagedInputTest, IntactFileCompletes) {
  scratch_.Write("in.har", SmallJobFile());
  const ProgramRun run = RunProgram({"in.har", "out.har"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 0) << ReadText("console.txt");
}

TEST_F(DamagedInputTest, FileCutAtEveryOffset) {
  const Bytes file = SmallJobFile();
  for (size_t length = 0; length < file.size(); ++length) {
    Check(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)),
          "cut at " + std::to_string(length));
    if (HasFatalFailure()) return;
  }
}

TEST_F(DamagedInputTest, SingleBytesChanged) {
  const Bytes file = SmallJobFile();
  // Every fifth offset, each with two changes: all bits flipped, and the
  // lowest bit flipped (a length or count one off).
  for (size_t offset = 0; offset < file.size(); offset += 5) {
    for (const unsigned mask : {0xFFu, 0x01u}) {
      Bytes damaged = file;
      damaged[offset] ^= static_cast<std::byte>(mask);
      Check(damaged, "byte " + std::to_string(offset) + " xor " + std::to_string(mask));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace olsfit::test
