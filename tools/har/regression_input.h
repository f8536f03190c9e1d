// File: tools/har/regression_input.h
//
// `har regression-input`: the program's input file made from a CSV table as
// people have them (written by R's write.csv, pandas' to_csv or a
// spreadsheet). The file holds the five input headers of a job
// (regression/job_contract.h), labelled with the set names the results use;
// ONAM, the explanatory variables' column names as the CSV file writes them;
// and one "1C" header per categorical variable whose codes are not its values
// (L001 for the first explanatory variable, L002 for the second, ...), whose
// string k is the text of level k.
//
// Names: RVAR holds element names of the results, which keep 1 to 12 ASCII
// letters, digits, "_" and "@"; VariableNames maps any column name to one.
// Options name columns as the file does.
//
// Categorical columns are coded 1..k by their distinct values in sorted
// order: numeric order when every value is a number (2 before 10), byte order
// of the text otherwise; so k is the number of distinct values present and no
// level is empty. Values that already are exactly 1..k keep their codes and
// need no level header; otherwise level k's text is that of the value's first
// occurrence (numbers) or the value itself (text).
//
// Missing values: a field that is, once blanks around it are removed, empty
// or one of MissingMarkers(). A row with one in a column used (the explained
// variable or an explanatory one) is refused, or left out with drop_missing.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "har/har_data.h"
#include "regression/job_contract.h"
#include "tools/har/csv.h"

namespace olsfit::hartool {

// Last explanatory variable whose level header can be named L + three digits.
inline constexpr int32_t kMaxLevelHeaderIndex = 999;
// Longest text a "1C" header gives back when it is read: the limit of level
// texts and of the original names in ONAM.
inline constexpr size_t kMaxKeptText = 255;
// The header of the original column names.
inline constexpr std::string_view kOriginalNamesHeader = "ONAM";
// LHS's long name is this followed by the explained variable's column name.
inline constexpr std::string_view kExplainedLongNamePrefix = "Explained variable ";

struct RegressionInputOptions {
  std::string csv_path;
  std::string output_path;
  std::string y;                         // the explained variable's column
  std::vector<std::string> categorical;  // columns taken as categorical
  std::vector<std::string> x;            // explanatory columns; empty: all named ones but y
  bool constant = true;                  // model with a constant term
  char separator = 0;                    // 0: as the header row shows (DetectSeparator)
  bool decimal_comma = false;            // values written 3,14 for 3.14
  bool drop_missing = false;             // leave out rows with a missing value
};

struct InputVariable {
  std::string name;           // the element name in RVAR (VariableNames)
  std::string original_name;  // the column name as the file has it
  bool categorical = false;
  int32_t levels = 0;                    // k for a categorical variable, 0 for a real one
  std::vector<std::string> level_texts;  // text coding: level k is level_texts[k - 1]
  std::vector<float> values;             // one per observation (codes for categories)
};

struct RegressionInput {
  std::string y_name;  // as the file has it
  std::vector<float> y;
  std::vector<InputVariable> variables;
  bool constant = true;
  // What the user should know about how the file was read (names changed,
  // columns left out, rows dropped, values that lost digits), one line each,
  // to be shown once the input file is written.
  std::vector<std::string> notes;
};

// The markers taken as a missing value besides an empty field: NA (R), N/A
// and #N/A (spreadsheets), NaN in any case (pandas, numpy), "." (Stata, SAS).
std::span<const std::string_view> MissingMarkers();
// Whether a field is a missing value (blanks around it do not count).
bool IsMissingValue(std::string_view field);

// The element names of the explanatory variables, in order, from their
// column names; levels[j] is k for a categorical variable, 0 for a real one.
// The rule:
//  1. Every character other than an ASCII letter, a digit, "_" or "@"
//     becomes "_" (a character of several UTF-8 bytes counts once); an empty
//     name becomes "_".
//  2. The name is cut to kMaxNameLength characters.
//  3. Going through the variables in order, a variable's names (its own and,
//     when categorical, the DummyName of each of its levels 2..k) must differ,
//     without regard to case, from every name of the variables before it,
//     and its dummy names from each other. When they do not, the name gets
//     the first of the suffixes _2, _3, ... that makes them so, the name
//     being cut to keep the whole within kMaxNameLength characters.
// So no two names among RVAR and the design columns of the results meet.
// False with a message only when no suffix clears a clash.
[[nodiscard]] bool VariableNames(const std::vector<std::string>& column_names,
                                 const std::vector<int32_t>& levels,
                                 std::vector<std::string>& names, std::string& msg);

// Takes the columns named by the options from the table and checks them:
// the columns exist and are named once; there is at least one explanatory
// variable and one observation; every value used is a number within single
// precision (or, for a categorical column, present) or a missing value, and
// missing values are refused unless drop_missing; a categorical variable has
// at least two levels. Unnamed columns (row names or an index) are left out
// unless x is given. False with a message naming the column, and for a value
// the file, line and value.
[[nodiscard]] bool PrepareRegressionInput(const CsvTable& table,
                                          const RegressionInputOptions& options,
                                          RegressionInput& input, std::string& msg);

// The header name of variable j's level table (1-based): "L" + three digits.
std::string LevelHeaderName(int32_t j);
// Whether name has the form of a level table's name ("L" + three digits).
bool IsLevelHeaderName(std::string_view name);

// The headers of the input file, with history lines naming the command, in
// a new THarData (data must be nil). Library messages are passed on.
[[nodiscard]] bool BuildRegressionInputHar(const RegressionInput& input,
                                           const RegressionInputOptions& options, PHarData& data,
                                           std::string& msg);

// The whole command: reads the CSV file, prepares, builds and writes the HAR
// file (replaced as a whole or not at all), and prints the notes, the level
// tables of coded categories and a summary line to out. Errors go to err;
// on an error nothing is written and out is left empty. Exit status.
int RunRegressionInput(const RegressionInputOptions& options, std::ostream& out, std::ostream& err);

}  // namespace olsfit::hartool
