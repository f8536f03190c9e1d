/*
 * Turns the bytes of a CSV file into a header and rows of fields. ReadCsvFile loads the whole file
 * and passes it to ParseCsv, which has CheckCsvText refuse text in another encoding before a
 * CsvParser takes the text apart record by record. The first record that is not blank becomes the
 * header and fixes the number of fields the later rows must have. Failures travel back as false
 * with a message in msg. DetectSeparator and SeparatorFromName do no parsing; they find the
 * separator that a caller can then hand to ParseCsv.
 */
#include "tools/har/csv.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/display_text.h"
#include "tools/har/text_format.h"

namespace olsfit::hartool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "a comma", "a tab", "\"|\"", as a message puts it.
std::string WithArticle(char separator) {
  const std::string name = SeparatorName(separator);
  return name.front() == '"' ? name : "a " + name;
}

// Returns 3 or 0. A text shorter than the mark gives a shorter substr, which compares unequal, so
// no length check is needed. The parser and DetectSeparator both start here; otherwise the mark
// would become part of the first column's name.
size_t SkipByteOrderMark(std::string_view text) {
  return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

// A cursor over the text: pos_ is the next unread byte and line_ the line it is on, and the
// methods move both forward together. The caller loops on AtEnd and NextRecord. A text that ends
// in a line break yields no extra record, because EndLine has already moved pos_ to the end.
class CsvParser {
 public:
  CsvParser(std::string_view text, std::string_view source, char separator)
      : text_(text), source_(source), separator_(separator) {
    pos_ = SkipByteOrderMark(text_);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }

  // Reads the next record; blank is set for an empty line.
  bool NextRecord(CsvRecord& record, bool& blank, std::string& msg) {
    // Taken before any field is read, since a quoted field may hold line breaks and move line_ on.
    record.line = line_;
    record.fields.clear();
    bool quoted_any = false;
    for (;;) {
      std::string field;
      bool quoted = false;
      if (!ReadField(field, quoted, msg)) return false;
      quoted_any = quoted_any || quoted;
      record.fields.push_back(std::move(field));
      // A last line without a line break ends here. After a trailing separator the loop goes round
      // once more even at the end of the text, so "a," gives two fields, the second empty.
      if (AtEnd()) break;
      const char c = text_[pos_];
      if (c == separator_) {
        ++pos_;
        continue;
      }
      // ReadField stops at the end of the text, a separator or a line break. The first two are
      // handled above, so pos_ is on a CR or LF here, as EndLine requires.
      EndLine();
      break;
    }
    // A line holding just "" is a record with one empty field, not a blank line; quoted_any keeps
    // the two apart.
    blank = !quoted_any && record.fields.size() == 1 && TrimBlanks(record.fields[0]).empty();
    return true;
  }

 private:
  bool Fail(int64_t line, std::string_view reason, std::string& msg) const {
    msg.assign(source_).append(", line ").append(std::to_string(line)).append(": ");
    msg.append(reason);
    return false;
  }

  // Consumes a line break at pos_ (CRLF, LF or CR).
  void EndLine() {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
    ++line_;
  }

  // A blank or a tab that is not the separator: allowed around a quoted field.
  bool IsPadding(char c) const { return (c == ' ' || c == '\t') && c != separator_; }

  // Reads one field and leaves pos_ on the byte that ended it, for NextRecord to judge. The scan
  // for padding uses its own index, so when no quote follows, pos_ has not moved and the leading
  // blanks stay in the field.
  bool ReadField(std::string& field, bool& quoted, std::string& msg) {
    // Blanks before an opening quote are allowed, as spreadsheets write
    // `a, "b"` now and then; anywhere else they belong to the field.
    size_t start = pos_;
    while (start < text_.size() && IsPadding(text_[start])) ++start;
    if (start < text_.size() && text_[start] == '"') {
      quoted = true;
      pos_ = start + 1;
      return ReadQuoted(field, msg);
    }
    // The array has no terminating NUL, so the view is given its length.
    const char stops[] = {separator_, '\r', '\n'};
    const size_t end = text_.find_first_of(std::string_view(stops, sizeof stops), pos_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    field.assign(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    return true;
  }

  bool ReadQuoted(std::string& field, std::string& msg) {
    // Kept for the message: an unclosed quote runs to the end of the text, and the line where it
    // opened is the one the user has to find.
    const int64_t opened = line_;
    for (;;) {
      if (AtEnd()) {
        return Fail(opened, "a quoted field is not closed before the end of the file", msg);
      }
      const char c = text_[pos_];
      if (c == '"') {
        // A doubled quote stands for one: "a""b" yields a"b. A single one closes the field.
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          field += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      // Line breaks inside quotes are kept in the field as they are and still counted. The CR of a
      // CRLF is passed over here because the LF after it counts, so the pair adds one line.
      if (c == '\n' || (c == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n'))) {
        ++line_;
      }
      field += c;
      ++pos_;
    }
    while (!AtEnd() && IsPadding(text_[pos_])) ++pos_;
    if (!AtEnd() && text_[pos_] != separator_ && text_[pos_] != '\r' && text_[pos_] != '\n') {
      // Takes the whole UTF-8 character for the message, and at least one byte, so that the
      // message has something to show.
      const size_t length = std::max<size_t>(Utf8CharacterLength(text_, pos_), 1);
      return Fail(line_,
                  "a closing quote is followed by \"" + DisplayText(text_.substr(pos_, length)) +
                      "\" instead of " + WithArticle(separator_) + " or the end of the line",
                  msg);
    }
    return true;
  }

  // Views of the caller's text and source name: both must outlive the parser.
  std::string_view text_;
  std::string_view source_;
  char separator_;
  size_t pos_ = 0;
  int64_t line_ = 1;
};

}  // namespace

namespace {

// Line (from 1) of the byte at offset, counting LF, CRLF and a lone CR as
// one line break each, as the parser does.
int64_t LineOf(std::string_view text, size_t offset) {
  int64_t line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// The text of the line around offset, for a message.
std::string LineAround(std::string_view text, size_t offset) {
  // Looks for the last break before offset. At offset 0 the search can only look at byte 0 itself,
  // and the begin >= offset test below keeps that from being taken for an earlier break.
  const size_t begin = text.find_last_of("\r\n", offset == 0 ? 0 : offset - 1);
  const size_t from = begin == std::string_view::npos || begin >= offset ? 0 : begin + 1;
  const size_t end = text.find_first_of("\r\n", offset);
  return DisplayText(text.substr(from, (end == std::string_view::npos ? text.size() : end) - from));
}

// Whether the NUL bytes of the text's beginning sit at every other position,
// as the high bytes of UTF-16 text that is mostly ASCII do.
bool LooksLikeUtf16(std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 4096);
  if (n < 4) return false;
  size_t even = 0;
  size_t odd = 0;
  // Example: "a,b\n" in little-endian UTF-16 is 8 bytes with 4 NULs at odd positions and none at
  // even ones; 4 * 3 >= 8 and 0 * 8 <= 8, so it is taken for UTF-16.
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\0') ++(i % 2 == 0 ? even : odd);
  }
  // Nearly every other byte is NUL, and nearly none of the rest is.
  return (even * 3 >= n && odd * 8 <= n) || (odd * 3 >= n && even * 8 <= n);
}

}  // namespace

bool CheckCsvText(std::string_view text, std::string_view source, std::string& msg) {
  msg.clear();
  const std::string convert = "; convert it to UTF-8 first, for example with iconv -f ";
  const std::string file(source);
  const bool bom16 = text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF";
  // Tested first, because UTF-16 text would otherwise be reported below as a stray NUL or an
  // invalid byte, with the wrong advice.
  if (bom16 || LooksLikeUtf16(text)) {
    msg = file + ": the file is UTF-16 text" +
          (bom16 ? std::string(" (it begins with a UTF-16 byte-order mark)") : std::string()) +
          ", not UTF-8" + convert + "UTF-16 -t UTF-8 " + file + " > converted.csv" +
          " (or save it from the spreadsheet as \"CSV UTF-8\")";
    return false;
  }
  const size_t nul = text.find('\0');
  const size_t invalid = FirstInvalidUtf8(text);
  // NUL is itself valid UTF-8, so the two searches are independent; whichever byte comes first in
  // the text is reported.
  if (nul != std::string_view::npos && nul < invalid) {
    msg = file + ", line " + std::to_string(LineOf(text, nul)) +
          ": a NUL byte (shown as \\0 in \"" + LineAround(text, nul) +
          "\"): a text file holds none; is this a CSV file?";
    return false;
  }
  if (invalid < text.size()) {
    char byte[8];
    // Through unsigned char first: where char is signed, a byte such as 0xE9 would otherwise widen
    // to a negative value and print as eight digits.
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[invalid])));
    msg = file + ", line " + std::to_string(LineOf(text, invalid)) + ": the byte " + byte +
          " (in \"" + LineAround(text, invalid) +
          "\") is not UTF-8: the file is in another encoding, such as Windows-1252 or "
          "Latin-1" + convert + "WINDOWS-1252 -t UTF-8 " + file + " > converted.csv";
    return false;
  }
  return true;
}

