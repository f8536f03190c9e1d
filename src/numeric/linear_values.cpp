#include "numeric/linear_values.h"

#include <cstddef>
#include <span>

namespace olsfit {

void LinearModelValues(const TMatrix& U, const TVector& B, int N, int Nvar, bool WithConstant,
                       TVector& Ycalc) {
  const auto n = static_cast<std::size_t>(N);
  const std::span<double> fitted = std::span<double>(Ycalc).subspan(1, n);
  const double start = WithConstant ? B[0] : 0.0;
  for (std::size_t i = 0; i < n; ++i) fitted[i] = start;
  for (int j = 1; j <= Nvar; ++j) {
    const double bj = B[static_cast<std::size_t>(j)];
    const std::span<const double> xj = U[static_cast<std::size_t>(j)].subspan(1, n);
    for (std::size_t i = 0; i < n; ++i) fitted[i] = fitted[i] + bj * xj[i];
  }
}

}  // namespace olsfit
