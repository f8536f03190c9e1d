#include "numeric/design_source.h"

#include <cmath>
#include <cstdint>

namespace olsfit {

void CategoryPositions(const CategoryColumns& category, std::size_t first,
                       std::span<std::uint32_t> out) {
  const float* codes = category.codes.data() + first;
  const auto top = static_cast<double>(category.levels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double code = codes[i];
    const bool dummy = code >= 2.0 && code <= top && std::floor(code) == code;
    out[i] = dummy ? static_cast<std::uint32_t>(code) - 1 : 0;
  }
}

}  // namespace olsfit
