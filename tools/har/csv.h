// File: tools/har/csv.h
//
// Reading CSV files as spreadsheets, R and pandas export them (RFC 4180): a
// header row of column names, then one record per row; fields separated by a
// separator character (a comma unless told otherwise: locales that write 3,14
// for 3.14 use semicolons, and some programs write tabs); a field may be
// quoted, and a quoted field may hold separators, line breaks and quotes
// (doubled). Records end with CRLF, LF or a lone CR. A UTF-8 byte-order mark
// at the start is dropped, and so are blank lines (nothing but blanks and
// tabs). A quote inside an unquoted field is kept as an ordinary character.
//
// Messages name the source and the line, counted from 1 with the header row
// as line 1, so that a user can find the place in an editor.
#pragma once

#include <cstdint>
#include <optional>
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
// message when the text is not UTF-8 text (CheckCsvText), holds no header
// row, a quoted field is not closed, a closing quote is followed by anything
// but a separator, or a row has another number of fields than the header.
// Messages have the form source + ", line " + n + ": " + reason, or source +
// ": " + reason for the file as a whole; values from the file are shown
// escaped and cut (support/display_text.h). The separator must be one that
// IsUsableSeparator accepts.
[[nodiscard]] bool ParseCsv(std::string_view text, std::string_view source, CsvTable& table,
                            std::string& msg, char separator = ',');

// True when text is UTF-8 text a CSV file can be: no NUL byte and no byte
// outside valid UTF-8. Otherwise false with a message that says what the
// file is instead, where the first offending byte is, and how to convert
// it: UTF-16 (by its byte-order mark, or by its NUL bytes at every other
// position), a NUL byte in the text, or an 8-bit encoding such as
// Windows-1252.
[[nodiscard]] bool CheckCsvText(std::string_view text, std::string_view source, std::string& msg);

// The whole content of a file. A file that cannot be read: "cannot read " +
// path + ": " + the system's reason.
[[nodiscard]] bool ReadTextFile(const std::string& path, std::string& text, std::string& msg);

// Reads the file and parses it.
[[nodiscard]] bool ReadCsvFile(const std::string& path, CsvTable& table, std::string& msg,
                               char separator = ',');

// The separator the header row (the first line that is not blank) shows: a
// comma when it holds one outside quotes; otherwise a semicolon or a tab,
// whichever it holds more of (a semicolon when as many); a comma when it
// holds neither.
char DetectSeparator(std::string_view text);

// False for the characters that cannot separate fields: the quote, the line
// breaks, a blank (blanks around fields are not part of them) and any byte
// outside ASCII (it would split a UTF-8 character).
bool IsUsableSeparator(char separator);

// The separator a user names: "comma", "semicolon", "tab", or the character
// itself ("\t" written as two characters is taken as a tab too). Nothing
// when the text names none, or one IsUsableSeparator refuses.
std::optional<char> SeparatorFromName(std::string_view name);

// "comma", "semicolon", "tab", or the character in quotes, for messages.
std::string SeparatorName(char separator);

}  // namespace olsfit::hartool
