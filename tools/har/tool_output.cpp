/*
 * Reports errors, directs a command's text to a given stream or a replaced file, and formats the
 * local time. With a path, Open begins the replacement and text goes to its temporary file, which
 * Commit closes, checks and puts in place. With an empty path Open does nothing and Commit only
 * flushes.
 */
#include "tools/har/tool_output.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace olsfit::hartool {

int ReportError(std::ostream& err, std::string_view msg, int status) {
  err << "har: " << msg << '\n';
  return status;
}

OutputTarget::OutputTarget(const std::string& path, std::ostream& fallback)
    : path_(path), fallback_(fallback) {}

bool OutputTarget::Open(std::string& msg) {
  msg.clear();
  if (path_.empty()) return true;
  if (!replace_.Begin(path_)) {
    msg = "cannot create " + path_ + ": " + replace_.LastError();
    return false;
  }
  file_.open(replace_.TempPath(), std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_) {
    msg = "cannot create " + path_ + ": " + std::strerror(errno);
    replace_.Abandon();
    return false;
  }
  return true;
}

bool OutputTarget::Commit(std::string& msg) {
  msg.clear();
  if (path_.empty()) {
    fallback_.flush();
    if (!fallback_) {
      msg = "cannot write the output";
      return false;
    }
    return true;
  }
  // Closing writes out what is still buffered, and an earlier failed write leaves the stream's
  // error state set, so this one test covers all the text before the file named is replaced.
  file_.close();
  if (!file_) {
    msg = "cannot write " + path_ + ": " + std::strerror(errno);
    replace_.Abandon();
    return false;
  }
  if (!replace_.Commit()) {
    msg = "cannot write " + path_ + ": " + replace_.LastError();
    return false;
  }
  return true;
}

std::string TimeOfDayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  const size_t n = std::strftime(text, sizeof text, "%X", &local);
  return std::string(text, n);
}

}  // namespace olsfit::hartool
