// `har coefficients` on results that Olsfit itself wrote: the bundled
// example against Olsfit's text report and independently computed
// intervals, and small fits built in code for the names of terms, a model
// without constant, a level that never occurs, an exact fit and a fit with
// no degrees of freedom left; files that are not results are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/har_builder.h"
#include "testing/record_builder.h"
#include "tools/har/csv.h"
#include "tools/tool_run.h"

namespace olsfit::test {
namespace {

// Student t quantiles from tests/data/student-t/quantiles.py (80-digit
// decimal arithmetic): 393 degrees of freedom, probabilities 0.975 and 0.95.
constexpr double kQuantile393At975 = 1.966018614909050207712826;
// A two-sided interval at level L uses the quantile at (1 + L) / 2: level 0.9 needs 0.95, and
// level 0.95 needs 0.975.
constexpr double kQuantile393At95 = 1.648740113636835715594146;

// ---------------------------------------------------------------------------
// Reading the outputs back.

struct CsvRowView {
  // Keyed by column heading. at() throws on an absent key, so a misspelt column or a short record
  // ends the test with an error instead of reading as empty text.
  std::map<std::string, std::string> fields;
  const std::string& operator[](const std::string& key) const { return fields.at(key); }
  // strtod gives 0 for an empty field, so tests of undefined figures compare the field's text and
  // not this number.
  double Number(const std::string& key) const {
    return std::strtod(fields.at(key).c_str(), nullptr);
  }
};

// Checks the heading as well, so each test that reads its CSV through here also pins the names and
// order of the columns. The checks are EXPECT, not ASSERT, because ASSERT cannot be used in a
// function that returns a value.
std::vector<CsvRowView> ParseCoefficientsCsv(const std::string& text) {
  hartool::CsvTable table;
  std::string msg;
  EXPECT_TRUE(hartool::ParseCsv(text, "coefficients", table, msg)) << msg;
  EXPECT_EQ(table.header, (std::vector<std::string>{"term", "estimate", "std_error", "t_value",
                                                    "p_value", "conf_low", "conf_high", "status"}));
  std::vector<CsvRowView> rows;
  for (const auto& record : table.rows) {
    CsvRowView row;
    // Stops at the shorter of heading and record; a field the record lacks stays out of the map.
    for (size_t i = 0; i < table.header.size() && i < record.fields.size(); ++i) {
      row.fields[table.header[i]] = record.fields[i];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> Terms(const std::vector<CsvRowView>& rows) {
  std::vector<std::string> terms;
  for (const auto& row : rows) terms.push_back(row["term"]);
  return terms;
}

// A small JSON reader, enough to take the command's output apart.
struct Json {
  // Starts as kNull, so a fresh Json already stands for null. Read relies on this and sets no kind
  // for that literal.
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Searches in order, so the first of two equal names wins. An absent name records a failure and
  // yields a shared null value, which lets chained lookups such as json["fit"]["n"] go on without
  // a dangling reference.
  const Json& operator[](const std::string& key) const {
    for (const auto& [name, value] : members) {
      if (name == key) return value;
    }
    ADD_FAILURE() << "no member " << key;
    static const Json missing;
    return missing;
  }
  bool IsNull() const { return kind == Kind::kNull; }
  // Names in the order of the text, which lets a test check the order of members too.
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.first);
    return keys;
  }
};

// Recursive descent over text_, with at_ as the next unread character. The reading methods return
// false on malformed input and may leave the value partly filled. The view does not own the text,
// so the string behind it must outlive the reader.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Accepts one value followed by nothing but blanks, so leftover output after the closing brace
  // counts as an error.
  bool ReadDocument(Json& value) {
    if (!Read(value)) return false;
    SkipBlanks();
    return at_ == text_.size();
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Moves at_ on a match and leaves it alone otherwise, so Read can try one word after another.
  // Near the end substr returns a shorter piece, which then fails to match.
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Expects at_ on the opening quote and leaves it just past the closing one. Characters are
  // appended to out, so the caller passes an empty string.
  bool ReadString(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\') {
        ++at_;
        // A backslash as the last character has nothing to escape, and reading on would leave the
        // text.
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        // \n and \t become the control characters; otherwise the character after the backslash is
        // taken as it stands, so \" gives a quote and does not end the string.
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        out += text_[at_];
      }
      ++at_;
    }
    // The loop ended at the end of the text and not at a quote: the string is unterminated.
    if (at_ >= text_.size()) return false;
    ++at_;
    return true;
  }
  // Picks the form by the first nonblank character and calls itself for members and items. It
  // needs a fresh value, since children are appended to what is there and null leaves the kind
  // untouched.
  bool Read(Json& value) {
    SkipBlanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      value.kind = Json::Kind::kObject;
      ++at_;
      SkipBlanks();
      // The empty object has to be caught here, because the loop below demands a member on each
      // pass. For the same reason {"a":1,} is refused: after the comma ReadString meets the brace.
      if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
      for (;;) {
        SkipBlanks();
        std::string key;
        if (!ReadString(key)) return false;
        SkipBlanks();
        if (!Literal(":")) return false;
        Json member;
        if (!Read(member)) return false;
        value.members.emplace_back(std::move(key), std::move(member));
        SkipBlanks();
        if (Literal("}")) return true;
        if (!Literal(",")) return false;
      }
    }
    if (c == '[') {
      value.kind = Json::Kind::kArray;
      ++at_;
      SkipBlanks();
      // As with objects, the empty array is handled before the loop, and [1,] fails because the
      // bracket after the comma starts no value.
      if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
      for (;;) {
        Json item;
        if (!Read(item)) return false;
        value.items.push_back(std::move(item));
        SkipBlanks();
        if (Literal("]")) return true;
        if (!Literal(",")) return false;
      }
    }
    if (c == '"') {
      value.kind = Json::Kind::kString;
      return ReadString(value.text);
    }
    if (Literal("null")) return true;
    // Records just the kind; true and false are not told apart.
    if (Literal("true") || Literal("false")) {
      value.kind = Json::Kind::kBool;
      return true;
    }
    // strtod takes no length and stops at the first character that cannot belong to a number. At
    // the end of the text that is the terminating NUL, so the view must come from a NUL-terminated
    // string, as it does in ParseJson.
    const char* begin = text_.data() + at_;
    char* end = nullptr;
    value.kind = Json::Kind::kNumber;
    value.number = std::strtod(begin, &end);
    // Nothing was consumed, so the character starts no JSON value at all.
    if (end == begin) return false;
    at_ += static_cast<size_t>(end - begin);
    return true;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// On malformed text the failure prints the whole text, and the part read so far is returned;
// lookups in it then add their own failures.
Json ParseJson(const std::string& text) {
  Json value;
  EXPECT_TRUE(JsonReader(text).ReadDocument(value)) << "not JSON:\n" << text;
  return value;
}

// One line of the parameter table of Olsfit's text report.
struct ReportRow {
  std::string label;
  double estimate = 0.0;
  // Set together or not at all, as ReportParameters fills them from one extraction.
  std::optional<double> std_error, t_value, prob;
};

// Skips to the line that begins with "Parameter", drops the rule below it and reads rows up to the
// next line of dashes. Without such a heading the result is empty, which callers notice when they
// compare its size with the CSV rows.
std::vector<ReportRow> ReportParameters(const std::string& report) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line) && line.rfind("Parameter", 0) != 0) {
  }
  std::getline(in, line);  // the rule under the heading
  std::vector<ReportRow> rows;
  while (std::getline(in, line) && line.rfind("---", 0) != 0) {
    std::istringstream fields(line);
    ReportRow row;
    fields >> row.label >> row.estimate;
    double se = 0.0;
    double t = 0.0;
    double prob = 0.0;
    // Extraction fails as a whole if one of the three is blank or a word, and the optionals then
    // stay empty.
    if (fields >> se >> t >> prob) {
      row.std_error = se;
      row.t_value = t;
      row.prob = prob;
    }
    rows.push_back(row);
  }
  return rows;
}

