/*
 * Turns a CSV file into a HAR file holding the arrays of a regression: the explained variable, the
 * explanatory variables by observation, their names and the level tables of categorical columns.
 * RunRegressionInput drives it: it reads the text, settles the separator, parses the table, has
 * Preparer choose columns, filter rows and convert values, then builds the headers and writes the
 * file. Preparer fills a RegressionInput, which is all the header builder needs besides the
 * options for the history line. Categorical values are coded before variables are named, because
 * the dummy names a variable takes depend on its number of levels. Each step reports failure by
 * returning false with the reason in msg, and the first failure ends the run before anything is
 * written.
 */
#include "tools/har/regression_input.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "har/har_edit.h"
#include "har/har_format.h"
#include "har/har_writer.h"
#include "support/display_text.h"
#include "support/memory.h"
#include "tools/har/text_format.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

// IsMissingValue compares these exactly, apart from "NaN", which matches in any case. So "NA" is a
// gap, while "na" is refused in a real column and becomes a level of its own in a categorical one.
constexpr std::array<std::string_view, 5> kMissingMarkers = {"NA", "N/A", "#N/A", "NaN", "."};

// Lines of dropped rows named in the note of --drop-missing.
constexpr size_t kDroppedLinesShown = 10;
// Where the search for a suffix that clears a name clash gives up; only
// names built to defeat the dummy naming get near it.
constexpr int64_t kMaxNameSuffix = 999999;

// A name or value from the file or the command line, in quotes, escaped and
// cut for a message (a field may be megabytes long, or hold control bytes).
std::string Quoted(std::string_view text) { return "\"" + DisplayText(text) + "\""; }

// Plain ASCII ranges are compared rather than calling isalnum, so the result does not depend on
// the locale and a byte of a UTF-8 sequence is never taken for a letter.
bool IsElementNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '@';
}

// Bytes of the character starting at text[at]: a UTF-8 lead byte with its
// continuation bytes, or a single byte (ASCII, or a byte out of place).
size_t CharacterLength(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The lead byte tells how long the character should be. A continuation byte met without its
  // lead, such as 0x80, falls through to 1, so a caller stepping through damaged text still moves
  // forward.
  const size_t expected = lead >= 0xF0 && lead < 0xF8   ? 4
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xC0 && lead < 0xE0 ? 2
                                                        : 1;
  size_t length = 1;
  // Continuation bytes have the form 10xxxxxx. Counting stops at the end of the text or at the
  // first byte of another form, so a lead byte 0xE2 followed by "A" counts as one byte and the "A"
  // is kept as a character of its own.
  while (length < expected && at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// The first characters of text that fit in limit bytes, no UTF-8 character
// split.
std::string_view CutToCharacters(std::string_view text, size_t limit) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + CharacterLength(text, end);
    // With limit 4, "abc" followed by a two-byte character would end at 5, so the result is "abc",
    // shorter than the limit allows but still whole characters.
    if (next > limit) break;
    end = next;
  }
  return text.substr(0, end);
}

// Steps 1 and 2 of the naming rule (see VariableNames).
std::string ElementNameOf(std::string_view column_name) {
  std::string name;
  for (size_t at = 0; at < column_name.size() && name.size() < kMaxNameLength;) {
    if (IsElementNameChar(column_name[at])) {
      name += column_name[at];
      ++at;
    } else {
      // A whole character becomes one underscore however many bytes it has: "a b" gives "a_b", and
      // a two-byte letter gives "_" rather than "__". The result is therefore pure ASCII, and its
      // length in bytes is its length in characters, which the limit in the loop relies on.
      name += '_';
      at += CharacterLength(column_name, at);
    }
  }
  if (name.empty()) name = "_";
  return name;
}

// The lower-case names a variable called candidate takes (its own, then its
// dummy names) into own; false when one of them is taken already or two of
// its dummy names meet.
bool NamesAreFree(const std::string& candidate, int32_t levels,
                  const std::unordered_set<std::string>& taken, std::vector<std::string>& own) {
  own.clear();
  own.push_back(AsciiLower(candidate));
  if (taken.contains(own.back())) return false;
  // Level 1 has no dummy name, so a real variable (levels 0) takes just its own name, and one with
  // 3 levels takes its own and those of levels 2 and 3.
  for (int32_t level = 2; level <= levels; ++level) {
    own.push_back(AsciiLower(DummyName(candidate, level)));
    if (taken.contains(own.back())) return false;
  }
  // Sorting puts equal names side by side for adjacent_find. The views point into own, which must
  // not grow while they are in use.
  std::vector<std::string_view> dummies(own.begin() + 1, own.end());
  std::sort(dummies.begin(), dummies.end());
  return std::adjacent_find(dummies.begin(), dummies.end()) == dummies.end();
}

