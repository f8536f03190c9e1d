// Text forms: shortest single-precision text, CSV fields, JSON strings.
#include "tools/har/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace olsfit::hartool {
namespace {

// Each finite case is checked twice: for its exact text, and for strtof giving the single back.
// The second check cannot see a lost sign of zero, since -0.0f == 0.0f; the text "-0" does that.
TEST(TextFormatTest, ShortestFloatReadsBackToTheSameSingle) {
  struct Case {
    float value;
    std::string text;
  };
  // The cases sit at the edges of shortest text: one third needs eight digits, as 0.3333333 reads
  // back as another single, while 1e-45 is enough for the smallest denormal, about 1.4e-45, the
  // nearest single to it.
  const std::vector<Case> cases = {
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {424242.0f, "424242"},
      {1e6f, "1e+06"},
      {-2.5f, "-2.5"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {51403.98f, "51403.98"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = ShortestFloat(c.value);
    EXPECT_EQ(text, c.text);
    if (std::isfinite(c.value)) {
      EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value);
    }
  }
  EXPECT_EQ(ShortestFloat(std::numeric_limits<float>::quiet_NaN()), "nan");
  // JSON has no literal for NaN, so null takes its place.
  EXPECT_EQ(JsonFloat(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(JsonFloat(0.1f), "0.1");
}

TEST(TextFormatTest, CsvFieldsAreQuotedOnlyWhenNeeded) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
}

TEST(TextFormatTest, JsonStringsAreAlwaysValidJson) {
  EXPECT_EQ(JsonString("plain"), "\"plain\"");
  EXPECT_EQ(JsonString("q\"b\\s"), "\"q\\\"b\\\\s\"");
  EXPECT_EQ(JsonString("t\tn\nr\r"), "\"t\\tn\\nr\\r\"");
  EXPECT_EQ(JsonString(std::string("\x01\x7f", 2)), "\"\\u0001\\u007f\"");
  // Valid UTF-8 passes; a stray byte is taken as Latin-1.
  EXPECT_EQ(JsonString("Z\xC3\xBCrich"), "\"Z\xC3\xBCrich\"");
  EXPECT_EQ(JsonString("Z\xFCrich"), "\"Z\\u00fcrich\"");
  // Overlong forms and surrogates are no UTF-8.
  EXPECT_EQ(JsonString("\xC0\xAF"), "\"\\u00c0\\u00af\"");
  // Decoded, these bytes would give U+D800, a surrogate, so each of the three is escaped on its
  // own.
  EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\\u00ed\\u00a0\\u0080\"");
  EXPECT_EQ(JsonString("\xF0\x9F\x98\x80"), "\"\xF0\x9F\x98\x80\"");
  EXPECT_EQ(JsonString("\xE2\x82"), "\"\\u00e2\\u0082\"");
}

TEST(TextFormatTest, TablesAlignTheirColumns) {
  // True marks a right-aligned column. Widths come from the longest cell, 6 for "longer" and 5 for
  // "value", with two blanks between columns; the empty last cell leaves no blanks at the end of
  // its line.
  TextTable table({false, true, false});
  table.AddRow({"name", "value", "note"});
  table.AddRow({"a", "1.5", "x"});
  table.AddRow({"longer", "-20", ""});
  std::ostringstream out;
  table.Print(out);
  EXPECT_EQ(out.str(),
            "name    value  note\n"
            "a         1.5  x\n"
            "longer    -20\n");
}

}  // namespace
}  // namespace olsfit::hartool
