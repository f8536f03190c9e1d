// `har plot`: the arithmetic of the pages (axes, normal quantiles, the trend
// line, histograms), the SVG writer's escaping, and whole pages read back as
// XML: panels, points, ticks and labels of a small fit built in code, fits
// without residual variance, the estimates against `har coefficients`,
// names that need escaping, large fits within the size limit, output names,
// refused files, and a real renderer's picture of the bundled example.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/har_builder.h"
#include "testing/record_builder.h"
#include "tools/har/csv.h"
#include "tools/har/plot_command.h"
#include "tools/har/plot_statistics.h"
#include "tools/har/svg_writer.h"
#include "tools/har/text_format.h"
#include "tools/tool_run.h"

#ifdef HAVE_LIBPNG
#include <png.h>
#endif

namespace olsfit::test {
namespace {

using hartool::Axis;

// Any page, however many observations: a megabyte.
constexpr size_t kMostSvgBytes = 1024 * 1024;

// ---------------------------------------------------------------------------
// A small XML reader: enough to take a page apart, strict enough to refuse
// what an XML parser would (unbalanced or mismatched tags, unquoted or
// repeated attributes, a bare & or <, characters XML cannot carry, bytes
// that are not UTF-8).

struct XmlElement {
  std::string name;
  // Kept in document order. A key occurs once at most, because ReadElement refuses repeats.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
  std::string text;  // the character data directly inside, decoded

  // An absent attribute gives nullopt, which differs from one that is present but empty.
  std::optional<std::string> Attribute(std::string_view key) const {
    for (const auto& [attribute, value] : attributes) {
      if (attribute == key) return value;
    }
    return std::nullopt;
  }
  // Blanks are put around both the class list and the wanted name, so that whole names match:
  // "tick" is not found in "x-tick", but "hollow" is found in "estimate hollow".
  bool HasClass(std::string_view wanted) const {
    const std::string classes = " " + Attribute("class").value_or("") + " ";
    return classes.find(" " + std::string(wanted) + " ") != std::string::npos;
  }
  // A missing attribute is recorded as a failure and gives NaN, so the test goes on. Comparisons
  // with NaN are false, and checks that use the result fail as well.
  double Number(std::string_view key) const {
    const auto value = Attribute(key);
    EXPECT_TRUE(value.has_value()) << name << " has no " << key;
    return value ? std::strtod(value->c_str(), nullptr) : std::nan("");
  }
};

// A recursive-descent reader with one cursor, at_, that the Read functions move forward. The first
// failure fills the error text and travels up as false. The text is held as a view, so the string
// must outlive the reader.
class XmlReader {
 public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  // The XML declaration is passed over without looking inside. Comments, CDATA sections and
  // document types are refused, because "!" cannot begin a name here; a page that starts to use
  // them needs a wider reader.
  bool ReadDocument(XmlElement& root, std::string& error) {
    if (text_.starts_with("<?xml")) {
      const size_t end = text_.find("?>");
      if (end == std::string_view::npos) return Fail("unclosed declaration", error);
      at_ = end + 2;
    }
    SkipBlanks();
    if (!ReadElement(root, error)) return false;
    SkipBlanks();
    if (at_ != text_.size()) return Fail("content after the root element", error);
    return true;
  }

 private:
  // Returns false in every case, so a caller can report and leave in one statement. The byte given
  // is where the cursor stands, which may be a little past the cause.
  bool Fail(const std::string& what, std::string& error) {
    error = what + " at byte " + std::to_string(at_);
    return false;
  }
  void SkipBlanks() {
    while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != npos) ++at_;
  }
  // Takes ASCII letters, digits and a few signs, which is narrower than XML. An empty result means
  // that no name was there. The cast matters because isalnum is undefined for negative char
  // values.
  bool ReadName(std::string& name) {
    const size_t start = at_;
    while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                                  std::string_view(":-_.").find(text_[at_]) != npos)) {
      ++at_;
    }
    name = std::string(text_.substr(start, at_ - start));
    return !name.empty();
  }
  // Character data up to `stop`, entities decoded; refuses a bare & or <.
  bool ReadCharacters(char stop, std::string& out, std::string& error) {
    // Stops in front of the stop character without consuming it, and also returns true at the end
    // of the text. Callers therefore have to test at_ against the size themselves.
    while (at_ < text_.size() && text_[at_] != stop) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '<') {
        if (stop == '<') break;
        return Fail("< in an attribute value", error);
      }
      if (c == '&') {
        // The semicolon must come within ten bytes, or a bare & would be matched with one far down
        // the page. The longest reference needed, "&#x10FFFF;", has it nine bytes after the &.
        const size_t end = text_.find(';', at_);
        if (end == std::string_view::npos || end - at_ > 10) return Fail("bare &", error);
        const std::string_view entity = text_.substr(at_ + 1, end - at_ - 1);
        static const std::map<std::string_view, std::string_view> named = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        if (const auto it = named.find(entity); it != named.end()) {
          out += it->second;
        } else if (entity.starts_with("#")) {
          const bool hex = entity.starts_with("#x");
          // The digits must be used up entirely by the conversion: "&#65;" gives 65 and passes,
          // "&#6z;" stops at the z and is refused. Codes below 0x20 or above 0x10FFFF, the last
          // Unicode code point, are refused too.
          const std::string digits(entity.substr(hex ? 2 : 1));
          char* end_digits = nullptr;
          const unsigned long code = std::strtoul(digits.c_str(), &end_digits, hex ? 16 : 10);
          if (digits.empty() || *end_digits != '\0' || code < 0x20 || code > 0x10FFFF) {
            return Fail("bad character reference", error);
          }
          out += "&#" + digits + ";";  // kept as written; tests compare plain text
        } else {
          return Fail("unknown entity", error);
        }
        at_ = end + 1;
        continue;
      }
      // Tab, line feed and carriage return are the characters below 0x20 that XML 1.0 allows.
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        return Fail("a control character", error);
      }
      if (c >= 0x80) {
        // A multi-byte sequence is copied as a whole, and a length of 0 marks bytes that form
        // none. The test is the tool's own function, so reader and tool agree on what counts as
        // UTF-8.
        const size_t length = hartool::Utf8SequenceLength(text_, at_);
        if (length == 0) return Fail("a byte that is not UTF-8", error);
        out += text_.substr(at_, length);
        at_ += length;
        continue;
      }
      out += static_cast<char>(c);
      ++at_;
    }
    return true;
  }
  // Reads the start tag with its attributes, then the content up to the matching end tag. "/>"
  // returns at once, leaving the text and the children empty.
  bool ReadElement(XmlElement& element, std::string& error) {
    if (at_ >= text_.size() || text_[at_] != '<') return Fail("expected <", error);
    ++at_;
    if (!ReadName(element.name)) return Fail("expected an element name", error);
    for (;;) {
      SkipBlanks();
      if (at_ >= text_.size()) return Fail("end of text in a tag", error);
      if (text_.substr(at_, 2) == "/>") {
        at_ += 2;
        return true;
      }
      if (text_[at_] == '>') {
        ++at_;
        break;
      }
      std::string key;
      if (!ReadName(key)) return Fail("expected an attribute name", error);
      if (element.Attribute(key)) return Fail("attribute " + key + " repeated", error);
      SkipBlanks();
      // The first condition guards the look at two characters, = and the opening quote. Blanks
      // after the name are accepted, blanks between = and the quote are not.
      if (at_ + 1 >= text_.size() || text_[at_] != '=' || text_[at_ + 1] != '"') {
        return Fail("attribute " + key + " not quoted", error);
      }
      at_ += 2;
      std::string value;
      if (!ReadCharacters('"', value, error)) return false;
      // ReadCharacters is content with the end of the text, so a missing closing quote is noticed
      // here.
      if (at_ >= text_.size()) return Fail("unclosed attribute value", error);
      ++at_;
      element.attributes.emplace_back(key, value);
    }
    // Text and children alternate. All pieces of text go into the same string, so "a<b/>c" leaves
    // "ac" with one child, and where the child stood is lost.
    for (;;) {
      if (!ReadCharacters('<', element.text, error)) return false;
      if (at_ >= text_.size()) return Fail("element " + element.name + " not closed", error);
      if (text_.substr(at_, 2) == "</") {
        at_ += 2;
        std::string name;
        // Comparing the end tag with the name of the open element is what refuses crossed tags
        // such as <a><b></a></b>.
        if (!ReadName(name) || name != element.name) {
          return Fail("</" + name + "> closes <" + element.name + ">", error);
        }
        SkipBlanks();
        if (at_ >= text_.size() || text_[at_] != '>') return Fail("unclosed end tag", error);
        ++at_;
        return true;
      }
      // The child is added first and filled in place. The reference to it stays valid, since the
      // recursion adds to the child's own list and not to this one.
      element.children.emplace_back();
      if (!ReadElement(element.children.back(), error)) return false;
    }
  }

  static constexpr size_t npos = std::string_view::npos;
  std::string_view text_;
  size_t at_ = 0;
};

