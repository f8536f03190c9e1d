#include "tools/har/regression_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>

#include "har/har_edit.h"
#include "har/har_format.h"
#include "har/har_writer.h"
#include "support/memory.h"
#include "tools/har/text_format.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

// Set names shared with the result headers, so that inputs and results line
// up when shown side by side.
constexpr std::string_view kObsSet = "OBS";
constexpr std::string_view kVarSet = "RHSVAR";
// Longest level text a "1C" header gives back when it is read.
constexpr size_t kMaxLevelText = 255;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A finite number in the field (blanks around it allowed, a leading '+'
// too), or nothing.
std::optional<double> ParseNumber(std::string_view field) {
  std::string_view text = TrimBlanks(field);
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

class Preparer {
 public:
  Preparer(const CsvTable& table, const RegressionInputOptions& options)
      : table_(table), options_(options) {}

  bool Run(RegressionInput& input, std::string& msg) {
    input = RegressionInput{};
    input.constant = options_.constant;
    int y_column = 0;
    std::vector<int> x_columns;
    if (!ChooseColumns(y_column, x_columns, msg)) return false;
    if (table_.rows.empty()) {
      msg = options_.csv_path + " holds no observations (only a header row)";
      return false;
    }
    if (static_cast<int64_t>(table_.rows.size()) > kMaxExactSingleInt) {
      msg = options_.csv_path + " holds " + std::to_string(table_.rows.size()) +
            " observations; at most " + std::to_string(kMaxExactSingleInt) +
            " can be counted exactly in CTRL";
      return false;
    }
    input.y_name = table_.header[static_cast<size_t>(y_column)];
    if (!RealValues(y_column, input.y, msg)) return false;
    for (const int column : x_columns) {
      InputVariable variable;
      variable.name = table_.header[static_cast<size_t>(column)];
      variable.categorical = IsCategorical(variable.name);
      const bool ok = variable.categorical ? CategoricalValues(column, variable, msg)
                                           : RealValues(column, variable.values, msg);
      if (!ok) return false;
      input.variables.push_back(std::move(variable));
    }
    return CheckColumnNames(input.variables, msg) && CheckLevelHeaders(input.variables, msg);
  }

 private:
  bool IsCategorical(std::string_view name) const {
    return std::find(options_.categorical.begin(), options_.categorical.end(), name) !=
           options_.categorical.end();
  }

  // The column named exactly so, refusing a name the header row holds twice.
  bool FindColumn(std::string_view name, int& column, std::string& msg) const {
    column = -1;
    for (size_t c = 0; c < table_.header.size(); ++c) {
      if (table_.header[c] != name) continue;
      if (column >= 0) {
        msg = options_.csv_path + " has two columns named " + Quoted(name) + " (columns " +
              std::to_string(column + 1) + " and " + std::to_string(c + 1) + ")";
        return false;
      }
      column = static_cast<int>(c);
    }
    if (column < 0) {
      msg = options_.csv_path + " has no column " + Quoted(name);
      return false;
    }
    return true;
  }

  bool ChooseColumns(int& y_column, std::vector<int>& x_columns, std::string& msg) const {
    if (!FindColumn(options_.y, y_column, msg)) return false;
    if (options_.x.empty()) {
      for (size_t c = 0; c < table_.header.size(); ++c) {
        if (static_cast<int>(c) == y_column) continue;
        int column = 0;
        // An unnamed column gets no lookup: the name check below reports it.
        if (!table_.header[c].empty() && !FindColumn(table_.header[c], column, msg)) {
          return false;
        }
        x_columns.push_back(static_cast<int>(c));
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
        if (std::find(x_columns.begin(), x_columns.end(), column) != x_columns.end()) {
          msg = "column " + Quoted(name) + " is named twice in --x";
          return false;
        }
        x_columns.push_back(column);
      }
    }
    if (x_columns.empty()) {
      msg = "no explanatory variables: " + options_.csv_path + " has no column besides " +
            Quoted(options_.y);
      return false;
    }
    for (const auto& name : options_.categorical) {
      const bool explanatory = std::any_of(x_columns.begin(), x_columns.end(), [&](int c) {
        return table_.header[static_cast<size_t>(c)] == name;
      });
      if (!explanatory) {
        msg = "--categorical " + Quoted(name) + " is not an explanatory variable";
        return false;
      }
    }
    for (const int c : x_columns) {
      if (!CheckName(c, msg)) return false;
    }
    return true;
  }

  // Names go into element names of the results, which keep at most 12
  // characters and drop any but letters, digits, '_' and '@' when read: a
  // name that would change on the way is refused rather than changed.
  bool CheckName(int column, std::string& msg) const {
    const std::string& name = table_.header[static_cast<size_t>(column)];
    const std::string where = " (column " + std::to_string(column + 1) + ")";
    if (name.empty()) {
      msg = "column " + std::to_string(column + 1) + " of " + options_.csv_path +
            " has no name; explanatory variables need one";
      return false;
    }
    if (name.size() > kMaxVariableName) {
      msg = "variable name " + Quoted(name) + where + " has " + std::to_string(name.size()) +
            " characters; at most " + std::to_string(kMaxVariableName) +
            " fit the element names of the results";
      return false;
    }
    for (const char c : name) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '@';
      if (!ok) {
        msg = "variable name " + Quoted(name) + where +
              " may hold only letters, digits, \"_\" and \"@\", as element names of the "
              "results do";
        return false;
      }
    }
    return true;
  }

  std::string Where(const CsvRecord& row, int column) const {
    return options_.csv_path + ", line " + std::to_string(row.line) + ", column " +
           Quoted(table_.header[static_cast<size_t>(column)]) + ": ";
  }

  bool RealValues(int column, std::vector<float>& values, std::string& msg) const {
    values.clear();
    values.reserve(table_.rows.size());
    for (const auto& row : table_.rows) {
      const std::string& field = row.fields[static_cast<size_t>(column)];
      if (TrimBlanks(field).empty()) {
        msg = Where(row, column) + "missing value";
        return false;
      }
      const auto number = ParseNumber(field);
      if (!number) {
        msg = Where(row, column) + Quoted(field) + " is not a number";
        return false;
      }
      const auto single = static_cast<float>(*number);
      if (!std::isfinite(single)) {
        msg = Where(row, column) + Quoted(field) + " is beyond the range of single precision";
        return false;
      }
      values.push_back(single);
    }
    return true;
  }

  bool CategoricalValues(int column, InputVariable& variable, std::string& msg) const {
    std::vector<std::string_view> texts;
    std::vector<std::optional<double>> numbers;
    texts.reserve(table_.rows.size());
    numbers.reserve(table_.rows.size());
    bool all_numbers = true;
    bool all_codes = true;
    double largest = 0;
    for (const auto& row : table_.rows) {
      const std::string_view text = TrimBlanks(row.fields[static_cast<size_t>(column)]);
      if (text.empty()) {
        msg = Where(row, column) + "missing value";
        return false;
      }
      if (text.size() > kMaxLevelText) {
        msg = Where(row, column) + "the value has " + std::to_string(text.size()) +
              " characters; a level table keeps at most " + std::to_string(kMaxLevelText);
        return false;
      }
      const auto number = ParseNumber(text);
      all_numbers = all_numbers && number.has_value();
      all_codes = all_codes && number && *number >= 1 &&
                  *number <= static_cast<double>(kMaxExactSingleInt) &&
                  std::floor(*number) == *number;
      if (number) largest = std::max(largest, *number);
      texts.push_back(text);
      numbers.push_back(number);
    }
    variable.values.reserve(texts.size());
    if (all_codes) {
      variable.levels = static_cast<int32_t>(largest);
      for (const auto& number : numbers) variable.values.push_back(static_cast<float>(*number));
    } else if (all_numbers) {
      // Numbers that are not codes 1..k: levels in numeric order, each shown
      // with the text of its first occurrence.
      std::vector<double> distinct;
      for (const auto& number : numbers) distinct.push_back(*number);
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      variable.level_texts.assign(distinct.size(), std::string());
      for (size_t i = 0; i < numbers.size(); ++i) {
        const auto at = std::lower_bound(distinct.begin(), distinct.end(), *numbers[i]);
        const auto level = static_cast<size_t>(at - distinct.begin());
        if (variable.level_texts[level].empty()) variable.level_texts[level] = texts[i];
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
    }
    if (!all_codes) variable.levels = static_cast<int32_t>(variable.level_texts.size());
    if (variable.levels < 2) {
      msg = "categorical column " + Quoted(variable.name) +
            " has only one level; at least 2 are needed";
      return false;
    }
    return true;
  }

  // The names the results give the design columns: a real variable's own
  // name, and for each level 2..k of a categorical one its dummy name (the
  // name cut so that the level's digits fit in 12 characters).
  static bool CheckColumnNames(const std::vector<InputVariable>& variables, std::string& msg) {
    struct Origin {
      size_t variable;
      int32_t level;  // 0 for a real variable
      std::string column_name;
    };
    std::unordered_map<std::string, Origin> seen;
    const auto describe = [&](const Origin& o) {
      std::string text = "variable " + Quoted(variables[o.variable].name);
      if (o.level > 0) text += " (level " + std::to_string(o.level) + ")";
      return text;
    };
    for (size_t j = 0; j < variables.size(); ++j) {
      const auto& v = variables[j];
      const int32_t first = v.categorical ? 2 : 0;
      const int32_t last = v.categorical ? v.levels : 0;
      for (int32_t level = first; level <= last; ++level) {
        Origin origin{j, level, v.name};
        if (v.categorical) {
          const std::string digits = std::to_string(level);
          origin.column_name = v.name.substr(0, kMaxVariableName - digits.size()) + digits;
        }
        const auto [it, added] = seen.try_emplace(AsciiLower(origin.column_name), origin);
        if (added) continue;
        msg = describe(it->second) + " and " + describe(origin) +
              " would share the result column name " + Quoted(it->second.column_name);
        if (it->second.column_name != origin.column_name) {
          msg += " (names are compared without regard to case)";
        }
        return false;
      }
    }
    return true;
  }

  static bool CheckLevelHeaders(const std::vector<InputVariable>& variables, std::string& msg) {
    for (size_t j = kMaxLevelHeaderIndex; j < variables.size(); ++j) {
      if (!variables[j].level_texts.empty()) {
        msg = "categorical column " + Quoted(variables[j].name) + " is explanatory variable " +
              std::to_string(j + 1) + "; level tables can be named for the first " +
              std::to_string(kMaxLevelHeaderIndex) + " only (L001 to L999)";
        return false;
      }
    }
    return true;
  }

  const CsvTable& table_;
  const RegressionInputOptions& options_;
};

// ---------------------------------------------------------------------------
// Building the headers.

bool MakeList(const std::vector<std::string>& texts, PStrVec& list, std::string& msg) {
  if (!AllocPStrVec(list, static_cast<int32_t>(texts.size()), msg)) return false;
  for (size_t i = 0; i < texts.size(); ++i) (*list)[i + 1] = texts[i];
  return true;
}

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
  for (size_t k = 0; k < sizes.size(); ++k) dims[static_cast<int>(7 - k)] = sizes[k];
  PHeadRec head;
  if (!CreateUnLabelledRE(head, name, long_name, static_cast<int32_t>(sizes.size()), dims, true,
                          msg)) {
    return false;
  }
  const auto target = head->HeadMat.Values();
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
  return line;
}

}  // namespace

