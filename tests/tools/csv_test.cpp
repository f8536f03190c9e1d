// The CSV reader: quoting, line ends, the byte-order mark, separators other
// than the comma, and its refusals.
#include "tools/har/csv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace olsfit::hartool {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// One text that ParseCsv must accept, with the header, the fields and the row positions it must
// give back for it.
struct ParseCase {
  std::string name;
  std::string text;
  std::vector<std::string> header;
  Rows rows;
  std::vector<int64_t> lines;  // line each row starts on
};

TEST(CsvTest, ParsesQuotingLineEndsAndTheByteOrderMark) {
  const std::vector<ParseCase> cases = {
      {"plain LF", "a,b\n1,2\n3,4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}, {2, 3}},
      {"CRLF, no final line end",
       "a,b\r\n1,2\r\n3,4",
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}},
       {2, 3}},
      {"lone CR", "a,b\r1,2\r", {"a", "b"}, {{"1", "2"}}, {2}},
      {"byte-order mark", "\xEF\xBB\xBFx,y\n1,2\n", {"x", "y"}, {{"1", "2"}}, {2}},
      {"embedded comma", "name,v\n\"Smith, J\",1\n", {"name", "v"}, {{"Smith, J", "1"}}, {2}},
      {"doubled quotes", "q,v\n\"say \"\"hi\"\"\",2\n", {"q", "v"}, {{"say \"hi\"", "2"}}, {2}},
      {"line breaks inside quotes",
       "t,v\n\"two\r\nlines\",1\n\"x\ny\",2\n",
       {"t", "v"},
       {{"two\r\nlines", "1"}, {"x\ny", "2"}},
       {2, 4}},
      {"quoted empty field", "a,b\n\"\",1\n", {"a", "b"}, {{"", "1"}}, {2}},
      {"empty fields", "a,b,c\n,,\n", {"a", "b", "c"}, {{"", "", ""}}, {2}},
      {"blank lines skipped",
       "\na,b\n\n1,2\n  \n3,4\n\n",
       {"a", "b"},
       {{"1", "2"}, {"3", "4"}},
       {4, 6}},
      {"quote inside an unquoted field kept", "a,b\n5\"x,1\n", {"a", "b"}, {{"5\"x", "1"}}, {2}},
      {"blanks around a quoted field", "a,b\n \"x\" ,1\n", {"a", "b"}, {{"x", "1"}}, {2}},
      {"header names trimmed", " a , b\n1,2\n", {"a", "b"}, {{"1", "2"}}, {2}},
      {"header only", "a,b\n", {"a", "b"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvTable table;
    std::string msg;
    // ASSERT leaves the whole test, not just this round, so after a refused text the later cases
    // do not run. The message is printed to say why.
    ASSERT_TRUE(ParseCsv(c.text, "data.csv", table, msg)) << msg;
    EXPECT_EQ(msg, "");
    EXPECT_EQ(table.header, c.header);
    // Fields and line numbers are split into two lists, so that a wrong position and a wrong field
    // show up as separate failures.
    Rows rows;
    std::vector<int64_t> lines;
    for (const auto& r : table.rows) {
      rows.push_back(r.fields);
      lines.push_back(r.line);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(CsvTest, RefusesMalformedText) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unclosed quote", "a,b\n1,\"open\n2,3\n",
       "data.csv, line 2: a quoted field is not closed before the end of the file"},
      {"text after closing quote", "a,b\n\"x\"y,1\n",
       "data.csv, line 2: a closing quote is followed by \"y\" instead of a comma or the end "
       "of the line"},
      {"too few fields", "a,b,c\n1,2,3\n4,5\n",
       "data.csv, line 3: 2 fields, but the header row has 3"},
      {"too many fields", "a\n1\n2,3\n", "data.csv, line 3: 2 fields, but the header row has 1"},
      {"row after quoted line break counts lines", "a,b\n\"x\ny\",1\n2\n",
       "data.csv, line 4: 1 field, but the header row has 2"},
      {"empty file", "", "data.csv: no header row (the file holds no data)"},
      {"only blank lines", "\r\n\r\n", "data.csv: no header row (the file holds no data)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvTable table;
    std::string msg;
    EXPECT_FALSE(ParseCsv(c.text, "data.csv", table, msg));
    EXPECT_EQ(msg, c.message);
  }
}

// The separator is the optional fifth argument, left out in the tests above. With a tab as
// separator, blanks around a quoted field are still dropped, but a tab must end a field: two tabs
// before "q" mean two empty fields, not blanks to skip.
TEST(CsvTest, ParsesOtherSeparators) {
  struct Case {
    std::string name;
    char separator;
    std::string text;
    std::vector<std::string> header;
    Rows rows;
  };
  const std::vector<Case> cases = {
      // Locales with a decimal comma: the comma is an ordinary character.
      {"semicolon, decimal commas kept",
       ';',
       "\"y\";\"x\"\r\n3,14;\"a;b\"\r\n",
       {"y", "x"},
       {{"3,14", "a;b"}}},
      {"tab, empty field before a quoted one",
       '\t',
       "a\tb\tc\n\t\t\"q\"\n",
       {"a", "b", "c"},
       {{"", "", "q"}}},
      {"tab right after a closing quote", '\t', "a\tb\n\"x\"\t1\n", {"a", "b"}, {{"x", "1"}}},
      {"blanks around a quoted field with tabs",
       '\t',
       "a\tb\n \"x\" \t1\n",
       {"a", "b"},
       {{"x", "1"}}},
      {"any character", '|', "a|b\n\"1|2\"|3\n", {"a", "b"}, {{"1|2", "3"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsvTable table;
    std::string msg;
    ASSERT_TRUE(ParseCsv(c.text, "data.csv", table, msg, c.separator)) << msg;
    EXPECT_EQ(table.header, c.header);
    Rows rows;
    for (const auto& r : table.rows) rows.push_back(r.fields);
    EXPECT_EQ(rows, c.rows);
  }
  // With a semicolon as separator, a comma after a closing quote is stray text. The refusal must
  // name the separator in use and not the comma.
  CsvTable table;
  std::string msg;
  EXPECT_FALSE(ParseCsv("a;b\n\"x\",1;2\n", "data.csv", table, msg, ';'));
  EXPECT_EQ(msg,
            "data.csv, line 2: a closing quote is followed by \",\" instead of a semicolon or "
            "the end of the line");
}

// The header row alone decides. One comma against one semicolon gives the comma, two tabs against
// one semicolon give the tab, and a header without any separator falls back to the comma. Decimal
// commas in the rows below have no say.
TEST(CsvTest, DetectsTheSeparatorFromTheHeaderRow) {
  struct Case {
    std::string name;
    std::string text;
    char separator;
  };
  const std::vector<Case> cases = {
      {"commas", "a,b;c\n1,2\n", ','},
      {"semicolons, decimal commas below", "a;b\n1,5;2,5\n", ';'},
      {"tabs", "a\tb\n1,5\t2\n", '\t'},
      {"a comma inside quotes does not count", "\"a,b\";\"c\"\n1;2\n", ';'},
      {"a quoted line break does not end the row", "\"a\nb\";c\n1;2\n", ';'},
      {"blank lines and the byte-order mark before the header", "\xEF\xBB\xBF\n \t\na;b\n", ';'},
      {"more tabs than semicolons", "a;x\tb\tc\n", '\t'},
      {"one column", "y\n1\n", ','},
      {"empty", "", ','},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectSeparator(c.text), c.separator);
  }
}

TEST(CsvTest, SeparatorNames) {
  // A separator can be given as a word, as the character itself, or as a backslash followed by t.
  // Refused are the empty name, longer unknown names, the quote, the blank, the line feed and a
  // lone byte beyond ASCII.
  const std::vector<std::pair<std::string, std::optional<char>>> cases = {
      {"comma", ','},         {"semicolon", ';'},   {"tab", '\t'},       {"\t", '\t'},
      {"\\t", '\t'},          {";", ';'},           {"|", '|'},          {"", std::nullopt},
      {"ab", std::nullopt},   {"\"", std::nullopt}, {" ", std::nullopt}, {"\n", std::nullopt},
      {"\xC2", std::nullopt},
  };
  for (const auto& [name, separator] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SeparatorFromName(name), separator);
  }
  // The way back, for use in messages: a separator without a word of its own is shown in quotes.
  EXPECT_EQ(SeparatorName(','), "comma");
  EXPECT_EQ(SeparatorName(';'), "semicolon");
  EXPECT_EQ(SeparatorName('\t'), "tab");
  EXPECT_EQ(SeparatorName('|'), "\"|\"");
}

TEST(CsvTest, ReadingAMissingFileSaysWhy) {
  CsvTable table;
  std::string msg;
  EXPECT_FALSE(ReadCsvFile("/nonexistent/dir/data.csv", table, msg));
  // The end of the message is the system's own text for a missing file.
  EXPECT_EQ(msg, "cannot read /nonexistent/dir/data.csv: No such file or directory");
}

}  // namespace
}  // namespace olsfit::hartool
