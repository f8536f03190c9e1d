// File: tools/har/commands.h
//
// The har tool's commands that read HAR files: list, show, diff and check.
// Each takes its options, writes its text to out (or to the file named by
// `output`, replaced as a whole) and its errors to err, and returns the exit
// status. Files are read through the HAR library only.
#pragma once

#include <ostream>
#include <string>

namespace olsfit::hartool {

enum class OutputFormat { kText, kJson, kCsv };

// `har list FILE`: one row per header in file order, reserved headers
// included: number, name, type as stored, storage, dimensions (set names
// with sizes, such as REG(10)*COM(20), or sizes), long name.
struct ListOptions {
  std::string file;
  std::string output;
  OutputFormat format = OutputFormat::kText;  // kText or kJson
};
int RunList(const ListOptions& options, std::ostream& out, std::ostream& err);

// `har show FILE HEADER`: the header's contents with their labels. Text:
// strings one per line; integer matrices as a table; real arrays of one
// dimension as a list of element and value, of two as a table (rows =
// dimension 1), of more as one table per combination of the higher indexes,
// each headed by its element names. JSON: the same as one object. CSV: long
// format, one column per dimension, then "value".
struct ShowOptions {
  std::string file;
  std::string header;
  std::string output;
  OutputFormat format = OutputFormat::kText;
};
int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err);

// `har diff A B`: compares the header lists, and for the headers both files
// hold their types, long names, dimensions, labels and values; reals agree
// when |a - b| <= rel * max(|a|, |b|) (rel 0: exactly). The creation and
// history headers (XXCD, XXCR, XXCP, XXHS) describe how a file was made, not
// its data, and are compared only with all_headers. Exit 0 when equal, 1
// when not, 2 on an error.
struct DiffOptions {
  std::string file_a;
  std::string file_b;
  std::string output;
  double rel = 0.0;
  bool all_headers = false;
};
int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err);

// `har check FILE`: reads every header and reports the record layout, the
// headers read, the version-3 headers, the bad-value marks (non-finite values
// the reader replaced) and the headers skipped; exit 1 on any problem, with
// the library's message.
struct CheckOptions {
  std::string file;
  std::string output;
};
int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err);

}  // namespace olsfit::hartool
