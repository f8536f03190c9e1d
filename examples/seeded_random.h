// File: examples/seeded_random.h
//
// The seeded generator of the bundled example and of the benchmarks' data:
// SplitMix64, fully defined here, so the same seed gives the same numbers on
// every compiler and standard library (their distributions are not
// specified to the bit). Header-only, so the example generator still builds
// from its one source file.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace olsfit {

class SeededRandom {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  // Uniform in (0, 1).
  double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0; }

  // Standard normal (Box-Muller). The two uniforms are drawn in two
  // statements: within one expression their order would be the compiler's.
  double Normal() {
    const double u = Uniform();
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
  }

  // Uniform among the integers low..high.
  int Between(int low, int high) { return low + static_cast<int>(Uniform() * (high - low + 1)); }

 private:
  uint64_t state_;
};

}  // namespace olsfit
