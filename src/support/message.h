// File: support/message.h
//
// The error convention shared by the record layer, the HAR library and the
// memory helpers: an operation returns a bool and fills a message passed by
// reference. The message is cleared on entry; the text is set once where the
// fault is found, and each routine on the way out appends one blank and its
// own tag in square brackets, so a message reads from the innermost fault
// outwards: "Unexpected end-of-file [FileRead] [ChkRecLen] [GetLaheyRecA]".
// Line breaks inside messages are carriage return plus line feed.
#pragma once

#include <string>
#include <string_view>

namespace olsfit {

// Line break used inside messages (they are part of the system's output).
inline constexpr std::string_view kMsgBreak = "\r\n";

// Appends " [tag]" to msg and reports failure. The tag is the routine's name,
// spelled as a literal at the call site, or a name with a header inside
// ("ReadHeaderData:" + name).
[[nodiscard]] inline bool Fail(std::string& msg, std::string_view tag) {
  msg.append(" [").append(tag).append("]");
  return false;
}

// Sets the text of a fault found here, then tags it: the first step of a
// failing path.
[[nodiscard]] inline bool FailWith(std::string& msg, std::string_view text,
                                   std::string_view tag) {
  msg.assign(text);
  return Fail(msg, tag);
}

}  // namespace olsfit
