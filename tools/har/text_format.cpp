/*
 * Turns numbers and strings into the forms the text, CSV and JSON outputs need, and lays out
 * aligned text tables. JsonFloat rests on ShortestFloat, so a finite value reads the same in all
 * formats. The string functions work on bytes and do not depend on the locale. The trimming
 * functions return views into their argument, which must outlive the result.
 */
#include "tools/har/text_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "support/display_text.h"

namespace olsfit::hartool {

std::string ShortestFloat(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // to_chars without a format gives the shortest text that round-trips to the
  // same float, choosing fixed or exponent notation by length.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the end comes from result.ptr.
  return std::string(buffer, result.ptr);
}

std::string CsvField(std::string_view text) {
  // Only a separator, quote or line break calls for quoting; inside quotes a quote is doubled, so
  // a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

size_t Utf8SequenceLength(std::string_view text, size_t i) {
  return Utf8CharacterLength(text, i);
}

namespace {

void AppendUnicodeEscape(std::string& out, unsigned value) {
  // Six characters and the terminating zero fit, as the callers pass single bytes.
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", value);
  out += escape;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(text, i);
      if (length > 0) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        AppendUnicodeEscape(out, c);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          AppendUnicodeEscape(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string JsonFloat(float value) {
  // JSON has no notation for NaN or infinities.
  if (!std::isfinite(value)) return "null";
  return ShortestFloat(value);
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string_view TrimRight(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only A to Z change, so the bytes of UTF-8 sequences stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

void TextTable::Print(std::ostream& out) const {
  // Two passes: the widths must be known from all rows before the first is printed. Rows may
  // differ in length.
  std::vector<size_t> widths;
  for (const auto& row : rows_) {
    if (row.size() > widths.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string line;
  for (const auto& row : rows_) {
    line.clear();
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      // Columns beyond the given flags are left-aligned.
      const bool right = c < right_.size() && right_[c];
      const size_t pad = widths[c] - row[c].size();
      if (right) line.append(pad, ' ');
      line += row[c];
      // The last cell gets no padding on its right; TrimRight removes the blanks that empty cells
      // at the end leave.
      if (!right && c + 1 < row.size()) line.append(pad, ' ');
    }
    out << TrimRight(line) << '\n';
  }
}

}  // namespace olsfit::hartool
