#include "tools/har/csv.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/har/text_format.h"

namespace olsfit::hartool {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "a comma", "a tab", "\"|\"", as a message puts it.
std::string WithArticle(char separator) {
  const std::string name = SeparatorName(separator);
  return name.front() == '"' ? name : "a " + name;
}

size_t SkipByteOrderMark(std::string_view text) {
  return text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
}

class CsvParser {
 public:
  CsvParser(std::string_view text, std::string_view source, char separator)
      : text_(text), source_(source), separator_(separator) {
    pos_ = SkipByteOrderMark(text_);
  }

  bool AtEnd() const { return pos_ >= text_.size(); }

  // Reads the next record; blank is set for an empty line.
  bool NextRecord(CsvRecord& record, bool& blank, std::string& msg) {
    record.line = line_;
    record.fields.clear();
    bool quoted_any = false;
    for (;;) {
      std::string field;
      bool quoted = false;
      if (!ReadField(field, quoted, msg)) return false;
      quoted_any = quoted_any || quoted;
      record.fields.push_back(std::move(field));
      if (AtEnd()) break;
      const char c = text_[pos_];
      if (c == separator_) {
        ++pos_;
        continue;
      }
      EndLine();
      break;
    }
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
    const char stops[] = {separator_, '\r', '\n'};
    const size_t end = text_.find_first_of(std::string_view(stops, sizeof stops), pos_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    field.assign(text_.substr(pos_, stop - pos_));
    pos_ = stop;
    return true;
  }

  bool ReadQuoted(std::string& field, std::string& msg) {
    const int64_t opened = line_;
    for (;;) {
      if (AtEnd()) {
        return Fail(opened, "a quoted field is not closed before the end of the file", msg);
      }
      const char c = text_[pos_];
      if (c == '"') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
          field += '"';
          pos_ += 2;
          continue;
        }
        ++pos_;
        break;
      }
      if (c == '\n' || (c == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n'))) {
        ++line_;
      }
      field += c;
      ++pos_;
    }
    while (!AtEnd() && IsPadding(text_[pos_])) ++pos_;
    if (!AtEnd() && text_[pos_] != separator_ && text_[pos_] != '\r' && text_[pos_] != '\n') {
      return Fail(line_,
                  "a closing quote is followed by \"" + std::string(1, text_[pos_]) +
                      "\" instead of " + WithArticle(separator_) + " or the end of the line",
                  msg);
    }
    return true;
  }

  std::string_view text_;
  std::string_view source_;
  char separator_;
  size_t pos_ = 0;
  int64_t line_ = 1;
};

}  // namespace

bool ParseCsv(std::string_view text, std::string_view source, CsvTable& table, std::string& msg,
              char separator) {
  msg.clear();
  table = CsvTable{};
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
  if (std::filesystem::is_directory(path, ec)) {
    msg = "cannot read " + path + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) {
    msg = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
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
  if (commas > 0) return ',';
  if (semicolons == 0 && tabs == 0) return ',';
  return semicolons >= tabs ? ';' : '\t';
}

bool IsUsableSeparator(char separator) {
  const auto byte = static_cast<unsigned char>(separator);
  return byte != 0 && byte < 0x80 && separator != '"' && separator != '\r' && separator != '\n' &&
         separator != ' ';
}

std::optional<char> SeparatorFromName(std::string_view name) {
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