// |value - printed| within half a unit of the printed last digit, widened by
// the rounding of the value to single precision in the file.
::testing::AssertionResult MatchesPrinted(double value, double printed, int decimals) {
  // With 8 decimals the half unit is 5e-9. For a printed 20000 the single-precision term adds
  // 20000 / 2^24, about 0.0012, and outweighs it. The factor 1 + 1e-9 keeps a value exactly on the
  // half from failing through rounding in this very sum.
  const double allowed =
      0.5 * std::pow(10.0, -decimals) * (1.0 + 1e-9) + std::fabs(printed) * 0x1.0p-24;
  if (std::fabs(value - printed) <= allowed) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << value << " against the printed " << printed << " (" << decimals << " decimals)";
}

// ---------------------------------------------------------------------------
// Fits built in code.

struct FitJob {
  // names, vsiz and columns run in parallel, one entry per variable, and each column needs as many
  // values as y: Fit takes the dimensions of RHS from names and y alone.
  std::vector<std::string> names;
  std::vector<float> vsiz;                  // 0 real, k categorical
  std::vector<std::vector<float>> columns;  // one per variable, one value per observation
  std::vector<float> y;
  // Goes into the third value of CTRL as 1 or 0.
  bool constant = true;
  // More "1C" headers of the input (level tables, original names); they reach
  // the results unchanged.
  std::vector<std::pair<std::string, std::vector<std::string>>> string_headers;
};

