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
// A longer text is kept whole: for a value that ends its line.
std::string FixedField(double x, int width, int decimals);
// FixedField for a value that other text follows on its line: a value whose
// fixed-point text is longer than width is written in exponent form
// (1.2345E+12) with as many digits as fill the width, so what follows stays
// in its place. Values that fit are written exactly as FixedField writes
// them.
std::string BoundedField(double x, int width, int decimals);
// BoundedField for a column of a table, where fields follow each other with
// no separator: the value must leave at least one leading blank, so it is
// written in exponent form when its fixed-point text is longer than
// width - 1.
std::string ColumnField(double x, int width, int decimals);

}  // namespace olsfit