// A finite number in the field (blanks around it allowed, a leading '+'
// too), or nothing. With a decimal comma the comma is the decimal mark and a
// point is refused: in such files it separates thousands.
std::optional<double> ParseNumber(std::string_view field, bool decimal_comma) {
  std::string_view text = TrimBlanks(field);
  // std::from_chars takes a leading '-' but not a '+', so the plus is removed here. In "+-5" or
  // "++5" it stays, which makes the parse fail instead of reading the rest as a number.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::string swapped;
  if (decimal_comma) {
    if (text.find('.') != std::string_view::npos) return std::nullopt;
    swapped.assign(text);
    // Every comma is replaced, so "1,234,5" becomes "1.234.5"; the parse then stops at the second
    // point and the field is refused.
    std::replace(swapped.begin(), swapped.end(), ',', '.');
    text = swapped;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, which refuses "12abc" and, without a decimal comma, "3,14".
  // from_chars also reads "inf" and "nan", so the finite check is what keeps those out, and
  // "1e999" fails with an out-of-range error.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Where a column sits in the header row; second is the next column of the
// same name, if any.
struct ColumnSlots {
  // Indexes count from 0, with -1 for no such column. Two slots are enough, because a second
  // column of the same name already makes the name unusable and the message names these two;
  // further repeats are not recorded.
  int first = -1;
  int second = -1;
};

// Does the work of PrepareRegressionInput for one table. It keeps references to the table and
// options, and its maps hold views of their strings, so both must outlive it and stay unchanged
// while Run works.
class Preparer {
 public:
  Preparer(const CsvTable& table, const RegressionInputOptions& options)
      : table_(table),
        options_(options),
        separator_(options.separator == 0 ? ',' : options.separator) {
    columns_.reserve(table_.header.size());
    for (size_t c = 0; c < table_.header.size(); ++c) {
      ColumnSlots& slots = columns_[table_.header[c]];
      if (slots.first < 0) {
        slots.first = static_cast<int>(c);
      } else if (slots.second < 0) {
        slots.second = static_cast<int>(c);
      }
    }
    categorical_.insert(options_.categorical.begin(), options_.categorical.end());
  }

  // Fills input from scratch; after a failure its contents are partial and must not be used. Notes
  // come out in the order column choice, dropped rows, names, then the warnings on tiny values,
  // which are held back until the end.
  bool Run(RegressionInput& input, std::string& msg) {
    input = RegressionInput{};
    input.constant = options_.constant;
    int y_column = 0;
    std::vector<int> x_columns;
    if (!ChooseColumns(y_column, x_columns, input.notes, msg)) return false;
    if (table_.rows.empty()) {
      msg = options_.csv_path + " holds no observations (only a header row)";
      return false;
    }
    // The explained variable comes first, so when a row has several gaps, the one in y is the one
    // reported, then those of the explanatory variables in their chosen order.
    std::vector<int> used = {y_column};
    used.insert(used.end(), x_columns.begin(), x_columns.end());
    std::vector<const CsvRecord*> rows;
    if (!CompleteRows(used, rows, input.notes, msg)) return false;
    // CTRL stores the count as a single-precision number, which holds every whole number exactly
    // only up to 2^24 = 16777216. The check follows the dropping of rows, so rows left out do not
    // count towards the limit.
    if (static_cast<int64_t>(rows.size()) > kMaxObservations) {
      msg = options_.csv_path + " holds " + std::to_string(rows.size()) +
            " observations; at most " + std::to_string(kMaxObservations) +
            " can be counted exactly in CTRL";
      return false;
    }
    std::vector<std::string> warnings;
    input.y_name = table_.header[static_cast<size_t>(y_column)];
    if (!RealValues(y_column, rows, input.y, warnings, msg)) return false;
    std::vector<std::string> original_names;
    std::vector<int32_t> levels;
    for (const int column : x_columns) {
      InputVariable variable;
      variable.original_name = table_.header[static_cast<size_t>(column)];
      variable.categorical = categorical_.contains(variable.original_name);
      const bool ok = variable.categorical
                          ? CategoricalValues(column, rows, variable, msg)
                          : RealValues(column, rows, variable.values, warnings, msg);
      if (!ok) return false;
      original_names.push_back(variable.original_name);
      levels.push_back(variable.levels);
      input.variables.push_back(std::move(variable));
    }
    std::vector<std::string> names;
    // Names are given to all variables together once every level count is known, because a clash
    // may involve the dummy names of any of them. names[j] belongs to input.variables[j], as both
    // lists follow x_columns.
    if (!VariableNames(original_names, levels, names, msg)) return false;
    for (size_t j = 0; j < names.size(); ++j) {
      InputVariable& variable = input.variables[j];
      variable.name = std::move(names[j]);
      if (variable.name != variable.original_name) {
        input.notes.push_back("Column " + Quoted(variable.original_name) + " is variable " +
                              variable.name);
      }
      if (variable.original_name.size() > kMaxKeptText) {
        input.notes.push_back("Variable " + variable.name + ": its column name has " +
                              std::to_string(variable.original_name.size()) + " bytes; " +
                              std::string(kOriginalNamesHeader) + " keeps at most the first " +
                              std::to_string(kMaxKeptText));
      }
    }
    input.notes.insert(input.notes.end(), warnings.begin(), warnings.end());
    return CheckLevelHeaders(input.variables, msg);
  }

 private:
  // The column named exactly so, refusing a name the header row holds twice.
  bool FindColumn(std::string_view name, int& column, std::string& msg) const {
    column = -1;
    if (name.empty()) {
      msg =
          "an empty name chooses no column: columns without a name (row names or an index) "
          "are left out";
      return false;
    }
    // The match is exact, including case and blanks. Callers may use the column only after a true
    // result, since it stays -1 on every refusal.
    const auto found = columns_.find(name);
    if (found == columns_.end()) {
      msg = options_.csv_path + " has no column " + Quoted(name) + SuggestOriginal(name);
      return false;
    }
    if (found->second.second >= 0) {
      msg = options_.csv_path + " has two columns named " + Quoted(name) + " (columns " +
            std::to_string(found->second.first + 1) + " and " +
            std::to_string(found->second.second + 1) + ")";
      return false;
    }
    column = found->second.first;
    return true;
  }

  // A user who gives the variable name of a column whose name was mapped is
  // pointed to the name the file has.
  std::string SuggestOriginal(std::string_view name) const {
    // The header names are mapped as for variables and compared without case: for a column "GDP
    // growth", asking for "gdp_growth" brings the suggestion "GDP growth". The first match in
    // header order is given.
    const std::string wanted = AsciiLower(name);
    for (const auto& header_name : table_.header) {
      if (!header_name.empty() && header_name != name &&
          AsciiLower(ElementNameOf(header_name)) == wanted) {
        return " (did you mean " + Quoted(header_name) + "? Options name columns as the file does)";
      }
    }
    return "";
  }

  bool ChooseColumns(int& y_column, std::vector<int>& x_columns, std::vector<std::string>& notes,
                     std::string& msg) const {
    if (!FindColumn(options_.y, y_column, msg)) return false;
    // Marks the explanatory columns by position. The explained column is never marked, so naming
    // it in --categorical is refused below just like a column that was left out.
    std::vector<bool> chosen(table_.header.size(), false);
    if (options_.x.empty()) {
      for (size_t c = 0; c < table_.header.size(); ++c) {
        if (static_cast<int>(c) == y_column) continue;
        const std::string& name = table_.header[c];
        if (name.empty()) {
          notes.push_back("Column " + std::to_string(c + 1) +
                          " has no name: left out (row names or an index)");
          continue;
        }
        int column = 0;
        // The column is known already; the lookup serves to refuse a name that occurs twice. With
        // --x given, a repeated name elsewhere in the header does no harm, as just the names asked
        // for are looked up.
        if (!FindColumn(name, column, msg)) return false;
        x_columns.push_back(column);
        chosen[c] = true;
      }
    } else {
      for (const auto& name : options_.x) {
        int column = 0;
        if (!FindColumn(name, column, msg)) return false;
        if (column == y_column) {
          msg = "column " + Quoted(name) +
                " is the explained variable and cannot also be explanatory";
          return false;
        }
        if (chosen[static_cast<size_t>(column)]) {
          msg = "column " + Quoted(name) + " is named twice in --x";
          return false;
        }
        chosen[static_cast<size_t>(column)] = true;
        x_columns.push_back(column);
      }
    }
    if (x_columns.empty()) {
      msg = "no explanatory variables: " + options_.csv_path + " has no named column besides " +
            Quoted(options_.y);
      return false;
    }
    for (const auto& name : options_.categorical) {
      const auto found = columns_.find(name);
      if (found == columns_.end() || !chosen[static_cast<size_t>(found->second.first)]) {
        // The suggestion is added just when the name is unknown; a column that exists but was not
        // chosen needs no other spelling.
        msg = "--categorical " + Quoted(name) + " is not an explanatory variable" +
              (found == columns_.end() ? SuggestOriginal(name) : "");
        return false;
      }
    }
    return true;
  }

  std::string Where(const CsvRecord& row, int column) const {
    return options_.csv_path + ", line " + std::to_string(row.line) + ", column " +
           Quoted(table_.header[static_cast<size_t>(column)]) + ": ";
  }

  static std::string MissingValueText(std::string_view field) {
    const std::string_view text = TrimBlanks(field);
    return text.empty() ? "missing value (an empty field)" : "missing value " + Quoted(text);
  }

  // The rows with a value in every column used; rows with a gap are refused,
  // or left out with --drop-missing.
  bool CompleteRows(const std::vector<int>& used, std::vector<const CsvRecord*>& rows,
                    std::vector<std::string>& notes, std::string& msg) const {
    // The pointers refer to records inside table_ and are valid as long as the table is. Each
    // record must have a field for every column used, as fields are indexed without a check. Gaps
    // in columns that are not used do not matter.
    rows.clear();
    rows.reserve(table_.rows.size());
    std::vector<int64_t> dropped_lines;
    std::string first_gap;
    for (const auto& row : table_.rows) {
      const auto gap = std::find_if(used.begin(), used.end(), [&](int c) {
        return IsMissingValue(row.fields[static_cast<size_t>(c)]);
      });
      if (gap == used.end()) {
        rows.push_back(&row);
        continue;
      }
      // The text of the first gap alone is kept for the message, while the line of every
      // incomplete row is collected for the count and the note.
      if (first_gap.empty()) {
        first_gap = Where(row, *gap) + MissingValueText(row.fields[static_cast<size_t>(*gap)]);
      }
      dropped_lines.push_back(row.line);
    }
    if (dropped_lines.empty()) return true;
    const std::string counted = std::to_string(dropped_lines.size()) + " of " +
                                std::to_string(table_.rows.size()) + " rows";
    if (!options_.drop_missing) {
      msg = first_gap + "; " + counted + (dropped_lines.size() == 1 ? " has" : " have") +
            " a missing value in a column used (add --drop-missing to leave such rows out)";
      return false;
    }
    // Reached just with --drop-missing. Failing here guarantees at least one row to the
    // conversions that follow, so a column has at least one level.
    if (rows.empty()) {
      msg = first_gap +
            "; every row has a missing value in a column used, so --drop-missing "
            "leaves no observation";
      return false;
    }
    std::string note = "Dropped " + counted + " with a missing value (--drop-missing), on line" +
                       (dropped_lines.size() == 1 ? " " : "s ");
    for (size_t i = 0; i < dropped_lines.size() && i < kDroppedLinesShown; ++i) {
      note += (i == 0 ? "" : ", ") + std::to_string(dropped_lines[i]);
    }
    if (dropped_lines.size() > kDroppedLinesShown) note += ", ...";
    notes.push_back(std::move(note));
    return true;
  }

  std::string NotANumber(std::string_view field) const {
    std::string text = Quoted(field) + " is not a number";
    if (options_.decimal_comma) {
      if (field.find('.') != std::string_view::npos) {
        text += " (with --decimal-comma the decimal mark is \",\" and a \".\" is not taken)";
      }
    } else if (separator_ != ',' && field.find(',') != std::string_view::npos &&
               ParseNumber(field, true)) {
      text += " (if the file writes decimal commas, as in 3,14, add --decimal-comma)";
    }
    return text;
  }

  // Parses in double precision and then rounds to float, so that a value the float cannot hold is
  // told apart from text that is no number. An overflow stops the run, while a loss of digits near
  // zero gives one warning for the column.
  bool RealValues(int column, const std::vector<const CsvRecord*>& rows, std::vector<float>& values,
                  std::vector<std::string>& warnings, std::string& msg) const {
    values.clear();
    values.reserve(rows.size());
    std::string first_tiny;
    int64_t tiny = 0;
    for (const CsvRecord* row : rows) {
      const std::string& field = row->fields[static_cast<size_t>(column)];
      const auto number = ParseNumber(field, options_.decimal_comma);
      if (!number) {
        msg = Where(*row, column) + NotANumber(TrimBlanks(field));
        return false;
      }
      const auto single = static_cast<float>(*number);
      // ParseNumber has let through finite values only, so an infinity here comes from the
      // conversion: 1e39 is an ordinary double but exceeds the largest float, about 3.4e38.
      if (!std::isfinite(single)) {
        msg = Where(*row, column) + Quoted(TrimBlanks(field)) +
              " is beyond the range of single precision";
        return false;
      }
      // A value so small that single precision keeps none or only some of
      // its digits changes the data more than rounding would.
      if (*number != 0 && !std::isnormal(single)) {
        if (tiny++ == 0) {
          first_tiny = "Warning: " + Where(*row, column) + Quoted(TrimBlanks(field)) +
                       " is too small for single precision and is stored as " +
                       ShortestFloat(single);
        }
      }
      values.push_back(single);
    }
    // The first value is already described, so the count leaves it out: three tiny values add "(2
    // more such values in this column)".
    if (tiny > 1) {
      first_tiny += " (" + std::to_string(tiny - 1) + " more such value" + (tiny > 2 ? "s" : "") +
                    " in this column)";
    }
    if (tiny > 0) warnings.push_back(std::move(first_tiny));
    return true;
  }

  // Codes each value as its rank, from 1, among the distinct values. If every value parses as a
  // number the ranks are numeric, so 2 comes before 10 and "2" and "2.0" are one level; a single
  // other text makes the whole column text, ordered by bytes, where "10" comes before "2" and
  // "2.0" is a level apart.
  bool CategoricalValues(int column, const std::vector<const CsvRecord*>& rows,
                         InputVariable& variable, std::string& msg) const {
    std::vector<std::string_view> texts;
    std::vector<double> numbers;
    texts.reserve(rows.size());
    bool all_numbers = true;
    for (const CsvRecord* row : rows) {
      const std::string_view text = TrimBlanks(row->fields[static_cast<size_t>(column)]);
      if (text.size() > kMaxKeptText) {
        msg = Where(*row, column) + "the value has " + std::to_string(text.size()) +
              " characters; a level table keeps at most " + std::to_string(kMaxKeptText);
        return false;
      }
      texts.push_back(text);
      // After the first text that is no number, numbers stops growing and is not used again; texts
      // goes on, since the text branch needs every row.
      if (!all_numbers) continue;
      const auto number = ParseNumber(text, options_.decimal_comma);
      all_numbers = number.has_value();
      if (all_numbers) numbers.push_back(*number);
    }
    variable.values.reserve(texts.size());
    if (all_numbers) {
      std::vector<double> distinct(numbers);
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      bool already_codes = true;
      for (size_t k = 0; k < distinct.size() && already_codes; ++k) {
        // The values are already codes when the distinct ones are exactly 1, 2, ..., n. For 1, 2,
        // 3 the level texts stay empty and no level table is written; for 1, 2, 4 the third
        // differs from 3, so the column is recoded and gets a table.
        already_codes = distinct[k] == static_cast<double>(k + 1);
      }
      variable.levels = static_cast<int32_t>(distinct.size());
      if (!already_codes) variable.level_texts.assign(distinct.size(), std::string());
      // For the values "10", "2.0", "2" the distinct numbers are 2 and 10: the codes become 2, 1,
      // 1 and the level texts "2.0" and "10". An empty text can mark a level not yet met, because
      // ParseNumber refuses an empty field.
      for (size_t i = 0; i < numbers.size(); ++i) {
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), numbers[i]);
        const auto level = static_cast<size_t>(at - distinct.begin());
        // A level is shown as the value was first written ("2.0" or "2").
        if (!already_codes && variable.level_texts[level].empty()) {
          variable.level_texts[level] = texts[i];
        }
        variable.values.push_back(static_cast<float>(level + 1));
      }
    } else {
      std::vector<std::string_view> distinct(texts);
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      for (const auto text : distinct) variable.level_texts.emplace_back(text);
      for (const auto text : texts) {
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), text);
        variable.values.push_back(static_cast<float>(at - distinct.begin() + 1));
      }
      variable.levels = static_cast<int32_t>(distinct.size());
    }
    if (variable.levels < 2) {
      msg = "categorical column " + Quoted(variable.original_name) +
            " has only one level; at least 2 are needed";
      return false;
    }
    return true;
  }

  static bool CheckLevelHeaders(const std::vector<InputVariable>& variables, std::string& msg) {
    // j counts from 0 and headers from 1, so the loop starts at the first variable whose number
    // exceeds the limit. Real variables and columns already coded 1..k may stand there, as they
    // need no level table.
    for (size_t j = kMaxLevelHeaderIndex; j < variables.size(); ++j) {
      if (!variables[j].level_texts.empty()) {
        msg = "categorical column " + Quoted(variables[j].original_name) +
              " is explanatory variable " + std::to_string(j + 1) +
              "; level tables can be named for the first " + std::to_string(kMaxLevelHeaderIndex) +
              " only (L001 to L999)";
        return false;
      }
    }
    return true;
  }

  const CsvTable& table_;
  const RegressionInputOptions& options_;
  char separator_;
  // Names point into table_'s header row.
  std::unordered_map<std::string_view, ColumnSlots> columns_;
  std::unordered_set<std::string_view> categorical_;
};