#if defined(HAR_BINARY) && defined(OLSFIT_BINARY)

// Writes input.har into dir and fits it into output.har.
void Fit(const ScratchDir& dir, const FitJob& job) {
  const auto nobs = static_cast<int32_t>(job.y.size());
  const auto nvar = static_cast<int32_t>(job.names.size());
  std::vector<float> rhs;
  // Lays the columns end to end, all observations of the first variable and then those of the
  // second, to fill the nobs x nvar array with its first index running fastest.
  for (const auto& column : job.columns) rhs.insert(rhs.end(), column.begin(), column.end());
  HarFile file;
  file.AddRL("CTRL", {3},
             {static_cast<float>(nobs), static_cast<float>(nvar), job.constant ? 1.0f : 0.0f});
  file.AddRL("VSIZ", {nvar}, job.vsiz);
  file.AddRL("RHS", {nobs, nvar}, rhs);
  file.Add1C("RVAR", job.names, 12);
  file.AddRL("LHS", {nobs}, job.y);
  for (const auto& [name, strings] : job.string_headers) file.Add1C(name, strings, 20);
  dir.Write("input.har", file.Build(Layout::kFujitsu));
  // Runs inside dir, so the report Olsfit.out lands there too, next to output.har, where tests
  // read it.
  const ToolRun run = RunCommand(dir.path(), ShellQuote(OLSFIT_BINARY) + " input.har output.har");
  // ASSERT leaves this function but not the calling test, which goes on to its own check of the
  // har run.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
}

// y = 1 + 2 x + level effect + a deterministic wobble, so the fit is not exact.
FitJob CategoricalJob() {
  FitJob job;
  job.names = {"x", "grp"};
  job.vsiz = {0.0f, 3.0f};
  std::vector<float> x;
  std::vector<float> g;
  for (int i = 0; i < 12; ++i) {
    x.push_back(static_cast<float>(i));
    g.push_back(static_cast<float>(i % 3 + 1));
    // Takes values from -0.5 to 0.5 in steps of 0.25. For i = 4: 28 % 5 = 3 gives 0.25, the level
    // is 4 % 3 + 1 = 2, and y = 1 + 8 + 3 + 0.25 = 12.25.
    const float wobble = (i * 7 % 5) * 0.25f - 0.5f;
    job.y.push_back(1.0f + 2.0f * static_cast<float>(i) + 3.0f * static_cast<float>(i % 3) +
                    wobble);
  }
  job.columns = {x, g};
  return job;
}

// ---------------------------------------------------------------------------
// The bundled example.