::testing::AssertionResult ParseXml(const std::string& text, XmlElement& root) {
  // The reader's message and byte position become part of the failure, so that EXPECT_TRUE shows
  // what is wrong with the page.
  std::string error;
  if (XmlReader(text).ReadDocument(root, error)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not well-formed XML: " << error;
}

// When xmllint is installed it checks the page too.
void CheckWithXmllintIfPresent(const std::string& path) {
  // Without xmllint this returns silently and the built-in reader remains the only check. A test
  // must not depend on it.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return;
  // With --noout xmllint prints no document, only errors. The path is quoted for the shell.
  const ToolRun run = RunCommand(std::filesystem::path(path).parent_path().string(),
                                 "xmllint --noout " + ShellQuote(path));
  EXPECT_EQ(run.status, 0) << run.err;
}

// Depth first, starting with the element itself, and the first match in document order wins. An
// element without an id matches nothing, since an empty optional differs from every string. Gives
// nullptr when there is no match.
const XmlElement* FindById(const XmlElement& element, std::string_view id) {
  if (element.Attribute("id") == id) return &element;
  for (const XmlElement& child : element.children) {
    if (const XmlElement* found = FindById(child, id)) return found;
  }
  return nullptr;
}

// The descendants named `name` (and carrying the class, when given), in
// document order.
void Collect(const XmlElement& element, std::string_view name, std::string_view css_class,
             std::vector<const XmlElement*>& found) {
  // The element itself is not considered, and a match is still searched for further matches inside
  // it. The pointers lead into the tree, so they are good only while the root lives unchanged.
  for (const XmlElement& child : element.children) {
    if (child.name == name && (css_class.empty() || child.HasClass(css_class))) {
      found.push_back(&child);
    }
    Collect(child, name, css_class, found);
  }
}
std::vector<const XmlElement*> Descendants(const XmlElement& element, std::string_view name,
                                           std::string_view css_class = {}) {
  std::vector<const XmlElement*> found;
  Collect(element, name, css_class, found);
  return found;
}
std::vector<std::string> TextsOf(const XmlElement& element, std::string_view css_class) {
  std::vector<std::string> texts;
  for (const XmlElement* text : Descendants(element, "text", css_class)) {
    texts.push_back(text->text);
  }
  return texts;
}
// Each element's own text comes first, then that of its children, with a blank between the parts.
// A phrase the tests look for must therefore stand in one element, or be split exactly where a
// blank belongs.
std::string AllText(const XmlElement& element) {
  std::string text = element.text;
  for (const XmlElement& child : element.children) text += " " + AllText(child);
  return text;
}

// The dots of a points path: each "M x y h0".
std::vector<std::pair<double, double>> DotsOf(const XmlElement& path) {
  // Reads the two numbers after each M: "M1.3 0h0" gives (1.3, 0). strtod leaves its end pointer
  // behind x, from where y is read. Rectangles begin with M as well, so this suits only paths made
  // of dots.
  std::vector<std::pair<double, double>> dots;
  const std::string d = path.Attribute("d").value_or("");
  for (size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
    char* end = nullptr;
    const double x = std::strtod(d.c_str() + at + 1, &end);
    const double y = std::strtod(end, nullptr);
    dots.emplace_back(x, y);
  }
  return dots;
}

// ---------------------------------------------------------------------------
// Results files built in code.

struct HandmadeFit {
  std::vector<std::string> names = {"x"};
  // One entry for each name: 0 for a real variable, otherwise the number of levels of a
  // categorical one.
  std::vector<float> kinds = {0.0f};
  bool constant = true;
  // Estimate, standard error and t value by variable and level, file order
  // (variable fastest); one real variable by default.
  std::vector<float> beta = {2.0f, 0.25f, 8.0f};
  std::vector<float> cnst = {1.0f, 0.5f, 2.0f};
  // This and the residuals must have the same length, which becomes the number of observations.
  std::vector<float> fitted;
  std::vector<float> residual;
  // The residual variance. 4 makes the residual standard error 2, so a residual of 6 is 3 when
  // standardised. It is not computed from the residuals, so a test that changes them has to set it
  // itself.
  float vr = 4.0f;
  // Counts the constant too: one real variable and the constant make 2.
  int32_t parameters = 2;
  // The page shows just "wage", without the words before it.
  std::string lhs_long_name = "Explained variable wage";
  // Further string headers by name, such as the level names of a variable.
  std::vector<std::pair<std::string, std::vector<std::string>>> strings;
  std::string without;  // a header left out
};

// Turns the description into the bytes of a results file. Observed values are computed as fitted
// plus residual, so the three columns of PRED agree with each other, and the counts in CTRL and
// SMRY follow from the vectors.
Bytes BuildResults(const HandmadeFit& fit) {
  const auto n = static_cast<int32_t>(fit.fitted.size());
  const auto nvar = static_cast<int32_t>(fit.names.size());
  std::vector<float> observed;
  for (size_t i = 0; i < fit.fitted.size(); ++i)
    observed.push_back(fit.fitted[i] + fit.residual[i]);
  HarFile file;
  // Adds a header of reals unless it is the one to be left out. RVAR and PRED are not written
  // through it and make the same test themselves.
  const auto add_rl = [&](const std::string& name, std::vector<int32_t> dims,
                          const std::vector<float>& values, std::string_view long_name = "reals") {
    if (name != fit.without) file.AddRL(name, dims, values, long_name);
  };
  add_rl("CTRL", {3},
         {static_cast<float>(n), static_cast<float>(nvar), fit.constant ? 1.0f : 0.0f});
  add_rl("VSIZ", {nvar}, fit.kinds);
  if (fit.without != "RVAR") file.Add1C("RVAR", fit.names, 12);
  add_rl("LHS", {n}, observed, fit.lhs_long_name);
  for (const auto& [name, strings] : fit.strings) file.Add1C(name, strings, 24);
  if (fit.without != "PRED") {
    // One record per column: a record holds at most 8,000,000 bytes, less
    // than the PRED of a million observations.
    const std::vector<const std::vector<float>*> columns = {&observed, &fit.fitted, &fit.residual};
    file.Add(HarName("PRED"))
        .Add(HarArrayDesc("RL", "FULL", "Observed values, predicted values and residuals", {n, 3}))
        .Add(HarInts({7, 7, n, 3, 1, 1, 1, 1, 1}));
    // Each column is a range record and a data record, with counters falling to 1 at the end of
    // the header: 6 and 5 for the first column, 4 and 3 for the second, 2 and 1 for the third,
    // after the 7 on the dimensions.
    for (int32_t c = 1; c <= 3; ++c) {
      std::vector<std::pair<int32_t, int32_t>> ranges = {{1, n}, {c, c}};
      // A range record names seven dimensions, and the unused ones run from 1 to 1.
      ranges.resize(7, {1, 1});
      const int32_t counter = 2 * (3 - c) + 2;
      file.Add(HarRange(counter, ranges))
          .Add(HarFullSingles(counter - 1, *columns[static_cast<size_t>(c - 1)]));
    }
  }
  add_rl("BETA", {static_cast<int32_t>(fit.beta.size())}, fit.beta);
  add_rl("CNST", {3}, fit.cnst);
  // The degrees of freedom of the model leave out the constant. With 12 observations and 2
  // parameters they are 1 for the model and 10 for the residuals.
  const auto nu1 = static_cast<float>(fit.parameters - (fit.constant ? 1 : 0));
  const auto nu2 = static_cast<float>(n - fit.parameters);
  // The figures between the variance and the number of observations are fixed and do not follow
  // from the data, so no test should expect them to fit the residuals.
  add_rl("SMRY", {13},
         {fit.vr, 0.8f, 0.78f, 40.0f, 0.0001f, 5.0f, 100.0f, 80.0f, 20.0f, static_cast<float>(n),
          static_cast<float>(fit.parameters), nu1, nu2});
  return file.Build(Layout::kFujitsu);
}

// Sets the estimate and standard error of (variable, level) in BETA, sized
// for the fit's variables and largest number of levels.
void PutTerm(HandmadeFit& fit, int variable, int level, float estimate, float se) {
  // BETA has three blocks of variables x levels: estimates, standard errors, t values. With 2
  // variables and 3 levels, variable 2 at level 3 is at index 1 + 2 x 2 = 5, its standard error at
  // 11 and its t value at 17. Names and kinds must be set before the first call and the default
  // beta cleared, or its three numbers would stay in the first block.
  const size_t nvar = fit.names.size();
  size_t levels = 1;
  for (const float kind : fit.kinds) levels = std::max(levels, static_cast<size_t>(kind));
  fit.beta.resize(nvar * levels * 3, 0.0f);
  const size_t at = static_cast<size_t>(variable - 1) + static_cast<size_t>(level - 1) * nvar;
  fit.beta[at] = estimate;
  fit.beta[at + nvar * levels] = se;
  // A standard error of 0 stands for a term that was not estimated; its t value is set to 0 to
  // avoid the division.
  fit.beta[at + 2 * nvar * levels] = se > 0.0f ? estimate / se : 0.0f;
}

// Twelve observations with fitted values 10, 20, ..., 120 and residual SE 2:
// the largest standardised residuals are those of observations 10 (-3.5),
// 5 (3) and 12 (1.6).
HandmadeFit TwelveObservations() {
  HandmadeFit fit;
  fit.residual = {0.5f, -1.0f, 1.5f, -2.0f, 6.0f, -0.5f, 1.0f, -1.5f, 2.0f, -7.0f, 0.2f, 3.2f};
  for (int i = 1; i <= 12; ++i) fit.fitted.push_back(10.0f * static_cast<float>(i));
  return fit;
}

// n observations whose residuals spread like a normal sample, with no
// random source (so that every run draws the same page).
HandmadeFit ManyObservations(size_t n) {
  HandmadeFit fit;
  fit.fitted.reserve(n);
  fit.residual.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // 7919 is prime and divides none of the sizes used, so i x 7919 mod n takes each value from 0
    // to n - 1 once, in scattered order. Adding a half keeps p strictly between 0 and 1, where the
    // quantile is finite.
    const double p = (static_cast<double>(i * 7919 % n) + 0.5) / static_cast<double>(n);
    fit.fitted.push_back(
        static_cast<float>(100.0 + 50.0 * std::sin(0.001 * static_cast<double>(i))));
    // The factor 2 agrees with the default variance of 4, so the standardised residuals spread
    // like a standard normal sample.
    fit.residual.push_back(static_cast<float>(2.0 * hartool::NormalQuantile(p)));
  }
  return fit;
}