// ---------------------------------------------------------------------------
// Building the headers.

bool MakeList(const std::vector<std::string>& texts, PStrVec& list, std::string& msg) {
  // The string list is indexed from 1, hence the shift by one.
  if (!AllocPStrVec(list, static_cast<int32_t>(texts.size()), msg)) return false;
  for (size_t i = 0; i < texts.size(); ++i) (*list)[i + 1] = texts[i];
  return true;
}

// The elements are borrowed, so the vector must live until AddReal has copied it into a list of
// its own.
struct DimLabel {
  std::string_view set_name;
  const std::vector<std::string>* elements = nullptr;  // nil: the set name alone
};

// A labelled real array of the sizes (file order), filled with values in the
// file's order (dimension 1 fastest).
bool AddReal(THarData& data, std::string_view name, std::string_view long_name,
             std::string_view coef_name, const std::vector<int32_t>& sizes,
             const std::vector<DimLabel>& labels, const std::vector<float>& values,
             std::string& msg) {
  TDims7 dims = OnesDims7();
  // The sizes fill the seven dimensions from the last index backwards: {nobs, nvar} puts nobs at 7
  // and nvar at 6.
  for (size_t k = 0; k < sizes.size(); ++k) dims[static_cast<int>(7 - k)] = sizes[k];
  PHeadRec head;
  if (!CreateUnLabelledRE(head, name, long_name, static_cast<int32_t>(sizes.size()), dims, true,
                          msg)) {
    return false;
  }
  const auto target = head->HeadMat.Values();
  // The copy has no bound of its own, so values must hold exactly the product of the sizes.
  std::copy(values.begin(), values.end(), target.begin());
  for (size_t k = 0; k < labels.size(); ++k) {
    PStrVec list;
    if (labels[k].elements != nullptr && !MakeList(*labels[k].elements, list, msg)) {
      return false;
    }
    LabelDimension(*head, static_cast<int32_t>(k + 1), labels[k].set_name, std::move(list));
  }
  SetCoefName(*head, coef_name);
  return AddHeaderNil(&data, head, msg);
}

