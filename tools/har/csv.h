// File: tools/har/csv.h
//
// Reading CSV files as spreadsheets export them (RFC 4180): a header row of
// column names, then one record per row; fields separated by commas; a field
// may be quoted, and a quoted field may hold commas, line breaks and quotes
// (doubled). Records end with CRLF, LF or a lone CR. A UTF-8 byte-order mark
// at the start is dropped, and so are blank lines (nothing but blanks and
// tabs). A quote inside an unquoted field is kept as an ordinary character.
//
// Messages name the source and the line, counted from 1 with the header row
// as line 1, so that a user can find the place in an editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olsfit::hartool {

struct CsvRecord {
  int64_t line = 0;                 // line on which the record starts
  std::vector<std::string> fields;  // as read, quotes removed
};

struct CsvTable {
  std::vector<std::string> header;  // column names, leading and trailing blanks removed
  std::vector<CsvRecord> rows;      // each with exactly header.size() fields
};

// Parses text; source names it in messages (a file name). False with a
// message when the text holds no header row, a quoted field is not closed, a
// closing quote is followed by anything but a separator, or a row has another
// number of fields than the header. Messages have the form
// source + ", line " + n + ": " + reason.
[[nodiscard]] bool ParseCsv(std::string_view text, std::string_view source, CsvTable& table,
                            std::string& msg);

// Reads the file and parses it. A file that cannot be read: "cannot read " +
// path + ": " + the system's reason.
[[nodiscard]] bool ReadCsvFile(const std::string& path, CsvTable& table, std::string& msg);

}  // namespace olsfit::hartool
