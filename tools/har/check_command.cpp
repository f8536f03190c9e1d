// `har check`: read every header and say what was found.
#include <algorithm>
#include <array>
#include <vector>

#include "har/har_edit.h"
#include "har/har_reader.h"
#include "tools/har/commands.h"
#include "tools/har/har_view.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

// Filled during the single pass over the file and printed afterwards, so that a read that fails
// midway still leaves the counts up to that point for the report.
struct CheckFindings {
  bool opened = false;
  bool lahey = false;
  int64_t headers = 0;
  int64_t reserved = 0;
  std::vector<std::string> version3;
  int64_t bad_values = 0;
  std::vector<std::pair<std::string, int64_t>> bad_headers;
  std::vector<std::pair<std::string, std::string>> skipped;
  std::vector<std::string> names;  // of the ordinary headers, as stored
};

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The library's name check, as the writer applies it before writing a file:
// a name it would refuse, or one held twice.
bool CheckNames(const std::vector<std::string>& names, std::string& problem) {
  problem.clear();
  // The count is tested first because the loop below takes one slot of the header table for each
  // name.
  if (names.size() > static_cast<size_t>(MaxHeaders)) {
    problem = "the file holds " + std::to_string(names.size()) +
              " headers besides the reserved ones; the library holds at most " +
              std::to_string(MaxHeaders);
    return false;
  }
  // The library's check works on a whole file object, so one is built from headers that get
  // nothing but their names.
  PHarData shell;
  std::string msg;
  if (!NewHarData(shell, msg)) {
    problem = msg;
    return false;
  }
  for (const auto& name : names) {
    PHeadRec head;
    if (!NewHead(head, msg)) {
      problem = msg;
      return false;
    }
    head->Name = name;
    // The count is raised before it serves as the index, so NHeaders is always the index of the
    // header added last.
    shell->Headers[++shell->NHeaders] = std::move(head);
  }
  // A message counts as a problem even when the check itself returns true.
  if (!CheckHarFile(shell.get(), msg) || !msg.empty()) {
    problem = msg;
    return false;
  }
  return true;
}

}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  CheckFindings found;
  // A local struct cannot use the locals of the enclosing function, hence the pointer, which must
  // be set before the read starts.
  struct FindingsReporter : HarReadReporter {
    CheckFindings* found = nullptr;
    void FileOpened(bool lahey) override {
      // When the read fails before this call, opened stays false and the report shrinks to its
      // File and Result lines.
      found->opened = true;
      found->lahey = lahey;
    }
    void HeaderSkipped(const THeadRecz& head, const std::string& reason) override {
      found->skipped.emplace_back(HeaderName(head), reason);
    }
  } reporter;
  reporter.found = &found;
  const auto tally = [&](PHeadRec& head, std::string&) {
    ++found.headers;
    const std::string name = HeaderName(*head);
    if (IsReservedHeaderName(name)) {
      ++found.reserved;
    } else {
      // The name check needs the name as stored, while the lists for the reader use the form
      // HeaderName gives.
      found.names.push_back(head->Name);
    }
    if (head->IsV3) found.version3.push_back(name);
    if (head->HeadMat.NBadValues > 0) {
      found.bad_values += head->HeadMat.NBadValues;
      found.bad_headers.emplace_back(name, head->HeadMat.NBadValues);
    }
    return true;
  };
  std::string read_msg;
  const bool read_ok =
      ReadHarHeaders(options.file, /*ignore_bad_headers=*/false, reporter, tally, read_msg);
  std::string name_problem;
  // After a failed read the list of names is incomplete, so it is not judged; the result is still
  // a failure through read_ok.
  const bool names_ok = !read_ok || CheckNames(found.names, name_problem);
  // Version-3 headers and bad-value marks are reported but do not make the check fail.
  const bool ok = read_ok && names_ok && found.skipped.empty();

  std::string msg;
  OutputTarget target(options.output, out);
  if (!target.Open(msg)) return ReportError(err, msg);
  std::ostream& o = target.stream();
  o << "File: " << options.file << '\n';
  if (found.opened) {
    o << "Layout: " << (found.lahey ? "Lahey" : "Fujitsu") << '\n';
    // With five headers read, two of them reserved, before an error, the line is "Headers read: 5
    // (2 reserved), then a failure".
    o << "Headers read: " << found.headers << " (" << found.reserved << " reserved)"
      << (read_ok ? "" : ", then a failure") << '\n';
    o << "Version-3 headers: "
      << (found.version3.empty()
              ? "none"
              : std::to_string(found.version3.size()) + " (" + JoinNames(found.version3) + ")")
      << '\n';
    o << "Bad-value marks: ";
    if (found.bad_values == 0) {
      o << "none\n";
    } else {
      o << found.bad_values << " non-finite value" << (found.bad_values == 1 ? "" : "s")
        << " read as " << BadValueMark << " (";
      for (size_t i = 0; i < found.bad_headers.size(); ++i) {
        o << (i > 0 ? ", " : "") << found.bad_headers[i].first << ' '
          << found.bad_headers[i].second;
      }
      o << ")\n";
    }
    o << "Headers skipped: ";
    if (found.skipped.empty()) {
      o << "none\n";
    } else {
      std::vector<std::string> names;
      for (const auto& s : found.skipped) names.push_back(s.first);
      o << found.skipped.size() << " (" << JoinNames(names) << "), too large for the memory "
        << "available\n";
    }
    if (read_ok) o << "Header names: " << (names_ok ? "legal and distinct" : "a problem") << '\n';
  }
  o << "Result: " << (ok ? "no problems found" : "problems found") << '\n';
  // The report is completed before any problem goes to err, so it is written in full for a faulty
  // file too.
  if (!target.Commit(msg)) return ReportError(err, msg);

  // A read failure ends here with its own message; the details of skipped headers are then not
  // repeated on err.
  if (!read_ok) return ReportError(err, read_msg);
  for (const auto& s : found.skipped) {
    ReportError(err, "header " + s.first + " skipped: " + s.second);
  }
  // The returned status can be dropped, as names_ok being false has already made ok false.
  if (!names_ok) ReportError(err, name_problem);
  return ok ? kExitOk : kExitError;
}

}  // namespace olsfit::hartool