bool Add1C(THarData& data, std::string_view name, std::string_view long_name,
           const std::vector<std::string>& strings, int32_t width, std::string& msg) {
  PStrVec list;
  if (!MakeList(strings, list, msg)) return false;
  PHeadRec head;
  return Create1C(head, name, long_name, list, static_cast<int32_t>(strings.size()), width, msg) &&
         AddHeaderNil(&data, head, msg);
}

// The arguments as a shell would take them back.
std::string ShellWord(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_@%+=:,./-") == std::string_view::npos;
  if (plain) return std::string(word);
  // Nothing is special to a shell inside single quotes except the quote itself, which is written
  // by closing, adding an escaped quote and opening again: it's becomes 'it'\''s'. An empty word
  // becomes '' so that it remains an argument.
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Rebuilds the command from the options in a fixed order, whatever order the user typed, and
// leaves out options at their default. An automatically found separator does not appear, provided
// the caller passes the options as given.
std::string CommandLine(const RegressionInputOptions& options) {
  std::string line = "har regression-input " + ShellWord(options.csv_path) + " -o " +
                     ShellWord(options.output_path) + " --y " + ShellWord(options.y);
  for (const auto& c : options.categorical) line += " --categorical " + ShellWord(c);
  if (!options.constant) line += " --no-constant";
  if (!options.x.empty()) {
    std::string joined;
    for (const auto& x : options.x) joined += (joined.empty() ? "" : ",") + x;
    line += " --x " + ShellWord(joined);
  }
  if (options.separator != 0) {
    const std::string name = SeparatorName(options.separator);
    // A name that SeparatorName gives in double quotes is cut to the character inside, since
    // ShellWord adds the quoting a shell needs; a name without quotes is used as a word.
    line += " --delimiter " + ShellWord(name.front() == '"' ? name.substr(1, 1) : name);
  }
  if (options.decimal_comma) line += " --decimal-comma";
  if (options.drop_missing) line += " --drop-missing";
  return line;
}

}  // namespace

