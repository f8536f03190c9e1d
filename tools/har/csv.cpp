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

class CsvParser {
 public:
  CsvParser(std::string_view text, std::string_view source) : text_(text), source_(source) {
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      pos_ = kByteOrderMark.size();
    }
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
      if (c == ',') {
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

  bool ReadField(std::string& field, bool& quoted, std::string& msg) {
    // Blanks before an opening quote are allowed, as spreadsheets write
    // `a, "b"` now and then; anywhere else they belong to the field.
    size_t start = pos_;
    while (start < text_.size() && (text_[start] == ' ' || text_[start] == '\t')) ++start;
    if (start < text_.size() && text_[start] == '"') {
      quoted = true;
      pos_ = start + 1;
      return ReadQuoted(field, msg);
    }
    const size_t end = text_.find_first_of(",\r\n", pos_);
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
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (!AtEnd() && text_[pos_] != ',' && text_[pos_] != '\r' && text_[pos_] != '\n') {
      return Fail(line_,
                  "a closing quote is followed by \"" + std::string(1, text_[pos_]) +
                      "\" instead of a comma or the end of the line",
                  msg);
    }
    return true;
  }

  std::string_view text_;
  std::string_view source_;
  size_t pos_ = 0;
  int64_t line_ = 1;
};

}  // namespace

bool ParseCsv(std::string_view text, std::string_view source, CsvTable& table, std::string& msg) {
  msg.clear();
  table = CsvTable{};
  CsvParser parser(text, source);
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

bool ReadCsvFile(const std::string& path, CsvTable& table, std::string& msg) {
  msg.clear();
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
  return ParseCsv(content.str(), path, table, msg);
}

}  // namespace olsfit::hartool
