// Helpers shared by the numerical tests: relative comparison and a small
// deterministic generator (the same numbers on every platform, unlike the
// standard distributions).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "numeric/matrices.h"

namespace olsfit::testing_numeric {

// |actual - expected| <= rel·|expected|, reported with both values.
inline ::testing::AssertionResult NearRel(double actual, double expected, double rel) {
  const double err = std::fabs(actual - expected);
  if (err <= rel * std::fabs(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "actual " << actual << " expected " << expected << " relative error "
         << err / std::fabs(expected) << " above " << rel;
}

// Uniform values in [-1, 1) from a 64-bit linear congruential generator.
class Uniform {
 public:
  explicit Uniform(std::uint64_t seed) : state_(seed) {}
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) * 0x1.0p-52 - 1.0;
  }

 private:
  std::uint64_t state_;
};

// A matrix with rows and columns Lb..Ub1, Lb..Ub2 filled from the generator.
inline TMatrix RandomMatrix(int lb, int ub1, int ub2, std::uint64_t seed) {
  TMatrix a;
  MakeMatrix(a, ub1, ub2);
  Uniform u(seed);
  for (int i = lb; i <= ub1; ++i) {
    for (int j = lb; j <= ub2; ++j) a[i][j] = u.Next();
  }
  return a;
}

}  // namespace olsfit::testing_numeric