bool PrepareRegressionInput(const CsvTable& table, const RegressionInputOptions& options,
                            RegressionInput& input, std::string& msg) {
  msg.clear();
  return Preparer(table, options).Run(input, msg);
}

std::string LevelHeaderName(int32_t j) {
  char name[16];
  std::snprintf(name, sizeof name, "L%03d", static_cast<int>(j));
  return name;
}

bool BuildRegressionInputHar(const RegressionInput& input, const RegressionInputOptions& options,
                             PHarData& data, std::string& msg) {
  msg.clear();
  if (!NewHarData(data, msg)) return false;
  const auto nobs = static_cast<int32_t>(input.y.size());
  const auto nvar = static_cast<int32_t>(input.variables.size());

  std::vector<std::string> names;
  std::vector<float> kinds;
  std::vector<float> rhs;
  rhs.reserve(static_cast<size_t>(nobs) * static_cast<size_t>(nvar));
  int32_t width = 1;
  for (const auto& v : input.variables) {
    names.push_back(v.name);
    kinds.push_back(static_cast<float>(v.categorical ? v.levels : 0));
    rhs.insert(rhs.end(), v.values.begin(), v.values.end());
    width = std::max(width, static_cast<int32_t>(v.name.size()));
  }
  width = std::max(width, static_cast<int32_t>(kMaxVariableName));

  // Observations are labelled Obs1, Obs2, ... as the results label them, as
  // long as the list stays within the format's limit for one string list
  // (MaxHarBuf bytes), which other programs reading the file may hold to;
  // beyond that the dimension keeps its set name only.
  std::vector<std::string> obs_names;
  const bool label_obs =
      int64_t{nobs} * static_cast<int64_t>(kMaxSetName) <= har_format::kMaxHarBuf;
  if (label_obs) {
    obs_names.reserve(static_cast<size_t>(nobs));
    for (int32_t i = 1; i <= nobs; ++i) obs_names.push_back("Obs" + std::to_string(i));
  }
  const DimLabel obs_label{kObsSet, label_obs ? &obs_names : nullptr};
  const DimLabel var_label{kVarSet, &names};
  const std::vector<std::string> ctrl_names = {"NObs", "NRHSVar", "ConstFlag"};
  const std::vector<float> ctrl = {static_cast<float>(nobs), static_cast<float>(nvar),
                                   input.constant ? 1.0f : 0.0f};

  if (!AddReal(*data, "CTRL", "Observations, explanatory variables, constant term (1 yes, 0 no)",
               "Control", {3}, {{"Control", &ctrl_names}}, ctrl, msg) ||
      !AddReal(*data, "VSIZ",
               "Kind of each explanatory variable: 0 real, k categorical (levels 1..k)", "VarKind",
               {nvar}, {var_label}, kinds, msg) ||
      !AddReal(*data, "RHS", "Explanatory variables by observation", "RHS", {nobs, nvar},
               {obs_label, var_label}, rhs, msg) ||
      !Add1C(*data, "RVAR", "Names of the explanatory variables", names, width, msg) ||
      !AddReal(*data, "LHS", "Explained variable " + input.y_name, "LHS", {nobs}, {obs_label},
               input.y, msg)) {
    return false;
  }
  for (size_t j = 0; j < input.variables.size(); ++j) {
    const auto& v = input.variables[j];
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
  CsvTable table;
  if (!ReadCsvFile(options.csv_path, table, msg)) return ReportError(err, msg);
  RegressionInput input;
  if (!PrepareRegressionInput(table, options, input, msg)) return ReportError(err, msg);
  PHarData data;
  if (!BuildRegressionInputHar(input, options, data, msg) ||
      !WriteHarFile(options.output_path, "har", TimeOfDayText(), msg, data.get())) {
    return ReportError(err, msg);
  }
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
  return out ? kExitOk : kExitError;
}

}  // namespace olsfit::hartool