class HouseholdExample : public ::testing::Test {
 protected:
  // Converts the CSV to X.har and fits it into OUT.har once for the whole suite. The tests share
  // these files, so they must treat them as read-only; the one that writes output uses a file name
  // of its own.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ScratchDir>();  // shared by the suite's tests
    const std::string csv = std::string(PROJECT_TEST_DATA_DIR) + "/../../examples/household.csv";
    ToolRun run =
        RunCommand(dir_->path(), ShellQuote(HAR_BINARY) + " regression-input " + ShellQuote(csv) +
                                     " -o X.har --y spending --categorical region "
                                     "--categorical urban");
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunCommand(dir_->path(), ShellQuote(OLSFIT_BINARY) + " X.har OUT.har");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  // Releases the directory when the suite ends instead of leaving it to static destruction at
  // program exit.
  static void TearDownTestSuite() { dir_.reset(); }
  static std::string File(const std::string& name) { return dir_->File(name); }

  static std::unique_ptr<ScratchDir> dir_;
};
std::unique_ptr<ScratchDir> HouseholdExample::dir_;

TEST_F(HouseholdExample, EstimatesAndTestsMatchTheTextReport) {
  const ToolRun run = RunTool({"coefficients", File("OUT.har"), "--csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCoefficientsCsv(run.out);
  EXPECT_EQ(Terms(rows), (std::vector<std::string>{"(Intercept)", "income", "hhsize", "region = 2",
                                                   "region = 3", "region = 4", "urban = 2"}));
  // The report calls its terms b0, b1 and so on, not by name, so rows are paired by position and
  // the sizes must agree first.
  const auto report = ReportParameters(ReadText(File("Olsfit.out")));
  ASSERT_EQ(report.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]["term"]);
    EXPECT_EQ(report[i].label, "b" + std::to_string(i));
    EXPECT_EQ(rows[i]["status"], "estimated");
    // The last argument is the number of decimals the report prints for that column, which sets
    // the tolerance: 8 for estimates and standard errors, 2 for t, 4 for p.
    EXPECT_TRUE(MatchesPrinted(rows[i].Number("estimate"), report[i].estimate, 8));
    // Guards all three dereferences below, since the optionals of a row are set together.
    ASSERT_TRUE(report[i].std_error.has_value());
    EXPECT_TRUE(MatchesPrinted(rows[i].Number("std_error"), *report[i].std_error, 8));
    EXPECT_TRUE(MatchesPrinted(rows[i].Number("t_value"), *report[i].t_value, 2));
    EXPECT_TRUE(MatchesPrinted(rows[i].Number("p_value"), *report[i].prob, 4));
  }
}

TEST_F(HouseholdExample, IntervalsAreTheReferenceQuantileTimesTheStandardError) {
  struct Case {
    std::vector<std::string> level_args;
    double quantile;
  };
  // The first case passes no --level and so also pins the default of 95%.
  for (const Case& c : {Case{{}, kQuantile393At975}, Case{{"--level", "0.9"}, kQuantile393At95}}) {
    std::vector<std::string> args = {"coefficients", File("OUT.har"), "--csv"};
    args.insert(args.end(), c.level_args.begin(), c.level_args.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& row : ParseCoefficientsCsv(run.out)) {
      SCOPED_TRACE(row["term"]);
      // The estimate and standard error as the file holds them (their text
      // reads back to the exact single), the bounds in double precision.
      const double estimate = std::strtof(row["estimate"].c_str(), nullptr);
      const double half_width = c.quantile * std::strtof(row["std_error"].c_str(), nullptr);
      // 4e-16 is a little under two double epsilons, room for a few roundings. When the estimate's
      // size and the half width add up to 1000, the bounds may be off by 4e-13.
      const double scale = (std::fabs(estimate) + half_width) * 4e-16;
      EXPECT_NEAR(row.Number("conf_low"), estimate - half_width, scale);
      EXPECT_NEAR(row.Number("conf_high"), estimate + half_width, scale);
    }
  }
}

