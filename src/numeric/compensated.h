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
#include <cstdint>
#include <span>
#include <vector>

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

  // The sum runs in this many lanes: term i of an Add goes to lane i mod
  // kLanes, but the last (length mod kLanes) terms go to lane 0.
  static constexpr std::size_t kLanes = 16;

 private:
  double hi_[kLanes] = {};
  double lo_[kLanes] = {};
};

// For 0/1 columns of which a row has at most one 1 (the dummy columns of a
// categorical variable): Σ y[i] over the rows of each group, group g being
// the rows of column g's 1s. These are the sums DotAccumulators of the
// columns with y would take, in the same lanes and the same order, so the
// values are the same; only the products of 0 are never formed.
class GroupSumAccumulator {
 public:
  // Groups 1..Groups; group 0 holds the rows that are in none.
  explicit GroupSumAccumulator(std::size_t groups);

  // Continues every group's sum with the y[i] of its rows (equal lengths).
  void Add(std::span<const std::uint32_t> group, std::span<const double> y);
  [[nodiscard]] DoubleDouble Value(std::size_t g) const;

 private:
  std::vector<double> hi_;  // kLanes per group
  std::vector<double> lo_;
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

// acc[i] += terms[pick[i]] for every i: AxpyCompensated of the 0/1 columns
// of a categorical variable (as GroupSumAccumulator) with their factors in
// terms[1..], one after the other, for the same values. terms[0] is 0, for
// the rows in none of the columns.
void AddPickedCompensated(std::span<double> hi, std::span<double> lo,
                          std::span<const std::uint32_t> pick, std::span<const double> terms);

}  // namespace olsfit
