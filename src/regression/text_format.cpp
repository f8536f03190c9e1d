#include "regression/text_format.h"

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

std::string FixedField(double x, int width, int decimals) {
  if (std::isnan(x)) {
    x = 0.0;
  } else if (std::isinf(x)) {
    x = std::copysign(std::numeric_limits<double>::max(), x);
  }
  // The largest double needs 309 digits before the point.
  std::vector<char> text(static_cast<size_t>(330 + decimals));
  const int n = std::snprintf(text.data(), text.size(), "%.*f", decimals, x);
  return RightAligned(std::string_view(text.data(), n > 0 ? static_cast<size_t>(n) : 0), width);
}

}  // namespace olsfit
