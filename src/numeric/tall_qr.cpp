#include "numeric/tall_qr.h"

#include <cmath>
#include <cstddef>

namespace olsfit::qr_detail {

namespace {

// Sums over a block run in kLanes interleaved partial sums, added in a fixed
// order at the end: independent chains the compiler can put in vector
// registers without reassociating anything, so the result does not depend on
// the instruction set.
constexpr int kLanes = 8;
static_assert(kBlockRows % kLanes == 0);

using Column = std::span<double, kBlockRows>;

double CombineLanes(const double (&acc)[kLanes]) {
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

double SumOfSquares(Column x) {
  double acc[kLanes] = {};
  for (int i = 0; i < kBlockRows; i += kLanes) {
    for (int l = 0; l < kLanes; ++l) acc[l] = acc[l] + x[i + l] * x[i + l];
  }
  return CombineLanes(acc);
}

double Dot(Column x, Column y) {
  double acc[kLanes] = {};
  for (int i = 0; i < kBlockRows; i += kLanes) {
    for (int l = 0; l < kLanes; ++l) acc[l] = acc[l] + x[i + l] * y[i + l];
  }
  return CombineLanes(acc);
}

}  // namespace

TallTriangle::TallTriangle(int cols)
    : cols_(cols),
      t_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(cols), 0.0) {}

void TallTriangle::Fold(std::span<double> block) {
  auto column = [&](int j) {
    return Column(block.data() + static_cast<std::size_t>(j) * kBlockRows, kBlockRows);
  };
  // Column k of the stack [triangle; block] has nonzeros only at the
  // triangle's diagonal and in the block: the reflector that clears the
  // block's part is [1; v] with v living in the block, and it touches row k of
  // the triangle and the block's columns to the right.
  for (int k = 0; k < cols_; ++k) {
    const Column x = column(k);
    const double sigma = SumOfSquares(x);
    // Nothing to clear: the reflector is the identity. This keeps an all-zero
    // column exactly zero in the triangle.
    if (sigma == 0.0) continue;
    const double alpha = At(k, k);
    // The columns are scaled to unit norm (the right-hand side aside, whose
    // single-precision values cannot overflow a square), so the plain sum
    // of squares is safe here.
    const double norm = std::sqrt(alpha * alpha + sigma);
    const double beta = alpha >= 0.0 ? -norm : norm;
    const double tau = (beta - alpha) / beta;
    const double inv = 1.0 / (alpha - beta);
    for (int i = 0; i < kBlockRows; ++i) x[i] = x[i] * inv;
    At(k, k) = beta;
    for (int j = k + 1; j < cols_; ++j) {
      const Column y = column(j);
      const double w = tau * (At(k, j) + Dot(x, y));
      At(k, j) = At(k, j) - w;
      for (int i = 0; i < kBlockRows; ++i) y[i] = y[i] - w * x[i];
    }
  }
}

}  // namespace olsfit::qr_detail
