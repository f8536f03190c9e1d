#include "regression/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace olsfit {

std::string RightAligned(std::string_view text, int width) {
  std::string field;
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    field.assign(static_cast<size_t>(width) - text.size(), ' ');
  }
  field.append(text);
  return field;
}

std::string IntField(int64_t value, int width) {
  return RightAligned(std::to_string(value), width);
}

namespace {

double Finite(double x) {
  if (std::isnan(x)) return 0.0;
  if (std::isinf(x)) return std::copysign(std::numeric_limits<double>::max(), x);
  return x;
}

std::string Fixed(double x, int decimals) {
  // The largest double needs 309 digits before the point.
  std::vector<char> text(static_cast<size_t>(330 + decimals));
  const int n = std::snprintf(text.data(), text.size(), "%.*f", decimals, x);
  return std::string(text.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// x in exponent form with the most significant digits that fit in `room`
// characters; at least one digit, even where that does not fit.
std::string Exponent(double x, int room) {
  std::string best;
  for (int digits = std::max(room - 6, 0); digits >= 0; --digits) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.*E", digits, x);
    best.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
    if (static_cast<int>(best.size()) <= room) break;
  }
  return best;
}

// Fixed-point when it fits in `room`, else exponent form.
std::string FittedField(double x, int width, int decimals, int room) {
  x = Finite(x);
  std::string text = Fixed(x, decimals);
  if (static_cast<int>(text.size()) > room) text = Exponent(x, room);
  return RightAligned(text, width);
}

}  // namespace

std::string FixedField(double x, int width, int decimals) {
  return RightAligned(Fixed(Finite(x), decimals), width);
}

std::string BoundedField(double x, int width, int decimals) {
  return FittedField(x, width, decimals, width > 0 ? width : std::numeric_limits<int>::max());
}

std::string ColumnField(double x, int width, int decimals) {
  return FittedField(x, width, decimals, width > 1 ? width - 1 : std::numeric_limits<int>::max());
}

}  // namespace olsfit