// On failure the table may already hold the header and the rows before the bad one, so callers
// should use it only after true.
bool ParseCsv(std::string_view text, std::string_view source, CsvTable& table, std::string& msg,
              char separator) {
  msg.clear();
  table = CsvTable{};
  if (!CheckCsvText(text, source, msg)) return false;
  CsvParser parser(text, source, separator);
  bool have_header = false;
  CsvRecord record;
  while (!parser.AtEnd()) {
    bool blank = false;
    if (!parser.NextRecord(record, blank, msg)) return false;
    if (blank) continue;
    if (!have_header) {
      for (const auto& name : record.fields) table.header.emplace_back(TrimBlanks(name));
      have_header = true;
      continue;
    }
    if (record.fields.size() != table.header.size()) {
      msg.assign(source).append(", line ").append(std::to_string(record.line)).append(": ");
      msg.append(std::to_string(record.fields.size()))
          .append(record.fields.size() == 1 ? " field" : " fields")
          .append(", but the header row has ")
          .append(std::to_string(table.header.size()));
      return false;
    }
    table.rows.push_back(std::move(record));
    // The record was moved from; a fresh one puts it back into a known state.
    record = CsvRecord{};
  }
  if (!have_header) {
    msg.assign(source).append(": no header row (the file holds no data)");
    return false;
  }
  return true;
}

