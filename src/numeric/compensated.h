// File: numeric/compensated.h
//
// Sums and dot products in twice the working precision, from error-free
// transformations: TwoSum splits a + b into its rounded sum and the exact
// rounding error, TwoProduct splits a·b the same way through a fused
// multiply-add. A value in this precision is an unevaluated pair hi + lo.
//
// The kernels that form products are built for processors with and without
// a hardware fused multiply-add and chosen at run time (compensated.cpp):
// without one, std::fma is a slower library routine with the same result.
#pragma once

#include <cstddef>
#include <span>

namespace olsfit {

// hi + lo with |lo| <= half an ulp of hi.
struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;
  double Value() const { return hi + lo; }
};

// Σ x[i]·y[i] over the two spans (equal lengths), in twice the working
// precision.
[[nodiscard]] DoubleDouble DotCompensated(std::span<const double> x, std::span<const double> y);

// The same sum taken in pieces, so that many sums over the same long
// vectors can advance together one cache-sized block of rows at a time.
class DotAccumulator {
 public:
  // Continues the sum with Σ x[i]·y[i] (equal lengths).
  void Add(std::span<const double> x, std::span<const double> y);
  [[nodiscard]] DoubleDouble Value() const;

 private:
  static constexpr std::size_t kLanes = 16;
  double hi_[kLanes] = {};
  double lo_[kLanes] = {};
};

// Σ x[i]² in twice the working precision.
[[nodiscard]] DoubleDouble SumSquaresCompensated(std::span<const double> x);

// a·b exactly, as a double-double value.
[[nodiscard]] DoubleDouble MulCompensated(double a, double b);

// a + b, a − b, a·b, a / b and √a for double-double values, each right to
// about the square of the working precision. b must not be 0 in a / b, nor
// a negative in √a.
[[nodiscard]] DoubleDouble AddCompensated(DoubleDouble a, DoubleDouble b);
[[nodiscard]] DoubleDouble SubCompensated(DoubleDouble a, DoubleDouble b);
[[nodiscard]] DoubleDouble MulCompensated(DoubleDouble a, DoubleDouble b);
[[nodiscard]] DoubleDouble DivCompensated(DoubleDouble a, DoubleDouble b);
[[nodiscard]] DoubleDouble SqrtCompensated(DoubleDouble a);

// acc[i] += a[i]·c for every i, each acc[i] a double-double held in the
// two arrays hi and lo (equal lengths).
void AxpyCompensated(std::span<double> hi, std::span<double> lo, std::span<const double> a,
                     double c);

}  // namespace olsfit
