// File: tools/har/regression_input.h
//
// `har regression-input`: the program's input file made from a CSV table.
// The file holds the five input headers (CTRL, VSIZ, RHS, RVAR, LHS), labelled
// with the set names the results use (OBS for observations, RHSVAR for the
// explanatory variables), and one "1C" header per categorical variable coded
// from text (L001 for the first explanatory variable, L002 for the second,
// ...), whose string k is the text of level k.
//
// Categorical columns: a column whose values are all whole numbers from 1 up
// to 16777216 (the largest integer a single-precision value holds exactly) is
// taken as codes 1..k with k its largest value. Any other column is coded
// 1..k in sorted order of its distinct values: numerically when every value
// is a number, by bytes otherwise.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "har/har_data.h"
#include "tools/har/csv.h"

namespace olsfit::hartool {

// Longest variable name: the element-name width of the result labels.
inline constexpr size_t kMaxVariableName = 12;
// Largest integer a single-precision value holds exactly: the limit of
// integer codes used as they are and of the number of observations (CTRL
// holds it as a single).
inline constexpr int64_t kMaxExactSingleInt = 16777216;
// Last explanatory variable whose level header can be named L + three digits.
inline constexpr int32_t kMaxLevelHeaderIndex = 999;

struct RegressionInputOptions {
  std::string csv_path;
  std::string output_path;
  std::string y;                         // the explained variable's column
  std::vector<std::string> categorical;  // columns taken as categorical
  std::vector<std::string> x;            // explanatory columns; empty: all but y
  bool constant = true;                  // model with a constant term
};

struct InputVariable {
  std::string name;
  bool categorical = false;
  int32_t levels = 0;                    // k for a categorical variable, 0 for a real one
  std::vector<std::string> level_texts;  // text coding: level k is level_texts[k - 1]
  std::vector<float> values;             // one per observation (codes for categories)
};

struct RegressionInput {
  std::string y_name;
  std::vector<float> y;
  std::vector<InputVariable> variables;
  bool constant = true;
};

// Takes the columns named by the options from the table and checks them:
// the columns exist and are named once; there is at least one explanatory
// variable and one observation; names are 1 to 12 letters, digits, "_" or "@"
// and do not collide (compared without regard to case) once the dummy names
// of the results are formed; every value is a number within single precision
// (or, for a categorical column, present); a categorical variable has at
// least two levels. False with a message naming the column, and for a value
// the file, line and value.
[[nodiscard]] bool PrepareRegressionInput(const CsvTable& table,
                                          const RegressionInputOptions& options,
                                          RegressionInput& input, std::string& msg);

// The header name of variable j's level table (1-based): "L" + three digits.
std::string LevelHeaderName(int32_t j);

// The headers of the input file, with history lines naming the command, in
// a new THarData (data must be nil). Library messages are passed on.
[[nodiscard]] bool BuildRegressionInputHar(const RegressionInput& input,
                                           const RegressionInputOptions& options, PHarData& data,
                                           std::string& msg);

// The whole command: reads the CSV file, prepares, builds and writes the HAR
// file (replaced as a whole or not at all), and prints the level tables of
// text categories and a summary line to out. Errors go to err. Exit status.
int RunRegressionInput(const RegressionInputOptions& options, std::ostream& out, std::ostream& err);

}  // namespace olsfit::hartool
