// File: tools/har/tool_output.h
//
// Where a command's text goes, and how it reports an error. Output goes to
// the stream given (standard output in the program) or, with -o, to a file
// that is replaced as a whole or not at all: the text is written beside it
// and put in its place only when the command has finished.
#pragma once

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "support/atomic_replace.h"

namespace olsfit::hartool {

// Exit statuses: success, an error, a usage error. (diff: 1 means "differ"
// and 2 any error.)
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

// Writes "har: " + msg and a line break to err; returns status.
int ReportError(std::ostream& err, std::string_view msg, int status = kExitError);

class OutputTarget {
 public:
  // path empty: the text goes to fallback.
  OutputTarget(const std::string& path, std::ostream& fallback);
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;

  // False with a message when the file cannot be created.
  [[nodiscard]] bool Open(std::string& msg);
  std::ostream& stream() { return path_.empty() ? fallback_ : file_; }
  // Puts the file in its place; a stream target is flushed. False with a
  // message when the text could not be written. Without Commit the file
  // named is left as it was.
  [[nodiscard]] bool Commit(std::string& msg);

 private:
  std::string path_;
  std::ostream& fallback_;
  std::ofstream file_;
  AtomicReplace replace_;
};

// The current time of day in the user's time format (LC_TIME), the text the
// library stores in "XXCD".
std::string TimeOfDayText();

}  // namespace olsfit::hartool
