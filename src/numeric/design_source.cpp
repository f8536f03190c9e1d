#include "numeric/design_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/wide_clones.h"

namespace olsfit {

namespace {

// Up to this many levels, a scan of the block once per level, comparing
// every code with it, is the faster way to the positions: it vectorises,
// where the test of one code at a time does not, and its cost grows with
// the levels (measured: a third of the per-code test's time at 16 levels,
// three fifths at 32).
constexpr int kLevelScanLimit = 32;

OLSFIT_WIDE_CLONES void ScanLevels(const float* codes, int levels, std::uint32_t* out,
                                   std::size_t count) {
  std::fill(out, out + count, 0u);
  for (int level = 2; level <= levels; ++level) {
    const auto value = static_cast<float>(level);
    const auto position = static_cast<std::uint32_t>(level - 1);
    for (std::size_t i = 0; i < count; ++i) out[i] = codes[i] == value ? position : out[i];
  }
}

}  // namespace

void CategoryPositions(const CategoryColumns& category, std::size_t first,
                       std::span<std::uint32_t> out) {
  const float* codes = category.codes.data() + first;
  if (category.levels <= kLevelScanLimit) {
    ScanLevels(codes, category.levels, out.data(), out.size());
    return;
  }
  const auto top = static_cast<double>(category.levels);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double code = codes[i];
    const bool dummy = code >= 2.0 && code <= top && std::floor(code) == code;
    out[i] = dummy ? static_cast<std::uint32_t>(code) - 1 : 0;
  }
}

}  // namespace olsfit