struct Page {
  std::string path;
  std::string text;
  XmlElement root;
};

// Plots the results into dir and reads the page back.
Page PlotPage(const ScratchDir& dir, const HandmadeFit& fit, const std::string& what) {
  // The results go to results.har in the scratch directory, a name that the estimates tests open
  // again. EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
  // failure the page may come back empty.
  Page page;
  const std::string results = dir.Write("results.har", BuildResults(fit));
  page.path = dir.File(what + ".svg");
  const ToolRun run = RunTool({"plot", results, "--what", what, "-o", page.path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + page.path + "\n");
  page.text = ReadText(page.path);
  EXPECT_TRUE(ParseXml(page.text, page.root));
  return page;
}

// ---------------------------------------------------------------------------
// The arithmetic.

TEST(PlotAxes, TicksAreRoundStepsInsideTheWidenedRange) {
  struct Case {
    double low, high;
    double step;
    std::vector<std::string> labels;
  };
  // Ticks need not reach the ends of the axis. For 10 to 120 with step 20 the first tick is 20, as
  // 0 lies outside the widened range. Labels share their decimals, hence "0.10" beside "0.08", but
  // zero is plain "0".
  const std::vector<Case> cases = {
      {0.0, 9.3, 2.0, {"0", "2", "4", "6", "8"}},
      {10.0, 120.0, 20.0, {"20", "40", "60", "80", "100", "120"}},
      {-0.034, 0.071, 0.02, {"-0.02", "0", "0.02", "0.04", "0.06"}},
      {0.0, 0.1, 0.02, {"0", "0.02", "0.04", "0.06", "0.08", "0.10"}},
      {12345.0, 67890.0, 10000.0, {"20000", "30000", "40000", "50000", "60000", "70000"}},
      {-3.1e6, 4.9e6, 2e6, {"-2e6", "0", "2e6", "4e6"}},
      {1.0e6, 1.6e6, 1e5, {"1e6", "1.1e6", "1.2e6", "1.3e6", "1.4e6", "1.5e6", "1.6e6"}},
      {-4.4e-4, 4.4e-4, 2e-4, {"-4e-4", "-2e-4", "0", "2e-4", "4e-4"}},
      // One value: a tenth of it on each side; 0 alone: 1 on each side.
      {50.0, 50.0, 2.0, {"46", "48", "50", "52", "54"}},
      {0.0, 0.0, 0.5, {"-1.0", "-0.5", "0", "0.5", "1.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + " .. " + std::to_string(c.high));
    const Axis axis = hartool::MakeAxis(c.low, c.high);
    EXPECT_DOUBLE_EQ(axis.step, c.step);
    // The axis may be wider than the data but must not cut any of it off, and each tick has to lie
    // on the axis.
    EXPECT_LE(axis.low, std::min(c.low, c.high));
    EXPECT_GE(axis.high, std::max(c.low, c.high));
    for (const double tick : axis.ticks) {
      EXPECT_GE(tick, axis.low);
      EXPECT_LE(tick, axis.high);
    }
    EXPECT_EQ(hartool::TickLabels(axis), c.labels);
  }
  // A bound that is not finite gives the unit range instead of nonsense.
  const Axis fallback = hartool::MakeAxis(0.0, std::numeric_limits<double>::infinity());
  EXPECT_EQ(fallback.low, 0.0);
  EXPECT_EQ(fallback.high, 1.0);
}

TEST(PlotAxes, RoundStepIsOneTwoOrFiveTimesAPowerOfTen) {
  // The pairs close in on the points where the step changes, between 1.4 and 1.5, 3.1 and 3.2, 7.0
  // and 7.2. These enclose the square roots of 2, 10 and 50, the geometric means of neighbouring
  // steps. Zero and negative input give 1, so a step is positive even without a range.
  const std::vector<std::pair<double, double>> cases = {
      {1.0, 1.0},  {1.4, 1.0},      {1.5, 2.0},    {3.1, 2.0}, {3.2, 5.0}, {7.0, 5.0},
      {7.2, 10.0}, {0.0031, 0.002}, {23.76, 20.0}, {0.0, 1.0}, {-5.0, 1.0}};
  for (const auto& [rough, step] : cases) {
    EXPECT_DOUBLE_EQ(hartool::RoundStep(rough), step) << rough;
  }
}

TEST(PlotNumbers, ReadableNumbersAndCounts) {
  // Four significant digits without trailing zeros. Very small and very large values take an
  // exponent with neither a plus sign nor padding.
  EXPECT_EQ(hartool::ReadableNumber(1627.604), "1628");
  EXPECT_EQ(hartool::ReadableNumber(0.349731), "0.3497");
  EXPECT_EQ(hartool::ReadableNumber(-97.8482), "-97.85");
  EXPECT_EQ(hartool::ReadableNumber(2.5e-7), "2.5e-7");
  EXPECT_EQ(hartool::ReadableNumber(21267263488.0), "2.127e10");
  EXPECT_EQ(hartool::ReadableNumber(0.0), "0");
  EXPECT_EQ(hartool::CountText(0), "0");
  EXPECT_EQ(hartool::CountText(999), "999");
  EXPECT_EQ(hartool::CountText(1000), "1,000");
  EXPECT_EQ(hartool::CountText(1000000), "1,000,000");
}

TEST(PlotNormal, QuantilesMatchReferenceValuesAndInvertTheDistribution) {
  // Reference quantiles to 16 digits.
  const std::vector<std::pair<double, double>> reference = {
      {0.5, 0.0},
      {0.9, 1.2815515655446004},
      {0.975, 1.9599639845400540},
      {0.99, 2.3263478740408408},
      {0.999, 3.0902323061678132},
      {1e-10, -6.3613409024040557},
  };
  for (const auto& [p, quantile] : reference) {
    // The tolerance is relative for quantiles beyond 1 and absolute below, since a relative one
    // would allow nothing at the quantile 0.
    EXPECT_NEAR(hartool::NormalQuantile(p), quantile, 2e-15 * std::max(1.0, std::fabs(quantile)))
        << p;
    // Where 1 - p is exact, the quantile is exactly symmetric.
    if (1.0 - (1.0 - p) == p) {
      // For p = 0.5 both sides are the same call, so the quantile there must be exactly 0. For
      // 1e-10 the subtraction from 1 loses digits, and the condition leaves it out.
      EXPECT_EQ(hartool::NormalQuantile(1.0 - p), -hartool::NormalQuantile(p)) << p;
    }
  }
  // Across the three regions of the approximation and their borders, the
  // distribution function takes each quantile back to its probability.
  for (const double p :
       {1e-300, 1e-20, 0.001, 0.02, 0.02425, 0.0243, 0.1, 0.3, 0.7, 0.97575, 0.98, 0.999999}) {
    const double x = hartool::NormalQuantile(p);
    // The distribution function written with erfc, which keeps its precision in the far lower
    // tail, where 1 minus a value close to 1 would leave nothing.
    const double back = 0.5 * std::erfc(-x / std::sqrt(2.0));
    // The error allowed shrinks with the nearer tail, so small probabilities are tested as
    // strictly as large ones. The added 1e-300 matters just for the smallest p, where the relative
    // part is almost nothing.
    EXPECT_NEAR(back, p, 1e-14 * std::min(p, 1.0 - p) + 1e-300) << p;
  }
  // Probabilities 0 and 1 have infinite quantiles, and a value outside that range gives NaN rather
  // than a number that looks usable.
  EXPECT_EQ(hartool::NormalQuantile(0.0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(hartool::NormalQuantile(1.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(hartool::NormalQuantile(1.5)));
  EXPECT_NEAR(hartool::NormalDensity(0.0, 2.0), 0.19947114020071635, 1e-16);
}

TEST(PlotNormal, PlottingPositionsFollowTheSampleSize) {
  EXPECT_EQ(hartool::PlottingPositions(0).size(), 0u);
  // a = 3/8 up to 10 values, 1/2 above.
  const std::vector<double> small = hartool::PlottingPositions(3);
  ASSERT_EQ(small.size(), 3u);
  // The positions are (i - a) / (n + 1 - 2a). For n = 3 and a = 3/8 the first is 0.625 / 3.25; for
  // n = 20 and a = 1/2 it is 0.5 / 20 = 0.025. Either way they stay inside 0 and 1.
  EXPECT_DOUBLE_EQ(small[0], 0.625 / 3.25);
  EXPECT_DOUBLE_EQ(small[1], 0.5);
  EXPECT_DOUBLE_EQ(small[2], 2.625 / 3.25);
  const std::vector<double> large = hartool::PlottingPositions(20);
  EXPECT_DOUBLE_EQ(large.front(), 0.025);
  EXPECT_DOUBLE_EQ(large.back(), 0.975);
}

TEST(PlotTrend, FollowsALineAndResistsAnOutlier) {
  std::vector<double> x;
  std::vector<double> y;
  for (int i = 0; i < 41; ++i) {
    x.push_back(0.25 * i);
    y.push_back(3.0 - 2.0 * x.back());
  }
  // On a straight line every local line is that line.
  for (const auto& point : hartool::LocalTrend(x, y)) {
    EXPECT_NEAR(point.y, 3.0 - 2.0 * point.x, 1e-9) << point.x;
  }
  // One wild observation in the middle: the robustness passes weigh it down,
  // where the plain local fit is pulled towards it.
  y[20] += 50.0;
  // Gives the largest distance of the trend from the true line after the given number of
  // robustness passes.
  const auto deviation_at_outlier = [&](int passes) {
    double worst = 0.0;
    for (const auto& point : hartool::LocalTrend(x, y, 2.0 / 3.0, passes)) {
      worst = std::max(worst, std::fabs(point.y - (3.0 - 2.0 * point.x)));
    }
    return worst;
  };
  // Without passes the outlier must really pull the curve. Otherwise the next check would pass
  // even if the robustness passes did nothing.
  EXPECT_GT(deviation_at_outlier(0), 1.0);
  EXPECT_LT(deviation_at_outlier(3), 1e-6);
}

TEST(PlotTrend, TiesFewPointsAndOrder) {
  // Every x the same: the trend is one point at the mean of y.
  const std::vector<double> same_x(5, 2.0);
  const std::vector<double> y = {1.0, 2.0, 3.0, 4.0, 5.0};
  // No neighbour is nearer than another, so a slope cannot be determined and the local fit must
  // fall back to the mean, here 3.
  auto trend = hartool::LocalTrend(same_x, y, 2.0 / 3.0, 0);
  ASSERT_EQ(trend.size(), 1u);
  EXPECT_DOUBLE_EQ(trend[0].x, 2.0);
  EXPECT_DOUBLE_EQ(trend[0].y, 3.0);
  // Two observations make no trend.
  EXPECT_TRUE(
      hartool::LocalTrend(std::vector<double>{1.0, 2.0}, std::vector<double>{1.0, 2.0}).empty());
  // Many observations: at most 100 places, ascending, from the first x to the last.
  std::vector<double> x;
  std::vector<double> wave;
  for (int i = 0; i < 5000; ++i) {
    // Integer division on purpose: x takes the values 0 to 49, a hundred times each.
    x.push_back(i / 100);  // runs of 100 ties
    wave.push_back(std::sin(i * 0.01));
  }
  trend = hartool::LocalTrend(x, wave);
  ASSERT_FALSE(trend.empty());
  EXPECT_LE(trend.size(), 100u);
  EXPECT_EQ(trend.front().x, x.front());
  EXPECT_EQ(trend.back().x, x.back());
  // Strictly ascending, so tied observations do not lead to repeated places on the curve.
  for (size_t i = 1; i < trend.size(); ++i) EXPECT_LT(trend[i - 1].x, trend[i].x);
  for (const auto& point : trend) EXPECT_TRUE(std::isfinite(point.y));
}

TEST(PlotHistogram, RoundBinsHoldEveryValue) {
  struct Case {
    std::vector<double> values;
    double width;
    size_t bins;
  };
  std::vector<double> spread;
  for (int i = 0; i < 400; ++i) spread.push_back(-4000.0 + 20.0 * i);
  // In the first case 7980 / 10 gives 798, rounded to 1000, and -4000 to 4000 takes 8 bins. In the
  // second, bins of width 1 hold their left edge but not the right, so the value 10 needs a tenth
  // bin from 10 to 11.
  const std::vector<Case> cases = {
      {spread, 1000.0, 8},                    // -4000 .. 3980: Sturges' 10 bins
      {{1.0, 2.0, 2.0, 3.0, 10.0}, 1.0, 10},  // Freedman-Diaconis: 7.7 bins
      {{0.0, 0.0, 0.0}, 1.0, 1},              // one value: one bin around it
      {{7.0}, 0.5, 1},                        // a tenth of 7, rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values.size());
    const hartool::Histogram histogram = hartool::MakeHistogram(c.values);
    EXPECT_DOUBLE_EQ(histogram.width, c.width);
    EXPECT_EQ(histogram.counts.size(), c.bins);
    size_t total = 0;
    for (const size_t count : histogram.counts) total += count;
    // Together with the range checks below, this shows that no value is dropped or counted twice.
    EXPECT_EQ(total, c.values.size());
    for (const double v : c.values) {
      EXPECT_GE(v, histogram.start);
      EXPECT_LT(v, histogram.start + c.width * static_cast<double>(c.bins));
    }
  }
  // Several distinct values: the edges are multiples of the width.
  const hartool::Histogram histogram = hartool::MakeHistogram(spread);
  EXPECT_DOUBLE_EQ(std::remainder(histogram.start, histogram.width), 0.0);
  // Without values there are no bins, so a caller must not assume a first one.
  EXPECT_TRUE(hartool::MakeHistogram(std::vector<double>{}).counts.empty());
}

TEST(PlotLabels, LargestMagnitudesFirstTiesByPositionNonFinitePassedOver) {
  const std::vector<double> values = {
      1.0, -5.0, std::nan(""), 5.0, 0.5, std::numeric_limits<double>::infinity(), -2.0};
  // Indices count from 0. -5 and 5 tie, and the earlier one comes first. Asking for ten gives the
  // five finite values, so the result can be shorter than requested.
  EXPECT_EQ(hartool::LargestMagnitudes(values, 3), (std::vector<size_t>{1, 3, 6}));
  EXPECT_EQ(hartool::LargestMagnitudes(values, 10), (std::vector<size_t>{1, 3, 6, 0, 4}));
  EXPECT_TRUE(hartool::LargestMagnitudes(values, 0).empty());
}

// ---------------------------------------------------------------------------
// The SVG writer.

TEST(PlotSvg, TextIsEscapedForXml) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  // EF BF BD is U+FFFD, the replacement character, put in for what XML cannot carry. A byte that
  // is not part of valid UTF-8 is taken as Latin-1: E9 becomes the letter é. 7F is a control
  // character too, but XML allows it, so it passes unchanged.
  const std::vector<Case> cases = {
      {"plain name", "plain name"},
      {"a<b & c>d", "a&lt;b &amp; c&gt;d"},
      {"\"quoted\" 'name'", "&quot;quoted&quot; &apos;name&apos;"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},        // UTF-8 passes
      {"caf\xE9", "caf\xC3\xA9"},            // a Latin-1 byte becomes its character
      {"a\x01z\x7F", "a\xEF\xBF\xBDz\x7F"},  // a control character XML cannot carry
      {"x\x85y", "x\xEF\xBF\xBDy"},          // a C1 control
      {"\xEF\xBF\xBF", "\xEF\xBF\xBD"},      // U+FFFF is no XML character
      {"tab\there", "tab\there"},
      // A cut sequence, byte by byte: a Latin-1 letter, then two C1 controls.
      {"\xF0\x9F\x98", "\xC3\xB0\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(hartool::XmlEscaped(c.text), c.escaped) << c.text;
}

TEST(PlotSvg, DocumentIsWellFormedWhateverTheText) {
  // Title, attributes, text and tooltip each receive characters that would break the markup,
  // because each might be escaped in a place of its own.
  hartool::SvgWriter svg(100, 50, "t<&>\"'", {{"font-family", "sans-serif"}});
  svg.BeginGroup({{"id", "g&1"}, {"data-term", "a\"b"}});
  svg.Text(1, 2, "x < y & \x02 \xFF", {{"fill", "#000"}}, "tip <here>");
  hartool::SvgPathData path;
  // 1.26 comes out as 1.3, since coordinates are written with one decimal.
  path.Dot(1.26, std::nan(""));
  path.Rectangle(0, 0, 2, 3);
  svg.Path(path, {{"id", "p"}});
  const std::string text = svg.Finish();  // the group is closed for us
  XmlElement root;
  ASSERT_TRUE(ParseXml(text, root)) << text;
  EXPECT_EQ(root.name, "svg");
  EXPECT_EQ(root.Attribute("viewBox"), "0 0 100 50");
  // The reader has decoded the id, so it is looked up in its original form and not as "g&amp;1".
  const XmlElement* group = FindById(root, "g&1");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Attribute("data-term"), "a\"b");
  // A coordinate that is not a number is written as 0, never as "nan".
  EXPECT_EQ(FindById(root, "p")->Attribute("d"), "M1.3 0h0M0 0h2v3h-2z");
  EXPECT_EQ(text.find("nan"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The diagnostics page of a fit built in code.

TEST(PlotDiagnostics, PanelsPointsTicksAndLabelsOfASmallFit) {
  ScratchDir dir;
  const Page page = PlotPage(dir, TwelveObservations(), "diagnostics");
  CheckWithXmllintIfPresent(page.path);
  EXPECT_EQ(page.root.Attribute("viewBox"), "0 0 800 1000");
  // The formula is made from the long name of LHS and the names in RVAR.
  EXPECT_NE(AllText(page.root).find("wage ~ x"), std::string::npos);
  EXPECT_NE(AllText(page.root).find("results.har \u00b7 n = 12"), std::string::npos);

  struct PanelCase {
    const char* id;
    std::vector<std::string> x_ticks;  // empty: not checked
    std::vector<std::string> y_ticks;
  };
  // The residuals run from -7 to 6 and the ticks stop at -6, the last round value inside. In the
  // quantile panel the outermost of 12 positions, 0.5 / 12, lies at about -1.73, which leaves
  // ticks at -1, 0 and 1.
  const std::vector<PanelCase> panels = {
      {"residuals-vs-fitted",
       {"20", "40", "60", "80", "100", "120"},
       {"-6", "-4", "-2", "0", "2", "4", "6"}},
      {"normal-qq", {"-1", "0", "1"}, {"-3", "-2", "-1", "0", "1", "2", "3"}},
      {"scale-location", {"20", "40", "60", "80", "100", "120"}, {}},
  };
  for (const PanelCase& c : panels) {
    SCOPED_TRACE(c.id);
    const XmlElement* panel = FindById(page.root, c.id);
    ASSERT_NE(panel, nullptr);
    // Ids follow one pattern, the panel's id plus "-points", and the tests for exact fits and
    // large fits look them up in the same way.
    const XmlElement* points = FindById(*panel, std::string(c.id) + "-points");
    ASSERT_NE(points, nullptr);
    const auto dots = DotsOf(*points);
    EXPECT_EQ(dots.size(), 12u);
    // Every dot inside the panel's frame.
    const auto frames = Descendants(*panel, "rect", "plot-area");
    ASSERT_EQ(frames.size(), 1u);
    const XmlElement& frame = *frames[0];
    // Dots and frame are compared in the same SVG coordinates. This fails when the scaling to a
    // panel is wrong even if the number of dots is right.
    for (const auto& [x, y] : dots) {
      EXPECT_GE(x, frame.Number("x"));
      EXPECT_LE(x, frame.Number("x") + frame.Number("width"));
      EXPECT_GE(y, frame.Number("y"));
      EXPECT_LE(y, frame.Number("y") + frame.Number("height"));
    }
    if (!c.x_ticks.empty()) {
      EXPECT_EQ(TextsOf(*panel, "x-tick"), c.x_ticks);
    }
    if (!c.y_ticks.empty()) {
      EXPECT_EQ(TextsOf(*panel, "y-tick"), c.y_ticks);
    }
    // The largest |standardised residuals|, largest first.
    EXPECT_EQ(TextsOf(*panel, "observation-label"), (std::vector<std::string>{"10", "5", "12"}));
  }
  // Residuals vs fitted: the dots in the order of the observations, rising
  // with the fitted values; observation 10 (-7) lowest, observation 5 (6)
  // highest.
  const auto dots = DotsOf(*FindById(page.root, "residuals-vs-fitted-points"));
  for (size_t i = 1; i < dots.size(); ++i) EXPECT_GT(dots[i].first, dots[i - 1].first);
  // In SVG y grows downwards, so the lowest dot on the page has the largest y. Index 9 is
  // observation 10.
  const auto lowest = std::max_element(
      dots.begin(), dots.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(lowest - dots.begin(), 9);
  const auto highest = std::min_element(
      dots.begin(), dots.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(highest - dots.begin(), 4);
  EXPECT_EQ(Descendants(*FindById(page.root, "residuals-vs-fitted"), "polyline", "trend").size(),
            1u);
  EXPECT_EQ(Descendants(*FindById(page.root, "scale-location"), "polyline", "trend").size(), 1u);
  EXPECT_NE(FindById(page.root, "normal-qq-reference"), nullptr);
  // The histogram: bars and the normal curve.
  const XmlElement* histogram = FindById(page.root, "residual-histogram");
  ASSERT_NE(histogram, nullptr);
  EXPECT_NE(FindById(*histogram, "residual-histogram-bars"), nullptr);
  EXPECT_EQ(Descendants(*histogram, "polyline", "trend").size(), 1u);
  // The caption tells the bin width, 2 for residuals between -7 and 6.
  EXPECT_NE(AllText(*histogram).find("bins of 2"), std::string::npos);
  EXPECT_EQ(page.text.find("nan"), std::string::npos);
}

// Fits without residual variance: the residuals are drawn, the standardised
// residuals are not, and the page says why.
TEST(PlotDiagnostics, NoResidualVarianceIsSaidNotDividedBy) {
  struct Case {
    const char* what;
    float vr;
    int32_t parameters;
    const char* message;
  };
  // Two ways to end up without a variance: a perfect fit with degrees of freedom left, and 12
  // parameters for 12 observations, which leave none. The page has to tell them apart.
  const std::vector<Case> cases = {
      {"exact fit", 0.0f, 2, "Exact fit: the residual variance is 0,"},
      {"no residual df", 0.0f, 12, "No residual degrees of freedom: the residual"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    HandmadeFit fit = TwelveObservations();
    // The fitted values stay, so there are still 12 dots to draw, all at residual 0.
    fit.residual.assign(12, 0.0f);
    fit.vr = c.vr;
    fit.parameters = c.parameters;
    const Page page = PlotPage(dir, fit, "diagnostics");
    const XmlElement* residuals = FindById(page.root, "residuals-vs-fitted");
    ASSERT_NE(residuals, nullptr);
    EXPECT_EQ(DotsOf(*FindById(*residuals, "residuals-vs-fitted-points")).size(), 12u);
    // Labels go to the largest standardised residuals, and here there are none to rank.
    EXPECT_TRUE(TextsOf(*residuals, "observation-label").empty());
    for (const char* id : {"normal-qq", "scale-location"}) {
      const XmlElement* panel = FindById(page.root, id);
      ASSERT_NE(panel, nullptr) << id;
      // The panel itself remains, with a message in place of the dots.
      EXPECT_EQ(FindById(*panel, std::string(id) + "-points"), nullptr) << id;
      const auto messages = TextsOf(*panel, "message");
      ASSERT_FALSE(messages.empty()) << id;
      // The message is spread over several text elements, and this compares the first line of it.
      EXPECT_EQ(messages[0], c.message) << id;
    }
    EXPECT_NE(AllText(*FindById(page.root, "residual-histogram")).find("no normal curve"),
              std::string::npos);
    // A division by the zero variance would leave "nan" or "inf" somewhere among the coordinates
    // or texts.
    EXPECT_EQ(page.text.find("nan"), std::string::npos);
    EXPECT_EQ(page.text.find("inf"), std::string::npos);
  }
}

// Up to the limit every point is a dot; beyond it the density is drawn and
// said; a million observations stay within a megabyte.
TEST(PlotDiagnostics, LargeFitsDrawDensityAndStayWithinAMegabyte) {
  struct Case {
    size_t n;
    bool density;
  };
  // 20,000 is the last size drawn dot by dot and 20,001 the first drawn as density, so a limit
  // moved by one is noticed.
  for (const Case& c : {Case{20000, false}, Case{20001, true}, Case{1000000, true}}) {
    SCOPED_TRACE(c.n);
    ScratchDir dir;
    const Page page = PlotPage(dir, ManyObservations(c.n), "diagnostics");
    EXPECT_LT(page.text.size(), kMostSvgBytes);
    for (const char* id : {"residuals-vs-fitted", "normal-qq", "scale-location"}) {
      const XmlElement* panel = FindById(page.root, id);
      ASSERT_NE(panel, nullptr) << id;
      const XmlElement* points = FindById(*panel, std::string(id) + "-points");
      const XmlElement* density = FindById(*panel, std::string(id) + "-density");
      // The two forms exclude each other: a panel has either the points or the density, under
      // different ids.
      if (c.density) {
        EXPECT_EQ(points, nullptr) << id;
        EXPECT_NE(density, nullptr) << id;
        EXPECT_NE(AllText(*panel).find(hartool::CountText(c.n) + " points shaded by density"),
                  std::string::npos)
            << id;
      } else {
        ASSERT_NE(points, nullptr) << id;
        EXPECT_EQ(DotsOf(*points).size(), c.n) << id;
        EXPECT_EQ(density, nullptr) << id;
      }
      // The extremes stay labelled either way.
      EXPECT_EQ(TextsOf(*panel, "observation-label").size(), 3u) << id;
    }
  }
}

// ---------------------------------------------------------------------------
// The estimates page against `har coefficients` on the same file.

struct CoefficientRow {
  std::string term, status;
  float estimate = 0.0f;
  // Empty where the table leaves the field blank, as it does for a term without an interval.
  std::optional<double> low, high;
};

std::vector<CoefficientRow> CoefficientsOf(const std::string& path) {
  const ToolRun run = RunTool({"coefficients", path, "--csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  hartool::CsvTable table;
  std::string msg;
  // The table is read with the tool's own CSV reader, which refuses rows of another width than the
  // header. A term name with a comma in it therefore arrives whole.
  EXPECT_TRUE(hartool::ParseCsv(run.out, "coefficients", table, msg)) << msg;
  std::vector<CoefficientRow> rows;
  for (const auto& record : table.rows) {
    const auto& f = record.fields;
    // By position the columns used are the term, the estimate, both ends of the interval and the
    // status. The braces follow the order of the members, so moving one would mix them up. The
    // estimate is read as a float, the precision in which the results file holds it.
    CoefficientRow row{f[0], f[7], std::strtof(f[1].c_str(), nullptr), {}, {}};
    if (!f[5].empty()) row.low = std::strtod(f[5].c_str(), nullptr);
    if (!f[6].empty()) row.high = std::strtod(f[6].c_str(), nullptr);
    rows.push_back(row);
  }
  return rows;
}

// Each term of the page: its name, status and figures, and its marks.
void ExpectEstimatesMatchCoefficients(const XmlElement& root, const std::string& results) {
  const XmlElement* estimates = FindById(root, "estimates");
  ASSERT_NE(estimates, nullptr);
  const auto terms = Descendants(*estimates, "g", "term");
  const std::vector<CoefficientRow> rows = CoefficientsOf(results);
  // Both lists are walked side by side, so the page must have the terms of the table in the same
  // order. A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(terms.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const CoefficientRow& row = rows[i];
    const XmlElement& term = *terms[i];
    SCOPED_TRACE(row.term);
    EXPECT_EQ(term.Attribute("data-term"), row.term);
    EXPECT_EQ(term.Attribute("data-status"), row.status);
    const auto texts = Descendants(term, "text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->text, row.term);
    const auto points = Descendants(term, "circle", "estimate");
    ASSERT_EQ(points.size(), 1u);
    const auto bars = Descendants(term, "line", "interval");
    if (row.low && row.high) {
      // The page's numbers are formatted here from the table's values, so the two commands are
      // held to the same figures and not merely to similar ones.
      EXPECT_EQ(texts[1]->text, hartool::ReadableNumber(row.estimate) + " [" +
                                    hartool::ReadableNumber(*row.low) + ", " +
                                    hartool::ReadableNumber(*row.high) + "]");
      EXPECT_FALSE(points[0]->HasClass("hollow"));
      ASSERT_EQ(bars.size(), 1u);
      // The point on its bar.
      EXPECT_LE(bars[0]->Number("x1"), points[0]->Number("cx"));
      EXPECT_GE(bars[0]->Number("x2"), points[0]->Number("cx"));
    } else {
      EXPECT_TRUE(points[0]->HasClass("hollow"));
      EXPECT_TRUE(bars.empty());
      // rfind with position 0 tests the beginning of the text. What follows the comma is the
      // reason for the missing interval, and it differs from term to term.
      EXPECT_EQ(texts[1]->text.rfind(hartool::ReadableNumber(row.estimate) + ", ", 0), 0u)
          << texts[1]->text;
    }
  }
}

TEST(PlotEstimates, TermsGroupedByVariableAsTheCoefficientTableHasThem) {
  ScratchDir dir;
  HandmadeFit fit = TwelveObservations();
  fit.names = {"x", "grp"};
  fit.kinds = {0.0f, 3.0f};
  // The constant, x, and levels 2 and 3 of grp. Level 1 of grp gets no entry of its own, and the
  // page shows no term for it.
  fit.parameters = 4;
  // x at level 1; grp at levels 2 and 3, level 3 with standard error 0 (not
  // estimated).
  fit.beta.clear();
  PutTerm(fit, 1, 1, 2.0f, 0.25f);
  PutTerm(fit, 2, 2, -1.5f, 0.5f);
  PutTerm(fit, 2, 3, 0.75f, 0.0f);
  fit.strings = {{"L002", {"low", "mid", "high"}}};
  const Page page = PlotPage(dir, fit, "estimates");
  CheckWithXmllintIfPresent(page.path);
  ExpectEstimatesMatchCoefficients(page.root, dir.File("results.har"));

  const XmlElement* estimates = FindById(page.root, "estimates");
  const auto variables = Descendants(*estimates, "g", "variable");
  ASSERT_EQ(variables.size(), 3u);  // (Intercept), x, grp
  // One term for the constant, one for x, and two for grp, whose first level is absent.
  const std::vector<size_t> terms_per_variable = {1, 1, 2};
  for (size_t v = 0; v < variables.size(); ++v) {
    EXPECT_EQ(Descendants(*variables[v], "g", "term").size(), terms_per_variable[v]);
    // A dashed line at 0 inside the variable's frame, and ticks below it.
    const auto zero = Descendants(*variables[v], "line", "zero");
    ASSERT_EQ(zero.size(), 1u);
    const XmlElement& frame = *Descendants(*variables[v], "rect", "plot-area").at(0);
    // Strictly inside the frame: the axis must take in 0 even when every estimate lies on one side
    // of it.
    EXPECT_GT(zero[0]->Number("x1"), frame.Number("x"));
    EXPECT_LT(zero[0]->Number("x1"), frame.Number("x") + frame.Number("width"));
    EXPECT_FALSE(TextsOf(*variables[v], "x-tick").empty());
  }
  // grp: -1.5 with its interval -1.5 -/+ 2.306 x 0.5 (8 df), 0.75 and 0.
  EXPECT_EQ(TextsOf(*variables[2], "x-tick"), (std::vector<std::string>{"-2", "-1", "0"}));
  // The level name comes from L002, the strings for the second variable.
  const std::string all = AllText(page.root);
  EXPECT_NE(all.find("grp = high"), std::string::npos);
  EXPECT_NE(all.find("0.75, not estimated"), std::string::npos);
  EXPECT_NE(all.find("Estimates with 95 % confidence intervals"), std::string::npos);
  EXPECT_NE(all.find("units of wage per unit"), std::string::npos);
}

TEST(PlotEstimates, ExactFitHasPointsWithoutIntervals) {
  ScratchDir dir;
  HandmadeFit fit = TwelveObservations();
  fit.residual.assign(12, 0.0f);
  fit.vr = 0.0f;
  // Standard errors and t values are 0 as well, as a perfect fit would give, so no term can have
  // an interval.
  fit.beta = {2.0f, 0.0f, 0.0f};
  fit.cnst = {1.0f, 0.0f, 0.0f};
  const Page page = PlotPage(dir, fit, "estimates");
  ExpectEstimatesMatchCoefficients(page.root, dir.File("results.har"));
  const std::string all = AllText(page.root);
  EXPECT_NE(all.find("Estimates (no confidence intervals)"), std::string::npos);
  EXPECT_NE(all.find("2, exact fit: no interval"), std::string::npos);
}

// Names from the file reach the page escaped, whatever bytes they hold.
TEST(PlotEstimates, NamesFromTheFileAreEscaped) {
  ScratchDir dir;
  HandmadeFit fit = TwelveObservations();
  fit.names = {"x", "grp"};
  fit.kinds = {0.0f, 2.0f};
  fit.parameters = 3;
  fit.beta.clear();
  PutTerm(fit, 1, 1, 2.0f, 0.25f);
  PutTerm(fit, 2, 2, 1.0f, 0.5f);
  fit.lhs_long_name = "Explained variable y<&>\"q\"";
  // ONAM supplies names that replace those in RVAR. The texts include a Latin-1 byte, an arrow in
  // UTF-8, and "]]>", which XML forbids in plain character data.
  fit.strings = {{"ONAM", {"a<b & \"c\"", "caf\xE9"}}, {"L002", {"low", "]]>'\xE2\x86\x92"}}};
  for (const char* what : {"estimates", "diagnostics"}) {
    SCOPED_TRACE(what);
    const Page page = PlotPage(dir, fit, what);
    CheckWithXmllintIfPresent(page.path);
    const std::string all = AllText(page.root);
    // The text has been decoded by the reader, so it is compared with the original characters.
    // Escaping twice would show up here as a visible "&amp;".
    EXPECT_NE(all.find("y<&>\"q\" ~ a<b & \"c\" + caf\xC3\xA9"), std::string::npos) << all;
    if (std::string(what) == "estimates") {
      const auto terms = Descendants(*FindById(page.root, "estimates"), "g", "term");
      // The constant comes first, so the terms with awkward names are at 1 and 2.
      ASSERT_EQ(terms.size(), 3u);
      EXPECT_EQ(terms[1]->Attribute("data-term"), "a<b & \"c\"");
      EXPECT_EQ(terms[2]->Attribute("data-term"), "caf\xC3\xA9 = ]]>'\xE2\x86\x92");
    }
  }
}

// ---------------------------------------------------------------------------
// Output files and refusals.

TEST(PlotFiles, OutputNamesFollowTheResultsFileOrTheOption) {
  using hartool::PlotPages;
  struct Case {
    std::string file, output;
    PlotPages pages;
    std::vector<std::string> paths;
  };
  // The ending of the results file is replaced, but a dot in a directory name, as in "a.b/out", is
  // no ending. A given output is taken as it stands for one page. For both pages its .svg is
  // removed, in either letter case, and the page's name is put before a new one.
  const std::vector<Case> cases = {
      {"dir/out.har", "", PlotPages::kDiagnostics, {"dir/out.svg"}},
      {"out", "", PlotPages::kEstimates, {"out.svg"}},
      {"a.b/out", "", PlotPages::kDiagnostics, {"a.b/out.svg"}},
      {"out.har", "", PlotPages::kAll, {"out-diagnostics.svg", "out-estimates.svg"}},
      {"out.har", "p.svg", PlotPages::kDiagnostics, {"p.svg"}},
      {"out.har", "p.SVG", PlotPages::kAll, {"p-diagnostics.svg", "p-estimates.svg"}},
      {"out.har", "plots/p", PlotPages::kAll, {"plots/p-diagnostics.svg", "plots/p-estimates.svg"}},
  };
  for (const Case& c : cases) {
    hartool::PlotOptions options;
    options.file = c.file;
    options.output = c.output;
    options.pages = c.pages;
    EXPECT_EQ(hartool::PlotOutputPaths(options), c.paths) << c.file << " " << c.output;
  }
}

TEST(PlotFiles, AllWritesBothPagesAndTheDefaultNameIsBesideTheResults) {
  ScratchDir dir;
  const std::string results = dir.Write("fit.har", BuildResults(TwelveObservations()));
  // Without --what the diagnostics page is drawn, and without -o it is named after the results
  // file and put beside it.
  ToolRun run = RunTool({"plot", results});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + dir.File("fit.svg") + "\n");
  XmlElement root;
  EXPECT_TRUE(ParseXml(ReadText(dir.File("fit.svg")), root));
  EXPECT_NE(FindById(root, "normal-qq"), nullptr);

  run = RunTool({"plot", results, "--what", "all", "-o", dir.File("p.svg")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Wrote " + dir.File("p-diagnostics.svg") + "\nWrote " +
                         dir.File("p-estimates.svg") + "\n");
  XmlElement diagnostics;
  XmlElement estimates;
  ASSERT_TRUE(ParseXml(ReadText(dir.File("p-diagnostics.svg")), diagnostics));
  ASSERT_TRUE(ParseXml(ReadText(dir.File("p-estimates.svg")), estimates));
  EXPECT_NE(FindById(diagnostics, "residuals-vs-fitted"), nullptr);
  EXPECT_EQ(FindById(diagnostics, "estimates"), nullptr);
  EXPECT_NE(FindById(estimates, "estimates"), nullptr);
  // With two pages the given name serves as a pattern, and no file of exactly that name appears.
  EXPECT_FALSE(std::filesystem::exists(dir.File("p.svg")));
}

// A file that is not a results file is refused with the header it lacks, as
// `har coefficients` refuses it; PRED only matters to the diagnostics.
// Nothing is written: an existing output keeps its content.
TEST(PlotFiles, MissingHeadersAreNamedAndNothingIsWritten) {
  struct Case {
    std::string without;
    std::string what;
    bool refused;
  };
  // Each header is tried with each choice of pages, since "all" must not write the page it could
  // draw before it refuses the other. PRED is listed by hand because the estimates do without it.
  std::vector<Case> cases;
  for (const std::string name : {"BETA", "CNST", "SMRY", "CTRL", "VSIZ", "RVAR"}) {
    for (const std::string what : {"diagnostics", "estimates", "all"}) {
      cases.push_back({name, what, true});
    }
  }
  cases.push_back({"PRED", "diagnostics", true});
  cases.push_back({"PRED", "all", true});
  cases.push_back({"PRED", "estimates", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.without + " " + c.what);
    ScratchDir dir;
    HandmadeFit fit = TwelveObservations();
    fit.without = c.without;
    const std::string results = dir.Write("r.har", BuildResults(fit));
    // An output from an earlier run, to show that a refusal comes before the file is opened for
    // writing.
    const std::string output = dir.WriteText("p.svg", "old plot");
    const ToolRun run = RunTool({"plot", results, "--what", c.what, "-o", output});
    if (!c.refused) {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "har: " + results + " is not an Olsfit results file: header " + c.without +
                           " is missing\n");
    EXPECT_EQ(ReadText(output), "old plot");
    EXPECT_FALSE(std::filesystem::exists(dir.File("p-diagnostics.svg")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("p-estimates.svg")));
    // The coefficients command does not read PRED, so it has no refusal to compare in that case.
    if (c.without != "PRED") {
      const ToolRun coefficients = RunTool({"coefficients", results});
      EXPECT_EQ(coefficients.err, run.err);
    }
  }
}

TEST(PlotFiles, PredOfTheWrongSizeAndTheResultsFileAsOutputAreRefused) {
  ScratchDir dir;
  // SMRY says 12 observations, PRED holds 11.
  const HandmadeFit twelve = TwelveObservations();
  // Built by hand because BuildResults takes all counts from one vector and so cannot make them
  // disagree. 11 x 3 gives the 33 values named in the message.
  HarFile file;
  file.AddRL("CTRL", {3}, {12.0f, 1.0f, 1.0f});
  file.AddRL("VSIZ", {1}, {0.0f});
  file.Add1C("RVAR", {"x"}, 12);
  file.AddRL("PRED", {11, 3}, std::vector<float>(33, 1.0f));
  file.AddRL("BETA", {3}, twelve.beta);
  file.AddRL("CNST", {3}, twelve.cnst);
  file.AddRL(
      "SMRY", {13},
      {4.0f, 0.8f, 0.78f, 40.0f, 0.0001f, 5.0f, 100.0f, 80.0f, 20.0f, 12.0f, 2.0f, 1.0f, 10.0f});
  const std::string short_pred = dir.Write("short.har", file.Build(Layout::kFujitsu));
  ToolRun run = RunTool({"plot", short_pred, "-o", dir.File("q.svg")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "har: " + short_pred +
                         ": header PRED holds 33 values where the summary's 12 observations ask "
                         "for 12 x 3 = 36\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("q.svg")));
  // The coefficient table does not need PRED.
  EXPECT_EQ(RunTool({"plot", short_pred, "--what", "estimates", "-o", dir.File("q.svg")}).status,
            0);

  // An output that is the results file itself would destroy it.
  const std::string results = dir.Write("r.har", BuildResults(twelve));
  // Compared byte for byte afterwards: the refusal must come before anything is written to the
  // file.
  const Bytes before = ReadFileBytes(results);
  run = RunTool({"plot", results, "-o", results});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("would replace the results file"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(results), before);
}

TEST(PlotFiles, HelpDescribesThePagesAndTheFiles) {
  const ToolRun run = RunTool({"plot", "--help"});
  EXPECT_EQ(run.status, 0);
  // A choice of words the help must contain, among them the limit for drawing single dots, so a
  // change of that limit has to reach the help as well.
  for (const char* text : {"--what", "diagnostics", "estimates", "-diagnostics.svg",
                           "standardised residual", "20,000", "rsvg-convert", "PRED"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  const ToolRun bad = RunTool({"plot", "r.har", "--what", "pictures"});
  // Status 2 is for a wrong command line, as opposed to the 1 of a file that is refused.
  EXPECT_EQ(bad.status, 2);
}

// ---------------------------------------------------------------------------
// The bundled example, drawn and rendered.

#if defined(HAR_BINARY) && defined(OLSFIT_BINARY)

class PlotExample : public ::testing::Test {
 protected:
  // Runs once for the whole suite and takes the real path of a user: the CSV file becomes X.har,
  // the regression program turns it into OUT.har, and that is plotted. Each step needs the file of
  // the one before, so a failure ends the set-up.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<ScratchDir>();
    const std::string csv = std::string(PROJECT_TEST_DATA_DIR) + "/../../examples/household.csv";
    ToolRun run =
        RunCommand(dir_->path(), ShellQuote(HAR_BINARY) + " regression-input " + ShellQuote(csv) +
                                     " -o X.har --y spending --categorical region "
                                     "--categorical urban");
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunCommand(dir_->path(), ShellQuote(OLSFIT_BINARY) + " X.har OUT.har");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    run = RunCommand(dir_->path(), ShellQuote(HAR_BINARY) + " plot OUT.har --what all -o p.svg");
    ASSERT_EQ(run.status, 0) << run.err;
  }
  // Destroys the scratch directory object when the suite ends instead of leaving it to the end of
  // the program.
  static void TearDownTestSuite() { dir_.reset(); }
  static std::string File(const std::string& name) { return dir_->File(name); }

  // Static because all tests share the same files. They may add files, such as the PNG pictures,
  // but must not change those made by the set-up.
  static std::unique_ptr<ScratchDir> dir_;
};
std::unique_ptr<ScratchDir> PlotExample::dir_;

TEST_F(PlotExample, PagesNameTheModelAndMatchTheCoefficients) {
  XmlElement diagnostics;
  ASSERT_TRUE(ParseXml(ReadText(File("p-diagnostics.svg")), diagnostics));
  CheckWithXmllintIfPresent(File("p-diagnostics.svg"));
  const std::string heading = AllText(diagnostics);
  EXPECT_NE(heading.find("spending ~ income + hhsize + region + urban"), std::string::npos);
  // 400 observations less 7 parameters leave the 393 degrees of freedom. The standard error is
  // rounded to four digits, as elsewhere on the page.
  EXPECT_NE(heading.find("OUT.har \u00b7 n = 400 \u00b7 7 parameters \u00b7 residual SE 1628 on "
                         "393 df"),
            std::string::npos);
  for (const char* id : {"residuals-vs-fitted", "normal-qq", "scale-location"}) {
    EXPECT_EQ(DotsOf(*FindById(diagnostics, std::string(id) + "-points")).size(), 400u) << id;
  }
  XmlElement estimates;
  ASSERT_TRUE(ParseXml(ReadText(File("p-estimates.svg")), estimates));
  ExpectEstimatesMatchCoefficients(estimates, File("OUT.har"));
  // The constant has a frame of its own and is counted beside the four variables of the formula.
  EXPECT_EQ(Descendants(*FindById(estimates, "estimates"), "g", "variable").size(), 5u);
}

#ifdef HAVE_LIBPNG
// The page as a renderer draws it: its size, and ink in every panel.
struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  // Four bytes for each pixel, row after row from the top, with no padding between rows.
  std::vector<unsigned char> rgba;
  // Pixels in [x0, x1) x [y0, y1) that are not (nearly) white.
  size_t Inked(unsigned x0, unsigned y0, unsigned x1, unsigned y1) const {
    size_t inked = 0;
    for (unsigned y = y0; y < y1; ++y) {
      for (unsigned x = x0; x < x1; ++x) {
        // The index is computed in size_t so that large pictures do not overflow it. The rectangle
        // must lie within the picture, as nothing here checks it.
        const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        // Fully transparent pixels do not count. One channel below 235 is enough, so light colours
        // count as ink while faint smoothing next to white does not.
        if (p[3] > 0 && (p[0] < 235 || p[1] < 235 || p[2] < 235)) ++inked;
      }
    }
    return inked;
  }
};

std::optional<Picture> ReadPng(const std::string& path) {
  png_image image{};
  // libpng's simplified interface wants the version set before the first call. The output format
  // is chosen between reading the header and reading the pixels, and libpng converts whatever the
  // file holds to it.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for rows without gaps, which is the layout Inked expects.
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

TEST_F(PlotExample, ARendererDrawsEveryPanel) {
  // A skip and not a failure: the renderer is an optional program, and the XML checks above do not
  // need it.
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps installs it)";
  }
  for (const char* page : {"p-diagnostics", "p-estimates"}) {
    SCOPED_TRACE(page);
    const ToolRun run =
        RunCommand(dir_->path(), std::string("rsvg-convert -o ") + page + ".png " + page + ".svg");
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const auto diagnostics = ReadPng(File("p-diagnostics.png"));
  ASSERT_TRUE(diagnostics.has_value());
  EXPECT_EQ(diagnostics->width, 800u);
  EXPECT_EQ(diagnostics->height, 1000u);
  // White background, then ink in each quarter's plotting area (points,
  // lines, bars), but far from all of it.
  const size_t total = diagnostics->Inked(0, 0, 800, 1000);
  // Between 2% and half of the 800,000 pixels, that is 16,000 to 400,000. This rules out both an
  // empty page and one filled with colour.
  EXPECT_GT(total, 800u * 1000u / 50);
  EXPECT_LT(total, 800u * 1000u / 2);
  // The left and top edges of the plotting areas, two columns by two rows. The counted rectangle
  // starts 5 pixels further in, so the frame's own left and top lines do not pass for data. Moving
  // a panel on the page means changing these numbers.
  for (const unsigned left : {72u, 472u}) {
    for (const unsigned top : {140u, 560u}) {
      EXPECT_GT(diagnostics->Inked(left + 5, top + 5, left + 300, top + 305), 2000u)
          << left << ", " << top;
    }
  }
  const auto estimates = ReadPng(File("p-estimates.png"));
  ASSERT_TRUE(estimates.has_value());
  EXPECT_EQ(estimates->width, 800u);
  // Only a least height is asked for here, while the width is fixed at 800.
  EXPECT_GT(estimates->height, 400u);
  EXPECT_GT(estimates->Inked(252, 0, 560, estimates->height), 3000u);
}
#endif  // HAVE_LIBPNG

#endif  // HAR_BINARY && OLSFIT_BINARY

}  // namespace
}  // namespace olsfit::test