std::span<const std::string_view> MissingMarkers() { return kMissingMarkers; }

bool IsMissingValue(std::string_view field) {
  const std::string_view text = TrimBlanks(field);
  if (text.empty()) return true;
  return std::any_of(kMissingMarkers.begin(), kMissingMarkers.end(), [&](std::string_view marker) {
    return marker == "NaN" ? AsciiLower(text) == "nan" : text == marker;
  });
}

// Names are given in column order, so an earlier column keeps its plain name and a later one that
// clashes gets a suffix. Comparison ignores case: "GDP", "gdp" and "Gdp" become GDP, gdp_2 and
// Gdp_3. A column without an entry in levels counts as real.
bool VariableNames(const std::vector<std::string>& column_names, const std::vector<int32_t>& levels,
                   std::vector<std::string>& names, std::string& msg) {
  msg.clear();
  names.clear();
  names.reserve(column_names.size());
  std::unordered_set<std::string> taken;  // lower case
  // Where the search for a suffix resumes for a name and number of levels:
  // a suffix refused once stays refused, as the taken names only grow, so
  // many columns that share their first 12 characters cost no more than a
  // few.
  std::unordered_map<std::string, int64_t> next_suffix;
  std::vector<std::string> own;
  for (size_t j = 0; j < column_names.size(); ++j) {
    const std::string base = ElementNameOf(column_names[j]);
    const int32_t k = j < levels.size() ? levels[j] : 0;
    std::string candidate = base;
    if (!NamesAreFree(candidate, k, taken, own)) {
      // The level count is part of the key because a suffix refused for the dummy names of a
      // categorical variable may still be free for a real one. "/" cannot occur in a mapped name,
      // so keys do not run together. suffix refers to the map's entry, so advancing it is
      // remembered for later columns.
      int64_t& suffix =
          next_suffix.try_emplace(AsciiLower(base) + "/" + std::to_string(k), 2).first->second;
      for (;; ++suffix) {
        if (suffix > kMaxNameSuffix) {
          msg = "no name can be found for column " + Quoted(column_names[j]) +
                " whose dummy names meet no other name";
          return false;
        }
        const std::string tail = "_" + std::to_string(suffix);
        // The base is shortened to make room for the tail, which keeps the name within
        // kMaxNameLength even for "_999999".
        candidate = base.substr(0, kMaxNameLength - tail.size()) + tail;
        if (NamesAreFree(candidate, k, taken, own)) break;
      }
      ++suffix;  // taken now
    }
    // own still holds the names from the last, successful call of NamesAreFree, so the variable's
    // name and all its dummy names are reserved together.
    taken.insert(own.begin(), own.end());
    names.push_back(std::move(candidate));
  }
  return true;
}

