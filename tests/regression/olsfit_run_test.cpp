/*
 * Checks how a run starts and ends: argument count, input file check, fatal messages, start-up
 * settings and the closing pause. Most tests call the entry points in this process with string
 * streams in place of the console, while the last one runs the built program through the shell to
 * see its real exit status and both streams. A wrong argument count or a fatal error gives status
 * 1 with its text on standard output, and a run-time fault gives status 2 with its text on
 * standard error. Files are made in scratch directories.
 */
#include "regression/olsfit_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "har/har_writer.h"
#include "support/environment.h"
#include "testing/record_builder.h"

namespace olsfit {
namespace {

using test::Layout;

const std::string kUsage =
    "Incorrect no of command-line parameters: 2 are needed\n"
    "Olsfit: perform OLS regression using HAR file data\n"
    "  example:\n"
    "Olsfit OBSERV.HAR OLSRESLT.HAR\n"
    "  above,\n"
    "     OBSERV.HAR is the existing input file.\n"
    "     OLSRESLT.HAR is the output file containing regression results.\n"
    "See Olsfit.DOC for more details.\n";

struct RunResult {
  int status;
  std::string out;
};

RunResult RunInProcess(const std::vector<std::string>& args) {
  std::ostringstream out;
  // Left empty, so a read from the console would meet end of input at once instead of waiting.
  std::istringstream in;
  const int status = RunOlsfit(args, out, in);
  return {status, out.str()};
}

TEST(RunOlsfit, AWrongArgumentCountGivesTheUsageText) {
  // Counts of 0, 1 and 3 lie on both sides of the 2 that are needed.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"in.har"}, {"in.har", "out.har", "extra"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    const RunResult r = RunInProcess(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsage);
  }
}

TEST(RunOlsfit, AnInputThatIsNotThereOrNoRecordFileIsFatal) {
  test::ScratchDir dir;
  const std::string missing = dir.File("missing.har");
  const std::string text = dir.WriteText("notes.txt", "NObs,NRHSVar\n10,2\n");
  const std::string empty = dir.Write("empty.har", test::Bytes{});
  struct Case {
    const char* name;
    std::string input;
    std::string out;
  };
  const Case cases[] = {
      {"missing", missing,
       "\nFatal Error: Cannot locate file: " + missing + ": No such file or directory\n"},
      {"a directory", dir.path(),
       "\nFatal Error: " + dir.path() + " is a directory, not a HAR file\n"},
      {"a text file", text, "\nFatal Error: " + text + " is not a HAR file.\n"},
      {"an empty file", empty, "\nFatal Error: " + empty + " is not a HAR file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunInProcess({c.input, dir.File("out.har")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // The input is rejected before an output file is created, so a failed run leaves none behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.har")));
  }
}

TEST(RunOlsfit, ARecordFileOfEitherLayoutPassesTheCheck) {
  test::ScratchDir dir;
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(layout == Layout::kLahey ? "Lahey" : "Fujitsu");
    // Two records: the header name, then a second one of 6 bytes, far short of 80. The run must
    // therefore fail, but with the header reader's message and not the one for a file that is no
    // HAR file, which shows that the layout was recognised.
    const std::string input = dir.Write(
        "in.har", test::FrameFile(layout, {test::ToBytes("CTRL"),
                                           test::PayloadBuilder().RecHead().Text("1C").bytes()}));
    const RunResult r = RunInProcess({input, dir.File("out.har")});
    // The file passes as a HAR file; its only header is then found wanting.
    EXPECT_EQ(r.out,
              "\nFatal Error: Record too Short 6/80 [GetRecBuf] [GetDesc] [GetHeaderDetails] "
              "[ReadHeaderFromHarFile:CTRL]\n");
  }
}

TEST(FatalError, KeepsTheMessageWholeAndNeverReturns) {
  try {
    FatalError("At header CTRL\r\nbad [GetDesc]");
    ADD_FAILURE() << "FatalError returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status(), 1);
    ASSERT_TRUE(exit.fatal_message().has_value());
    // The exception carries the bare text, line break included; the Fatal Error prefix seen in the
    // other tests is not part of it.
    EXPECT_EQ(*exit.fatal_message(), "At header CTRL\r\nbad [GetDesc]");
  }
}

TEST(StartModules, TurnsUseSparseIntoTheWritersThreshold) {
  // The setting must be in place before StartModules, which passes it on to the writer: 100 when
  // off, 60 when on. The reset at the end keeps the forced setting from reaching later tests.
  SetUseSparseSettingForTesting(false);
  StartModules();
  EXPECT_EQ(SparseThreshold(), 100);
  SetUseSparseSettingForTesting(true);
  StartModules();
  EXPECT_EQ(SparseThreshold(), 60);
  ResetUseSparseSettingForTesting();
}

TEST(EndPause, WaitsForOneLineOnlyUnderADebugger) {
  std::ostringstream out;
  std::istringstream in("first\nsecond\n");
  EndPause(out, in, false);
  EXPECT_EQ(out.str(), "");
  EndPause(out, in, true);
  EXPECT_EQ(out.str(), "press return to close DOS window\n");
  std::string rest;
  std::getline(in, rest);
  // Finding the second line still unread proves that the two calls together consumed one line, and
  // so that the call without a debugger read nothing.
  EXPECT_EQ(rest, "second");
}

// The built program, as users run it: exit status and both streams.
struct ProcessResult {
  int status;
  std::string out;
  std::string err;
};

// The arguments are pasted into the shell command as they are, so the caller quotes any path that
// needs it. Standard input is /dev/null, which keeps the program from waiting for a key.
ProcessResult RunProgram(const test::ScratchDir& dir, const std::string& args) {
  const std::string out = dir.File("stdout.txt");
  const std::string err = dir.File("stderr.txt");
  const std::string command = "'" PROJECT_BINARY_DIR_PATH "/bin/Olsfit' " + args + " >'" + out +
                              "' 2>'" + err + "' </dev/null";
  const int raw = std::system(command.c_str());
  const test::Bytes out_bytes = test::ReadFileBytes(out);
  const test::Bytes err_bytes = test::ReadFileBytes(err);
  // The raw value is a wait status, which holds an exit code just when the process ended normally.
  // Otherwise the result is -1, which matches no expected status.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
          std::string(reinterpret_cast<const char*>(out_bytes.data()), out_bytes.size()),
          std::string(reinterpret_cast<const char*>(err_bytes.data()), err_bytes.size())};
}

TEST(OlsfitProgram, EndsWithTheStatusOfEachOutcome) {
  test::ScratchDir dir;
  const ProcessResult usage = RunProgram(dir, "only-one");
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.out, kUsage);
  EXPECT_EQ(usage.err, "");

  const std::string missing = dir.File("missing.har");
  const ProcessResult fatal = RunProgram(dir, "'" + missing + "' out.har");
  EXPECT_EQ(fatal.status, 1);
  EXPECT_EQ(fatal.out,
            "\nFatal Error: Cannot locate file: " + missing + ": No such file or directory\n");

  // Reading the first page of this process's memory fails with an I/O error
  // the operating system reports: the run-time error report, status 2.
  const ProcessResult fault = RunProgram(dir, "/proc/self/mem out.har");
  EXPECT_EQ(fault.status, 2);
  // Unlike the usage and fatal texts, this report must leave standard output empty.
  EXPECT_EQ(fault.out, "");
  EXPECT_EQ(fault.err, "Runtime error: Error reading file /proc/self/mem: Input/output error\n");
}

}  // namespace
}  // namespace olsfit
