// File: tools/tool_run.h (tests)
//
// Running the har tool in tests: in-process through RunHarTool, or as the
// built program through the shell, with its output captured.
#pragma once

#include <string>
#include <vector>

namespace olsfit::test {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tool in-process on args (without the program name).
ToolRun RunTool(const std::vector<std::string>& args);

// A shell command run in directory dir, its standard output and error
// captured through files in that directory, standard input empty.
ToolRun RunCommand(const std::string& dir, const std::string& command);

// A word quoted for the shell.
std::string ShellQuote(const std::string& word);

// The whole text of a file ("" when it cannot be read, with a test failure).
std::string ReadText(const std::string& path);

// The message with every "{csv}" replaced by the CSV file's path, so that a
// table of expected messages need not know where the file was written.
std::string WithPath(std::string message, const std::string& csv);

}  // namespace olsfit::test
