// Hostile CSV files through har regression-input: text in another encoding,
// NUL bytes, control characters and fields of megabytes. Each is refused
// with a message a user can act on: what the file is, where, and what to do;
// values from the file are shown escaped and cut, never as they stand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/record_builder.h"
#include "tools/tool_run.h"

namespace olsfit::test {
namespace {

// The text in UTF-16, little- or big-endian, with or without the
// byte-order mark (ASCII text only).
std::string Utf16(std::string_view text, bool little_endian, bool mark) {
  std::string out;
  if (mark) out += little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char c : text) {
    out += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
  }
  return out;
}

struct HostileCase {
  std::string name;
  std::string csv;
  std::string message;  // "{csv}" stands for the file's path
};

std::vector<HostileCase> HostileFiles() {
  const std::string utf16 =
      "{csv}: the file is UTF-16 text (it begins with a UTF-16 byte-order mark), not UTF-8; "
      "convert it to UTF-8 first, for example with iconv -f UTF-16 -t UTF-8 {csv} > "
      "converted.csv (or save it from the spreadsheet as \"CSV UTF-8\")";
  const std::string plain = "y,a,b\n1,2,3\n4,5,7\n2,1,1\n";
  const std::string huge(10'000'000, '7');
  std::vector<HostileCase> cases = {
      {"UTF-16, little-endian, with its mark", Utf16(plain, true, true), utf16},
      {"UTF-16, big-endian, with its mark", Utf16(plain, false, true), utf16},
      {"UTF-16 without a mark", Utf16(plain, true, false),
       "{csv}: the file is UTF-16 text, not UTF-8; convert it to UTF-8 first, for example with "
       "iconv -f UTF-16 -t UTF-8 {csv} > converted.csv (or save it from the spreadsheet as "
       "\"CSV UTF-8\")"},
      {"Windows-1252", "y,caf\xE9\n1,2\n3,4\n",
       "{csv}, line 1: the byte 0xE9 (in \"y,caf\\xE9\") is not UTF-8: the file is in another "
       "encoding, such as Windows-1252 or Latin-1; convert it to UTF-8 first, for example with "
       "iconv -f WINDOWS-1252 -t UTF-8 {csv} > converted.csv"},
      {"a NUL byte in a column name", std::string("y,a\0b,c\n1,2,3\n", 14),
       "{csv}, line 1: a NUL byte (shown as \\0 in \"y,a\\0b,c\"): a text file holds none; is "
       "this a CSV file?"},
      {"a NUL byte in a value", std::string("y,a\n1,2\n3,\0\n", 12),
       "{csv}, line 3: a NUL byte (shown as \\0 in \"3,\\0\"): a text file holds none; is this a "
       "CSV file?"},
      {"a field of ten megabytes", "y,a\n1," + huge + "x\n2,3\n",
       "{csv}, line 2, column \"a\": \"" + std::string(60, '7') +
           "... (10000001 bytes)\" is not a number"},
      {"an escape sequence", "y,a\n1,\x1b[31mred\n2,3\n",
       "{csv}, line 2, column \"a\": \"\\x1B[31mred\" is not a number"},
      {"a tab and a carriage return inside quotes", "y,a\n1,\"x\ty\rz\"\n2,3\n",
       "{csv}, line 2, column \"a\": \"x\\ty\\rz\" is not a number"},
      {"a quote followed by a character of two bytes", "y,a\n1,\"2\"\xC3\xA9\n",
       "{csv}, line 2: a closing quote is followed by \"\xC3\xA9\" instead of a comma or the end "
       "of the line"},
  };
  return cases;
}

TEST(HostileCsvTest, RefusedWithMessagesAUserCanActOn) {
  ScratchDir dir;
  for (const HostileCase& c : HostileFiles()) {
    SCOPED_TRACE(c.name);
    const std::string csv = dir.WriteText("hostile.csv", c.csv);
    const std::string out = dir.File("out.har");
    const ToolRun run = RunTool({"regression-input", csv, "-o", out, "--y", "y"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "har: " + WithPath(c.message, csv) + "\n");
  }
}

}  // namespace
}  // namespace olsfit::test
