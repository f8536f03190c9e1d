/*
 * Checks that FailWith and Fail return false and that each Fail appends its own tag behind those
 * already in msg.
 */
#include "support/message.h"

#include <gtest/gtest.h>

namespace olsfit {
namespace {

TEST(Message, TagsReadFromTheInnermostFaultOutwards) {
  std::string msg;
  EXPECT_FALSE(FailWith(msg, "Unexpected end-of-file", "FileRead"));
  EXPECT_FALSE(Fail(msg, "ChkRecLen"));
  EXPECT_FALSE(Fail(msg, "GetLaheyRecA"));
  EXPECT_EQ(msg, "Unexpected end-of-file [FileRead] [ChkRecLen] [GetLaheyRecA]");
}

}  // namespace
}  // namespace olsfit
