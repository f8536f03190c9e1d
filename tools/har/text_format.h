// File: tools/har/text_format.h
//
// Text forms shared by the har tool's commands: the shortest decimal text of
// a single-precision value, CSV fields, JSON strings and numbers, and plain
// aligned tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace olsfit::hartool {

// The shortest decimal text that reads back to exactly this single-precision
// value ("0.1", "1e+06", "-0", "424242"); "inf", "-inf" or "nan" for a value
// that is not finite.
std::string ShortestFloat(float value);

// A CSV field: quoted (with inner quotes doubled) when it holds a comma, a
// quote, a carriage return or a line feed, as it stands otherwise.
std::string CsvField(std::string_view text);

// A JSON string literal. Valid UTF-8 passes as it stands (control characters,
// quotes and backslashes escaped); a byte that is not part of a valid UTF-8
// sequence is taken as Latin-1, so the output is always valid JSON.
std::string JsonString(std::string_view text);
// A JSON number for a single-precision value: its shortest text, or null when
// the value is not finite (JSON has no infinities).
std::string JsonFloat(float value);

// Length of the valid UTF-8 sequence starting at text[i] (i < text.size()):
// 1 for ASCII, 0 when there is none (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate or a code point beyond Unicode).
// The one decoder of support/display_text.h, under the tool's name.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// Leading and trailing blanks and tabs removed.
std::string_view TrimBlanks(std::string_view text);
// Trailing blanks removed (header names are padded to four characters).
std::string_view TrimRight(std::string_view text);

// ASCII lower case, for names compared without regard to case.
std::string AsciiLower(std::string_view text);

// A table printed with its columns aligned: cells separated by two blanks,
// each column as wide as its widest cell, left- or right-aligned by column;
// lines carry no trailing blanks.
class TextTable {
 public:
  // right_aligned[c] tells how column c is aligned (missing entries: left).
  explicit TextTable(std::vector<bool> right_aligned) : right_(std::move(right_aligned)) {}
  void AddRow(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void Print(std::ostream& out) const;

 private:
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace olsfit::hartool