bool PrepareRegressionInput(const CsvTable& table, const RegressionInputOptions& options,
                            RegressionInput& input, std::string& msg) {
  msg.clear();
  return Preparer(table, options).Run(input, msg);
}

// Three digits with leading zeros give a four-character name up to 999, as in "L007".
// CheckLevelHeaders keeps level tables within the range for which such names exist.
std::string LevelHeaderName(int32_t j) {
  char name[16];
  std::snprintf(name, sizeof name, "L%03d", static_cast<int>(j));
  return name;
}

bool IsLevelHeaderName(std::string_view name) {
  return name.size() == 4 && name[0] == 'L' &&
         std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects an input that PrepareRegressionInput has completed: every variable must have as many
// values as y, and the count must fit the limit checked there. Headers are added in a fixed order
// and the first failure stops the chain, leaving data partly filled.
bool BuildRegressionInputHar(const RegressionInput& input, const RegressionInputOptions& options,
                             PHarData& data, std::string& msg) {
  msg.clear();
  if (!NewHarData(data, msg)) return false;
  const auto nobs = static_cast<int32_t>(input.y.size());
  const auto nvar = static_cast<int32_t>(input.variables.size());

  std::vector<std::string> names;
  std::vector<std::string> original_names;
  std::vector<float> kinds;
  std::vector<float> rhs;
  rhs.reserve(static_cast<size_t>(nobs) * static_cast<size_t>(nvar));
  int32_t width = 1;
  int32_t original_width = 1;
  for (const auto& v : input.variables) {
    names.push_back(v.name);
    original_names.emplace_back(CutToCharacters(v.original_name, kMaxKeptText));
    original_width = std::max(original_width, static_cast<int32_t>(original_names.back().size()));
    kinds.push_back(static_cast<float>(v.categorical ? v.levels : 0));
    // Appending one variable after another gives the order the array needs, with observations
    // running fastest. With 3 observations, the second observation of the second variable is at
    // index 1 * 3 + 1 = 4.
    rhs.insert(rhs.end(), v.values.begin(), v.values.end());
    width = std::max(width, static_cast<int32_t>(v.name.size()));
  }
  // Variable names get at least the full width a name may have, so the width of that header does
  // not vary with the names; the original names take just the width of the longest.
  width = std::max(width, static_cast<int32_t>(kMaxNameLength));

  // Observations are labelled Obs1, Obs2, ... as the results label them, as
  // long as the list stays within the format's limit for one string list
  // (MaxHarBuf bytes), which other programs reading the file may hold to;
  // beyond that the dimension keeps its set name only.
  std::vector<std::string> obs_names;
  const bool label_obs =
      int64_t{nobs} * static_cast<int64_t>(kMaxSetName) <= har_format::kMaxHarBuf;
  if (label_obs) {
    obs_names.reserve(static_cast<size_t>(nobs));
    for (int32_t i = 1; i <= nobs; ++i) {
      obs_names.push_back(std::string(kObservationElementPrefix) + std::to_string(i));
    }
  }
  const DimLabel obs_label{kObservationSet, label_obs ? &obs_names : nullptr};
  const DimLabel var_label{kVariableSet, &names};
  const std::vector<std::string> ctrl_names = {"NObs", "NRHSVar", "ConstFlag"};
  const std::vector<float> ctrl = {static_cast<float>(nobs), static_cast<float>(nvar),
                                   input.constant ? 1.0f : 0.0f};

  if (!AddReal(*data, kControlHeader,
               "Observations, explanatory variables, constant term (1 yes, 0 no)", "Control", {3},
               {{"Control", &ctrl_names}}, ctrl, msg) ||
      !AddReal(*data, kVariableKindsHeader,
               "Kind of each explanatory variable: 0 real, k categorical (levels 1..k)", "VarKind",
               {nvar}, {var_label}, kinds, msg) ||
      !AddReal(*data, kExplanatoryHeader, "Explanatory variables by observation", "RHS",
               {nobs, nvar}, {obs_label, var_label}, rhs, msg) ||
      !Add1C(*data, kVariableNamesHeader, "Names of the explanatory variables", names, width,
             msg) ||
      !Add1C(*data, kOriginalNamesHeader, "Original names of the explanatory variables",
             original_names, original_width, msg) ||
      !AddReal(*data, kExplainedHeader, std::string(kExplainedLongNamePrefix) + input.y_name, "LHS",
               {nobs}, {obs_label}, input.y, msg)) {
    return false;
  }
  for (size_t j = 0; j < input.variables.size(); ++j) {
    const auto& v = input.variables[j];
    // Real variables and columns already coded 1..k have no level texts, so the numbers in the
    // level headers may have gaps: a table for the third variable is L003 even if it is the only
    // one.
    if (v.level_texts.empty()) continue;
    int32_t level_width = 1;
    for (const auto& text : v.level_texts) {
      level_width = std::max(level_width, static_cast<int32_t>(text.size()));
    }
    if (!Add1C(*data, LevelHeaderName(static_cast<int32_t>(j + 1)),
               "Levels of " + v.name + ": string k is the value coded k", v.level_texts,
               level_width, msg)) {
      return false;
    }
  }
  return AddHistoryLines(data.get(), {CommandLine(options)}, msg);
}

int RunRegressionInput(const RegressionInputOptions& options, std::ostream& out,
                       std::ostream& err) {
  std::string msg;
  std::string text;
  if (!ReadTextFile(options.csv_path, text, msg)) return ReportError(err, msg);
  // The history keeps the command as given; reading uses the separator found.
  RegressionInputOptions reading = options;
  std::vector<std::string> notes;
  if (reading.separator == 0) {
    reading.separator = DetectSeparator(text);
    if (reading.separator != ',') {
      notes.push_back("Fields are separated by " + SeparatorName(reading.separator) +
                      "s (as the header row shows)");
    }
  }
  // This check has to follow the detection, because a comma may have been found rather than given.
  // With a comma doing both jobs, a field such as 3,14 would be split in two.
  if (reading.decimal_comma && reading.separator == ',') {
    return ReportError(err, options.csv_path +
                                ": --decimal-comma cannot be used with comma-separated fields; "
                                "name the separator with --delimiter");
  }
  CsvTable table;
  if (!ParseCsv(text, options.csv_path, table, msg, reading.separator)) {
    return ReportError(err, msg);
  }
  text = std::string();  // the table holds the fields now
  RegressionInput input;
  if (!PrepareRegressionInput(table, reading, input, msg)) return ReportError(err, msg);
  // The values and level texts have been copied into input, so the table's memory can be released
  // before the headers are built, which hold the data once more.
  table = CsvTable();
  notes.insert(notes.end(), input.notes.begin(), input.notes.end());
  PHarData data;
  if (!BuildRegressionInputHar(input, options, data, msg) ||
      !WriteHarFile(options.output_path, "har", TimeOfDayText(), msg, data.get())) {
    return ReportError(err, msg);
  }
  // Notes are printed after the file has been written, so a failed run shows its error without
  // notes or level tables.
  for (const auto& note : notes) out << note << '\n';
  int32_t categorical = 0;
  for (size_t j = 0; j < input.variables.size(); ++j) {
    const auto& v = input.variables[j];
    if (v.categorical) ++categorical;
    if (v.level_texts.empty()) continue;
    out << "Levels of " << v.name << " (header " << LevelHeaderName(static_cast<int32_t>(j + 1))
        << "):\n";
    TextTable levels({true, false});
    for (size_t k = 0; k < v.level_texts.size(); ++k) {
      levels.AddRow({"  " + std::to_string(k + 1), v.level_texts[k]});
    }
    levels.Print(out);
  }
  out << "Wrote " << options.output_path << ": " << input.y.size() << " observations, "
      << input.variables.size() << " explanatory variable"
      << (input.variables.size() == 1 ? "" : "s") << " (" << categorical << " categorical), "
      << (input.constant ? "with" : "without") << " constant term\n";
  // A failure to write the messages gives an error exit code even though the HAR file itself has
  // been written by then.
  return out ? kExitOk : kExitError;
}

}  // namespace olsfit::hartool