TEST_F(HouseholdExample, JsonCarriesTheSameTableAndTheFit) {
  const ToolRun csv = RunTool({"coefficients", File("OUT.har"), "--csv"});
  const ToolRun run = RunTool({"coefficients", File("OUT.har"), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json json = ParseJson(run.out);
  EXPECT_EQ(json["level"].number, 0.95);
  const auto rows = ParseCoefficientsCsv(csv.out);
  const Json& coefficients = json["coefficients"];
  ASSERT_EQ(coefficients.items.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Json& item = coefficients.items[i];
    EXPECT_EQ(item.Keys(),
              (std::vector<std::string>{"term", "estimate", "std_error", "t_value", "p_value",
                                        "conf_low", "conf_high", "status"}));
    EXPECT_EQ(item["term"].text, rows[i]["term"]);
    for (const char* key :
         {"estimate", "std_error", "t_value", "p_value", "conf_low", "conf_high"}) {
      // Compared exactly: the two formats must give text that reads back to the same double, not
      // merely to a close one.
      EXPECT_EQ(item[key].number, rows[i].Number(key)) << key;
    }
  }
  const Json& fit = json["fit"];
  // The six slopes are income, hhsize, three region levels and one urban level. With the intercept
  // that makes 7 parameters, and 400 - 7 = 393.
  EXPECT_EQ(fit["n"].number, 400);
  EXPECT_EQ(fit["f_df1"].number, 6);
  EXPECT_EQ(fit["f_df2"].number, 393);
  const std::string report = ReadText(File("Olsfit.out"));
  // The report prints s, r2, r2a and F: "= 1627.60460274" and so on.
  const auto printed = [&](const std::string& tag) {
    const size_t at = report.find(tag);
    EXPECT_NE(at, std::string::npos) << tag;
    // Reads the number right behind the tag; strtod skips the blanks between them. The tags must
    // repeat the report's own spacing before the equals sign.
    return std::strtod(report.c_str() + at + tag.size(), nullptr);
  };
  EXPECT_TRUE(MatchesPrinted(fit["residual_se"].number, printed("s   ="), 4));
  EXPECT_TRUE(MatchesPrinted(fit["r_squared"].number, printed("r2  ="), 8));
  EXPECT_TRUE(MatchesPrinted(fit["adj_r_squared"].number, printed("r2a ="), 8));
  EXPECT_TRUE(MatchesPrinted(fit["f"].number, printed("F   ="), 4));
  // The tolerance is relative, about 2e-15 here, so the critical value must agree with the
  // reference nearly to the last bit of a double.
  EXPECT_NEAR(fit["critical_value"].number, kQuantile393At975, 1e-15 * kQuantile393At975);
}

TEST_F(HouseholdExample, TextTableIsAlignedAndClosedByTheFitLine) {
  const ToolRun run = RunTool({"coefficients", File("OUT.har")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream in(run.out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The checks below index fixed lines: the title at 0, the heading at 2, the seven terms at 3 to
  // 9 and the fit line at 11. Hence at least 12 lines, or the indexing would leave the vector.
  ASSERT_GE(lines.size(), 12u) << run.out;
  EXPECT_NE(lines[0].find("95% confidence intervals from Student's t with 393 df"),
            std::string::npos);
  EXPECT_EQ(lines[2].rfind("Term", 0), 0u);
  // A 95% interval leaves 5% outside, half on each side, so the bounds are headed 2.5 % and 97.5
  // %.
  EXPECT_NE(lines[2].find("2.5 %"), std::string::npos);
  EXPECT_NE(lines[2].find("97.5 %"), std::string::npos);
  // Every row of the table as wide as its heading (columns right-aligned).
  for (size_t i = 3; i <= 9; ++i) EXPECT_EQ(lines[i].size(), lines[2].size()) << lines[i];
  EXPECT_EQ(lines[3].rfind("(Intercept)", 0), 0u);
  EXPECT_EQ(lines[9].rfind("urban = 2", 0), 0u);
  EXPECT_EQ(lines[11].rfind("n = 400, residual SE 1627.6 on 393 df, R-squared 0.951047", 0), 0u)
      << lines[11];
  EXPECT_NE(lines[11].find("F 1272.52 on 6 and 393 df"), std::string::npos);
}

TEST_F(HouseholdExample, OutputFileTakesTheTextAndARefusalLeavesItAlone) {
  const std::string target = File("table.csv");
  ToolRun run = RunTool({"coefficients", File("OUT.har"), "--csv", "-o", target});
  ASSERT_EQ(run.status, 0) << run.err;
  // With -o the table goes to the file and standard output stays empty.
  EXPECT_EQ(run.out, "");
  const std::string written = ReadText(target);
  EXPECT_EQ(written.rfind("term,estimate,", 0), 0u);
  // The input file is no results file: nothing is written.
  run = RunTool({"coefficients", File("X.har"), "--csv", "-o", target});
  // Status 1 and not 2: the command line is well formed and the file's content is what gets
  // refused.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "har: " + File("X.har") + " is not an Olsfit results file: header BETA is missing\n");
  // Equality with the text saved earlier shows that the refused run neither emptied nor replaced
  // the existing file.
  EXPECT_EQ(ReadText(target), written);
}

// ---------------------------------------------------------------------------
// Names of the terms.

TEST(CoefficientsNames, LevelTextsAndOriginalNamesWhereTheFileHoldsThem) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> headers;
    std::vector<std::string> terms;
  };
  // grp is the second variable, so its level table is L002. Level 1 is the reference and gets no
  // row, which is why the names start with "mid" and not "low". The comma in "group, coded" also
  // makes the CSV quote that field.
  const std::vector<Case> cases = {
      {"codes only", {}, {"(Intercept)", "x", "grp = 2", "grp = 3"}},
      {"level table",
       {{"L002", {"low", "mid", "high"}}},
       {"(Intercept)", "x", "grp = mid", "grp = high"}},
      {"original names and level table",
       {{"L002", {"low", "mid", "high"}}, {"ONAM", {"Sepal.Width", "group, coded"}}},
       {"(Intercept)", "Sepal.Width", "group, coded = mid", "group, coded = high"}},
      // A level table of another variable changes nothing here.
      {"table of variable 1",
       {{"L001", {"a", "b", "c"}}},
       {"(Intercept)", "x", "grp = 2", "grp = 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    // Starts from the same data each time, so the cases differ in nothing but their string
    // headers.
    FitJob job = CategoricalJob();
    job.string_headers = c.headers;
    Fit(dir, job);
    const ToolRun run = RunTool({"coefficients", dir.File("output.har"), "--csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ParseCoefficientsCsv(run.out);
    EXPECT_EQ(Terms(rows), c.terms);
    for (const auto& row : rows) EXPECT_EQ(row["status"], "estimated") << row["term"];
  }
}

TEST(CoefficientsModels, WithoutConstantTheTableStartsWithTheFirstVariable) {
  ScratchDir dir;
  FitJob job = CategoricalJob();
  job.constant = false;
  Fit(dir, job);
  const ToolRun run = RunTool({"coefficients", dir.File("output.har"), "--csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCoefficientsCsv(run.out);
  // Dropping the constant does not bring back the reference level: grp = 1 still has no row.
  EXPECT_EQ(Terms(rows), (std::vector<std::string>{"x", "grp = 2", "grp = 3"}));
  const auto report = ReportParameters(ReadText(dir.File("Olsfit.out")));
  ASSERT_EQ(report.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // The label b0 belongs to the constant, so without one the first row is b1.
    EXPECT_EQ(report[i].label, "b" + std::to_string(i + 1));
    EXPECT_TRUE(MatchesPrinted(rows[i].Number("estimate"), report[i].estimate, 8));
    EXPECT_TRUE(MatchesPrinted(rows[i].Number("p_value"), *report[i].prob, 4));
  }
}

TEST(CoefficientsModels, ALevelThatNeverOccursIsNotEstimated) {
  ScratchDir dir;
  FitJob job = CategoricalJob();
  // Three levels declared, only 1 and 2 used.
  for (float& code : job.columns[1]) code = code == 3.0f ? 1.0f : code;
  Fit(dir, job);
  ToolRun run = RunTool({"coefficients", dir.File("output.har"), "--csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCoefficientsCsv(run.out);
  // Must be an ASSERT, as rows[3] is read below.
  ASSERT_EQ(Terms(rows), (std::vector<std::string>{"(Intercept)", "x", "grp = 2", "grp = 3"}));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i]["status"], "estimated") << rows[i]["term"];
  const CsvRowView& unused = rows[3];
  EXPECT_EQ(unused["status"], "not_estimated");
  // The estimate is still written, and its value is left open here; the figures that need a
  // standard error are the empty ones.
  EXPECT_FALSE(unused["estimate"].empty());
  for (const char* key : {"std_error", "t_value", "p_value", "conf_low", "conf_high"}) {
    EXPECT_EQ(unused[key], "") << key;
  }

  run = RunTool({"coefficients", dir.File("output.har"), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Json json = ParseJson(run.out);
  // at() throws if the list is too short. The reference stays valid because json lives to the end
  // of the test.
  const Json& item = json["coefficients"].items.at(3);
  EXPECT_EQ(item["status"].text, "not_estimated");
  EXPECT_EQ(item["estimate"].kind, Json::Kind::kNumber);
  for (const char* key : {"std_error", "t_value", "p_value", "conf_low", "conf_high"}) {
    EXPECT_TRUE(item[key].IsNull()) << key;
  }

  run = RunTool({"coefficients", dir.File("output.har")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("grp = 3"), std::string::npos);
  EXPECT_NE(run.out.find("not estimated"), std::string::npos);
  // The leading newline asks for a note on a line of its own, which the marker inside the table
  // row cannot satisfy.
  EXPECT_NE(run.out.find("\nnot estimated: the data hold no information"), std::string::npos);
}

// Fits whose tests are undefined: every figure but the estimate (and, for an
// exact fit, the standard error 0) is empty, null or marked in the text.
TEST(CoefficientsModels, ExactFitAndNoDegreesOfFreedomLeaveTheTestsUndefined) {
  struct Case {
    const char* what;
    FitJob job;
    const char* status;
    const char* std_error;  // the CSV's std_error field
    const char* note;       // in the text
  };
  FitJob exact;
  exact.names = {"x"};
  exact.vsiz = {0.0f};
  exact.columns = {{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}};
  exact.y = {3.0f, 5.0f, 7.0f, 9.0f, 11.0f};  // 1 + 2x
  // Intercept, x and z make three parameters for three observations, so 3 - 3 = 0 degrees of
  // freedom remain.
  FitJob saturated;
  saturated.names = {"x", "z"};
  saturated.vsiz = {0.0f, 0.0f};
  saturated.columns = {{1.0f, 2.0f, 4.0f}, {3.0f, -1.0f, 2.0f}};
  saturated.y = {0.5f, 4.0f, -2.0f};
  // An exact fit has a residual variance of 0 and so a standard error of 0, shown as "0". With no
  // degrees of freedom the variance itself cannot be estimated, so that field is empty.
  const std::vector<Case> cases = {
      {"exact fit", exact, "exact_fit", "0", "The fit is exact (residual variance 0)"},
      {"as many parameters as observations", saturated, "no_residual_df", "",
       "No residual degrees of freedom (3 observations, 3 parameters)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Fit(dir, c.job);
    ToolRun run = RunTool({"coefficients", dir.File("output.har"), "--csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ParseCoefficientsCsv(run.out);
    // One row per variable, since both jobs hold real variables alone, plus the intercept.
    ASSERT_EQ(rows.size(), c.job.names.size() + 1);
    for (const auto& row : rows) {
      EXPECT_EQ(row["status"], c.status) << row["term"];
      EXPECT_EQ(row["std_error"], c.std_error) << row["term"];
      for (const char* key : {"t_value", "p_value", "conf_low", "conf_high"}) {
        EXPECT_EQ(row[key], "") << row["term"] << " " << key;
      }
    }

    run = RunTool({"coefficients", dir.File("output.har"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = ParseJson(run.out);
    for (const Json& item : json["coefficients"].items) {
      EXPECT_EQ(item["status"].text, c.status);
      for (const char* key : {"t_value", "p_value", "conf_low", "conf_high"}) {
        EXPECT_TRUE(item[key].IsNull()) << key;
      }
    }
    const Json& fit = json["fit"];
    // The fit as a whole reports the same word as the status of its rows.
    EXPECT_EQ(fit["condition"].text, c.status);
    EXPECT_TRUE(fit["f"].IsNull());
    EXPECT_TRUE(fit["f_p_value"].IsNull());
    EXPECT_TRUE(fit["critical_value"].IsNull());

    run = RunTool({"coefficients", dir.File("output.har")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("F undefined"), std::string::npos) << run.out;
  }
}

#endif  // HAR_BINARY && OLSFIT_BINARY

// ---------------------------------------------------------------------------
// Files that are not Olsfit results.

// The headers of a small results file, built byte by byte; `without` leaves
// one out and `beta_values` sizes BETA.
Bytes ResultsFile(const std::string& without, size_t beta_values = 6) {
  // CTRL follows the order Fit uses: 10 observations, 2 variables, a constant. Both VSIZ entries
  // are 0, so x and z are real and BETA needs 2 x 1 x 3 = 6 values, the default of beta_values.
  HarFile file;
  const auto add_rl = [&](const std::string& name, std::vector<int32_t> dims,
                          std::vector<float> values) {
    if (name != without) file.AddRL(name, dims, values);
  };
  add_rl("CTRL", {3}, {10.0f, 2.0f, 1.0f});
  add_rl("VSIZ", {2}, {0.0f, 0.0f});
  // Holds strings, so it cannot go through add_rl and repeats the test for the omitted name.
  if (without != "RVAR") file.Add1C("RVAR", {"x", "z"}, 12);
  // All ones: the tests that use this file look at names and messages, not at estimates.
  add_rl("BETA", {static_cast<int32_t>(beta_values)}, std::vector<float>(beta_values, 1.0f));
  add_rl("CNST", {3}, {1.0f, 0.5f, 2.0f});
  add_rl("SMRY", {13},
         {2.0f, 0.5f, 0.4f, 3.0f, 0.1f, 0.0f, 10.0f, 5.0f, 5.0f, 10.0f, 3.0f, 2.0f, 7.0f});
  return file.Build(Layout::kFujitsu);
}

TEST(CoefficientsRefusals, AMissingHeaderIsNamed) {
  // One header is dropped per pass and the rest stay complete, so the message has a single name to
  // give.
  for (const std::string name : {"BETA", "CNST", "SMRY", "CTRL", "VSIZ", "RVAR"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    const std::string path = dir.Write("r.har", ResultsFile(name));
    const ToolRun run = RunTool({"coefficients", path});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "har: " + path + " is not an Olsfit results file: header " + name + " is missing\n");
  }
}

TEST(CoefficientsRefusals, HeadersOfTheWrongSizeAreNamed) {
  ScratchDir dir;
  // Complete, the file makes a table: x and z at level 1 of BETA (2 x 1 x 3).
  ToolRun run = RunTool({"coefficients", dir.Write("good.har", ResultsFile("")), "--csv"});
  // Proves the builder's complete file acceptable, so the refusal further down can be put down to
  // the size of BETA alone.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Terms(ParseCoefficientsCsv(run.out)),
            (std::vector<std::string>{"(Intercept)", "x", "z"}));

  // BETA's own dimension shrinks along with its data, so the header is consistent in itself and
  // disagrees just with CTRL and VSIZ.
  const std::string path = dir.Write("short.har", ResultsFile("", 4));
  run = RunTool({"coefficients", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.err,
      "har: " + path + ": header BETA holds 4 values where CTRL and VSIZ ask for 2 x 1 x 3 = 6\n");
}

TEST(CoefficientsRefusals, LevelOutsideTheOpenUnitIntervalIsAUsageError) {
  // The ends are excluded too. At level 1 the quantile at (1 + 1) / 2 = 1 is infinite, and at
  // level 0 the quantile at 0.5 is 0, which shrinks the interval to the estimate. "high" stands
  // for text that is no number.
  for (const char* level : {"0", "1", "1.5", "-0.2", "high"}) {
    // This test never writes any.har, so the complaint has to come from the level and not from the
    // file.
    const ToolRun run = RunTool({"coefficients", "any.har", "--level", level});
    EXPECT_EQ(run.status, 2) << level;
    EXPECT_NE(run.err.find("strictly between 0 and 1"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace olsfit::test
