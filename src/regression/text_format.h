// File: regression/text_format.h
//
// The field formats of the console and the text report: a value
// right-aligned in a width (padded on the left with blanks, never cut) and
// reals in fixed-point notation with a given number of decimals, always with
// the "C" locale's decimal point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace olsfit {

// text right-aligned in width characters; a longer text is kept whole.
std::string RightAligned(std::string_view text, int width);
// The integer right-aligned in width characters.
std::string IntField(int64_t value, int width);
// x in fixed-point notation with exactly `decimals` decimals, right-aligned
// in width characters. A value that is not finite is written as if it were
// the nearest finite double (NaN as 0), so no field ever reads "inf" or "nan".
std::string FixedField(double x, int width, int decimals);

}  // namespace olsfit
