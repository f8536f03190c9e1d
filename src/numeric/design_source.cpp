#include "numeric/design_source.h"

#include <cmath>

#include "support/wide_clones.h"

namespace olsfit {

namespace {

// Every pass over the design calls this for each categorical variable and
// block of rows: wide vectors compare several codes at a time.
OLSFIT_WIDE_CLONES void Positions(const float* codes, double top, std::uint32_t* out,
                                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const double code = codes[i];
    const bool dummy = code >= 2.0 && code <= top && std::floor(code) == code;
    out[i] = dummy ? static_cast<std::uint32_t>(code) - 1 : 0;
  }
}

}  // namespace

void CategoryPositions(const CategoryColumns& category, std::size_t first,
                       std::span<std::uint32_t> out) {
  Positions(category.codes.data() + first, static_cast<double>(category.levels), out.data(),
            out.size());
}

}  // namespace olsfit
