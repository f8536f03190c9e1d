// The command line: help, version, usage errors, and the exit statuses of
// the built program.
#include "tools/har/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/record_builder.h"
#include "tools/har_fixtures.h"
#include "tools/tool_run.h"

namespace olsfit::test {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliTest, HelpAndVersion) {
  ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* command : {"list", "show", "regression-input", "diff", "check"}) {
    EXPECT_TRUE(Contains(run.out, command)) << command;
  }

  // Asking a subcommand for help must succeed without the file it otherwise needs.
  for (const char* command : {"list", "show", "regression-input", "diff", "check"}) {
    SCOPED_TRACE(command);
    run = RunTool({command, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.out, command));
  }
  run = RunTool({"regression-input", "--help"});
  for (const char* option : {"--y", "--categorical", "--no-constant", "--x", "-o"}) {
    EXPECT_TRUE(Contains(run.out, option)) << option;
  }

  run = RunTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, hartool::HarToolVersion() + "\n");
  // rfind with position 0 can match at the start alone, so this is a prefix check.
  EXPECT_EQ(hartool::HarToolVersion().rfind("har ", 0), 0u);
}

TEST(CliTest, UsageErrorsExitWithTwo) {
  // This test writes none of the files it names: the argument list alone has to earn status 2. The
  // last case asks for two output formats at once.
  const std::vector<std::vector<std::string>> cases = {
      {},                           // no command
      {"frob"},                     // unknown command
      {"list"},                     // no file
      {"list", "a.har", "b.har"},   // one file too many
      {"show", "a.har"},            // no header
      {"list", "--frob", "a.har"},  // unknown option
      {"show", "--json", "--csv", "a.har", "X"},
  };
  for (const auto& args : cases) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Contains(run.err, "Run with --help for more information.")) << run.err;
  }
}

#ifdef HAR_BINARY
// Runs the built binary inside the scratch directory, so the cases can use bare file names.
TEST(CliTest, TheProgramsExitStatuses) {
  ScratchDir dir;
  const std::string har = ShellQuote(HAR_BINARY);
  const std::string a = dir.Write("a.har", KindsFile().Build(Layout::kFujitsu));
  // Has the headers of a.har plus MORE, in another layout, which gives diff a difference to
  // report.
  HarFile other = KindsFile();
  other.AddRL("MORE", {1}, {1});
  const std::string b = dir.Write("b.har", other.Build(Layout::kLahey));
  struct Case {
    std::string args;
    int status;
  };
  // For diff, 1 means the files differ and 2 that one could not be read. For show and check, 1
  // covers a header or file that is not there. An empty or incomplete command line gives 2.
  const std::vector<Case> cases = {
      {"--version", 0},
      {"list a.har", 0},
      {"show a.har BETA", 0},
      {"check a.har", 0},
      {"diff a.har a.har", 0},
      {"diff a.har b.har", 1},
      {"diff a.har missing.har", 2},
      {"show a.har NONE", 1},
      {"check missing.har", 1},
      {"", 2},
      {"list", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = RunCommand(dir.path(), har + " " + c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
  }
  // Compares the full text, spacing included: the values are right-aligned to the widest, -3.5, so
  // 0.1 gets one more blank and 2 gets three more.
  const ToolRun run = RunCommand(dir.path(), har + " show a.har VALS");
  EXPECT_EQ(run.out, "VALS  RL  FULL  3  Plain values\n\n1   0.1\n2     2\n3  -3.5\n");
}
#endif

}  // namespace
}  // namespace olsfit::test