bool ReadTextFile(const std::string& path, std::string& text, std::string& msg) {
  msg.clear();
  text.clear();
  std::error_code ec;
  // Asked first because some systems let a directory be opened as a file and fail only on reading.
  // With ec the call does not throw; a missing path gives false and is reported by the open below.
  if (std::filesystem::is_directory(path, ec)) {
    msg = "cannot read " + path + ": it is a directory";
    return false;
  }
  // Binary mode keeps CR and LF as stored, so that no platform translates the line breaks before
  // the parser sees them.
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) {
    msg = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  // For an empty file this sets the fail bit of content, not of in, and the text comes back empty
  // without an error.
  content << in.rdbuf();
  if (in.bad()) {
    msg = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  text = std::move(content).str();
  return true;
}

bool ReadCsvFile(const std::string& path, CsvTable& table, std::string& msg, char separator) {
  std::string text;
  return ReadTextFile(path, text, msg) && ParseCsv(text, path, table, msg, separator);
}

char DetectSeparator(std::string_view text) {
  size_t pos = SkipByteOrderMark(text);
  bool quoted = false;
  bool blank = true;  // nothing but blanks and tabs on the line so far
  int64_t commas = 0;
  int64_t semicolons = 0;
  int64_t tabs = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (quoted) {
      if (c == '"') quoted = false;  // a doubled quote reopens at once
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (!blank) break;
      tabs = 0;  // a blank line's tabs are no separators
      continue;
    }
    if (c == '"') quoted = true;
    if (c == ',') ++commas;
    if (c == ';') ++semicolons;
    if (c == '\t') ++tabs;
    if (c != ' ' && c != '\t') blank = false;
  }
  // One comma outside quotes decides, however many semicolons there are: "a;b;c,d" gives a comma.
  if (commas > 0) return ',';
  if (semicolons == 0 && tabs == 0) return ',';
  return semicolons >= tabs ? ';' : '\t';
}

bool IsUsableSeparator(char separator) {
  // Compared as unsigned, since a byte from 0x80 up can be negative as a plain char and would pass
  // the < 0x80 test.
  const auto byte = static_cast<unsigned char>(separator);
  return byte != 0 && byte < 0x80 && separator != '"' && separator != '\r' && separator != '\n' &&
         separator != ' ';
}

std::optional<char> SeparatorFromName(std::string_view name) {
  // Stays 0 when no branch matches, and IsUsableSeparator refuses 0, so an unknown word and an
  // unusable character both end as nullopt.
  char separator = 0;
  if (name == "comma") {
    separator = ',';
  } else if (name == "semicolon") {
    separator = ';';
  } else if (name == "tab" || name == "\\t") {
    separator = '\t';
  } else if (name.size() == 1) {
    separator = name[0];
  }
  if (!IsUsableSeparator(separator)) return std::nullopt;
  return separator;
}

std::string SeparatorName(char separator) {
  switch (separator) {
    case ',':
      return "comma";
    case ';':
      return "semicolon";
    case '\t':
      return "tab";
    default:
      return "\"" + std::string(1, separator) + "\"";
  }
}

}  // namespace olsfit::hartool
