/*
 * Runs the har tool or a shell command for a test and hands back status, output and error text in
 * a ToolRun. The in-process path collects both streams in memory. The shell path sends them to two
 * files in the given directory and reads these back once the command has ended.
 */
#include "tools/tool_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/har/cli.h"

namespace olsfit::test {

ToolRun RunTool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  ToolRun run;
  run.status = hartool::RunHarTool(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      // A quote cannot stand inside single quotes, so the word is closed, an escaped quote added
      // and the word reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WithPath(std::string message, const std::string& csv) {
  for (size_t at = message.find("{csv}"); at != std::string::npos; at = message.find("{csv}")) {
    message.replace(at, 5, csv);
  }
  return message;
}

ToolRun RunCommand(const std::string& dir, const std::string& command) {
  const std::string out_path = dir + "/command.stdout";
  const std::string err_path = dir + "/command.stderr";
  const std::string line = "cd " + ShellQuote(dir) + " && " + command + " </dev/null >" +
                           ShellQuote(out_path) + " 2>" + ShellQuote(err_path);
  ToolRun run;
  const int raw = std::system(line.c_str());
  // A shell that could not be started, or was ended by a signal, gives -1 instead of an exit
  // status.
  run.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  run.out = ReadText(out_path);
  run.err = ReadText(err_path);
  return run;
}

}  // namespace olsfit::test
