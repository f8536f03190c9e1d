#include "support/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace olsfit {
namespace {

TEST(DisplayTextTest, EscapesWhatATerminalWouldActOnAndCutsLongText) {
  EXPECT_EQ(DisplayText("plain text, é and ∑"), "plain text, é and ∑");
  EXPECT_EQ(DisplayText(std::string("a\0b\x7f\x1b\\", 6)), "a\\0b\\x7F\\x1B\\\\");
  EXPECT_EQ(DisplayText("\xC3"), "\\xC3");          // a cut sequence
  EXPECT_EQ(DisplayText("\xC0\xAF"), "\\xC0\\xAF");  // an overlong form
  EXPECT_EQ(DisplayText("\xED\xA0\x80"), "\\xED\\xA0\\x80");  // a surrogate
  EXPECT_EQ(DisplayText("abcdef", 3), "abc... (6 bytes)");
  // Cut by characters, never inside one.
  EXPECT_EQ(DisplayText("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9... (6 bytes)");
  EXPECT_EQ(FirstInvalidUtf8("ab\xC3\xA9z\xFF"), 5u);
  EXPECT_EQ(FirstInvalidUtf8("ab"), 2u);
}

}  // namespace
}  // namespace olsfit
