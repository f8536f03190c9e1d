// File: support/display_text.h
//
// Text that came from a file or a user, made fit to be shown in a message or
// on a terminal: a field of ten megabytes, a NUL byte, an escape sequence or a
// byte that is not UTF-8 would otherwise end up in the user's console as it
// stands. Also the UTF-8 check the CSV reader and the displays share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace olsfit {

// Characters of a text DisplayText shows before it cuts it.
inline constexpr std::size_t kDisplayedCharacters = 60;

// The text with every control character and every byte outside a valid UTF-8
// sequence escaped: \0, \t, \n, \r, \\, else \xHH (a backslash is doubled, so
// the escapes cannot be confused with the text). A text of more than
// max_characters characters is cut there, no character split, and ends with
// "... (N bytes)". Printable ASCII and valid UTF-8 stand as they are.
std::string DisplayText(std::string_view text,
                        std::size_t max_characters = kDisplayedCharacters);

// Length of the valid UTF-8 sequence at text[i] (i < text.size()): 1 for
// ASCII, 2 to 4 for a valid multi-byte character, 0 for a byte that starts
// none (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a code point beyond Unicode).
std::size_t Utf8CharacterLength(std::string_view text, std::size_t i);

// Offset of the first byte of text that is not part of valid UTF-8, or
// text.size() when all of it is.
std::size_t FirstInvalidUtf8(std::string_view text);

}  // namespace olsfit
