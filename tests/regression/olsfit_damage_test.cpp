// The whole program on damaged input: a valid job file cut at every byte
// offset, and with single bytes changed. Every run must end with exit status
// 0 or 1, never a crash or a hang; status 1 comes with a "Fatal Error: " line
// and leaves the existing output file as it was; status 0 leaves an output
// file that reads back. Nothing else may be left behind (the output is
// replaced through a temporary file).
//
// Every cut and the changed bytes run the program's flow in this process (a
// thousand runs take seconds, also under the sanitizers); a sample of them
// runs the built program, which shows the exit statuses and that no run
// crashes or hangs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "har/har_data.h"
#include "har/har_reader.h"
#include "regression/job_file.h"
#include "regression/olsfit_run.h"
#include "testing/record_builder.h"

extern char** environ;

namespace olsfit::test {
namespace {

namespace fs = std::filesystem;

constexpr char kPreviousOutput[] = "the output of an earlier run";
// Far beyond what a run on a file of a thousand bytes needs, even under the
// sanitizers on a busy machine.
constexpr auto kRunTimeLimit = std::chrono::seconds(120);

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// How one run on one damaged input ended.
struct Outcome {
  std::string what;
  bool started = false;
  bool timed_out = false;
  bool exited = false;  // ended by exit(), not by a signal
  int status = -1;      // exit status, or the signal's number
  std::string console;
  std::string errors;
  std::string output;  // out.har after the run
  std::vector<std::string> left_behind;
};

// Runs the program in dir on dir/in.har, with the console in files of dir
// and standard input empty.
Outcome RunIn(const fs::path& dir, const std::string& input, std::string what) {
  Outcome outcome;
  outcome.what = std::move(what);
  WriteAll(dir / "in.har", input);
  WriteAll(dir / "out.har", kPreviousOutput);
  fs::remove(dir / "Olsfit.out");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {OLSFIT_PROGRAM, "in.har", "out.har"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, OLSFIT_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return outcome;
  outcome.started = true;

  const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      outcome.timed_out = true;
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  outcome.exited = WIFEXITED(wstatus);
  outcome.status = outcome.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
  outcome.console = ReadAll(dir / "console.txt");
  outcome.errors = ReadAll(dir / "errors.txt");
  outcome.output = ReadAll(dir / "out.har");
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "in.har" && name != "out.har" && name != "Olsfit.out" && name != "console.txt" &&
        name != "errors.txt") {
      outcome.left_behind.push_back(name);
    }
  }
  return outcome;
}

// Runs every input, a few at a time, each worker in its own directory.
std::vector<Outcome> RunAll(const ScratchDir& scratch,
                            const std::vector<std::pair<std::string, Bytes>>& inputs) {
  // A few at a time: each run is mostly the program starting up.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<Outcome> outcomes(inputs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    const fs::path dir = fs::path(scratch.path()) / ("worker" + std::to_string(w));
    fs::create_directory(dir);
    threads.emplace_back([&, dir] {
      for (size_t i = next++; i < inputs.size(); i = next++) {
        const Bytes& bytes = inputs[i].second;
        outcomes[i] =
            RunIn(dir, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  inputs[i].first);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return outcomes;
}

// Checks how each run ended. Reading an output back uses the HAR library,
// which is not shared between threads, so it happens here.
void CheckOutcomes(const ScratchDir& scratch, const std::vector<Outcome>& outcomes) {
  const std::string readback = scratch.File("readback.har");
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.what);
    ASSERT_TRUE(o.started) << "cannot start " << OLSFIT_PROGRAM;
    ASSERT_FALSE(o.timed_out) << "the program did not end within the time limit";
    ASSERT_TRUE(o.exited) << "ended by signal " << o.status << "\n" << o.console << o.errors;
    ASSERT_TRUE(o.status == 0 || o.status == 1) << "exit status " << o.status << "\n"
                                                << o.console << o.errors;
    EXPECT_TRUE(o.left_behind.empty()) << "left behind: " << o.left_behind.front();
    if (o.status == 1) {
      EXPECT_NE(o.console.find("\nFatal Error: "), std::string::npos) << o.console;
      EXPECT_EQ(o.output, kPreviousOutput);
      continue;
    }
    WriteAll(readback, o.output);
    PHarData data;
    bool bad = false;
    std::string msg;
    EXPECT_TRUE(ReadHarFile(readback, data, false, false, bad, msg)) << msg;
  }
}

// A small job: three observations of one real variable. CTRL and LHS are
// "RL" arrays, VSIZ and RHS "2R" matrices (they take fewer bytes).
Bytes SmallJobFile() {
  return HarFileBytes({RealHeader("CTRL", {3}, {3, 1, 1}), RealMatrix2R("VSIZ", 1, 1, {0}),
                       RealMatrix2R("RHS", 3, 1, {1, 2, 4}), StringHeader("RVAR", {"x"}, 4),
                       RealHeader("LHS", {3}, {2, 3, 7})},
                      Layout::kLahey);
}

using Inputs = std::vector<std::pair<std::string, Bytes>>;

// The file cut at every offset below its length (stride 1), or at every
// stride-th one.
Inputs Cuts(const Bytes& file, size_t stride) {
  Inputs inputs;
  for (size_t length = 0; length < file.size(); length += stride) {
    inputs.emplace_back("cut at " + std::to_string(length),
                        Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
  }
  return inputs;
}

// At every stride-th offset two changes: all bits flipped, and the lowest
// bit flipped (a length or count one off).
Inputs Changes(const Bytes& file, size_t stride) {
  Inputs inputs;
  for (size_t offset = 0; offset < file.size(); offset += stride) {
    for (const unsigned mask : {0xFFu, 0x01u}) {
      Bytes damaged = file;
      damaged[offset] ^= static_cast<std::byte>(mask);
      inputs.emplace_back("byte " + std::to_string(offset) + " xor " + std::to_string(mask),
                          damaged);
    }
  }
  return inputs;
}

// Runs the flow in this process, in the scratch directory as the current
// directory, for every input.
std::vector<Outcome> RunAllInProcess(const ScratchDir& scratch, const Inputs& inputs) {
  const fs::path dir = fs::path(scratch.path()) / "inprocess";
  fs::create_directory(dir);
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  std::vector<Outcome> outcomes;
  for (const auto& [what, bytes] : inputs) {
    Outcome o;
    o.what = what;
    WriteAll(dir / "in.har",
             std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    WriteAll(dir / "out.har", kPreviousOutput);
    fs::remove(dir / "Olsfit.out");
    std::ostringstream out;
    std::istringstream in;
    const std::vector<std::string> args = {"in.har", "out.har"};
    o.status = RunOlsfit(args, out, in);
    o.started = true;
    o.exited = true;
    o.console = out.str();
    o.output = ReadAll(dir / "out.har");
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "in.har" && name != "out.har" && name != "Olsfit.out") {
        o.left_behind.push_back(name);
      }
    }
    outcomes.push_back(std::move(o));
  }
  fs::current_path(previous);
  return outcomes;
}

TEST(DamagedInputTest, IntactFileCompletes) {
  ScratchDir scratch;
  const std::vector<Outcome> outcomes = RunAll(scratch, {{"intact", SmallJobFile()}});
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].status, 0) << outcomes[0].console;
  CheckOutcomes(scratch, outcomes);
}

TEST(DamagedInputTest, FileCutAtEveryOffset) {
  ScratchDir scratch;
  CheckOutcomes(scratch, RunAllInProcess(scratch, Cuts(SmallJobFile(), 1)));
}

TEST(DamagedInputTest, SingleBytesChanged) {
  // A sample of offsets: a run that completes writes its output through a
  // synced temporary file, which is what makes a run slow.
  ScratchDir scratch;
  CheckOutcomes(scratch, RunAllInProcess(scratch, Changes(SmallJobFile(), 5)));
}

TEST(DamagedInputTest, BuiltProgramOnASampleOfDamagedFiles) {
  ScratchDir scratch;
  const Bytes file = SmallJobFile();
  Inputs inputs = Cuts(file, 16);
  const Inputs changes = Changes(file, 13);
  inputs.insert(inputs.end(), changes.begin(), changes.end());
  CheckOutcomes(scratch, RunAll(scratch, inputs));
}

}  // namespace
}  // namespace olsfit::test
