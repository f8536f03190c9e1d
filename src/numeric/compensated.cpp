#include "numeric/compensated.h"

#include <cmath>
#include <cstddef>

// The exact error of a product is one fused multiply-add: with the hardware
// instruction it costs no more than the product, without it std::fma is a
// slow library routine (right all the same). The kernels that form products
// are therefore built three times, for processors with 512-bit vectors
// (which also have the instruction), for those with the instruction, and for
// any x86-64 processor, and the loader picks one for the processor it runs
// on. The lanes of the long sums are fixed in the source, so the vector width
// changes how many are added at once, never a result.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define OLSFIT_FMA_CLONES __attribute__((target_clones("avx512f", "fma", "default")))
#else
#define OLSFIT_FMA_CLONES
#endif

namespace olsfit {

namespace {

struct Pair {
  double s, e;
};

inline Pair TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

inline Pair TwoProduct(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

// a + b when |a| >= |b| (or a is 0).
inline Pair FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Long sums run in independent lanes, combined in a fixed order, so that they
// vectorise without reassociation.
DoubleDouble CombineLanes(const double* hi, const double* lo, std::size_t lanes) {
  DoubleDouble acc{hi[0], lo[0]};
  for (std::size_t l = 1; l < lanes; ++l) acc = AddCompensated(acc, DoubleDouble{hi[l], lo[l]});
  return acc;
}

}  // namespace

OLSFIT_FMA_CLONES DoubleDouble MulCompensated(double a, double b) {
  const Pair p = TwoProduct(a, b);
  return {p.s, p.e};
}

DoubleDouble AddCompensated(DoubleDouble a, DoubleDouble b) {
  const Pair s = TwoSum(a.hi, b.hi);
  const Pair t = TwoSum(s.s, s.e + (a.lo + b.lo));
  return {t.s, t.e};
}

DoubleDouble SubCompensated(DoubleDouble a, DoubleDouble b) {
  return AddCompensated(a, DoubleDouble{-b.hi, -b.lo});
}

OLSFIT_FMA_CLONES DoubleDouble MulCompensated(DoubleDouble a, DoubleDouble b) {
  const Pair p = TwoProduct(a.hi, b.hi);
  const Pair t = FastTwoSum(p.s, p.e + (a.hi * b.lo + a.lo * b.hi));
  return {t.s, t.e};
}

DoubleDouble DivCompensated(DoubleDouble a, DoubleDouble b) {
  // One correction of the quotient of the leading parts by the exact
  // remainder.
  const double q = a.hi / b.hi;
  const DoubleDouble rem = SubCompensated(a, MulCompensated(b, DoubleDouble{q, 0.0}));
  const Pair t = FastTwoSum(q, rem.hi / b.hi);
  return {t.s, t.e};
}

DoubleDouble SqrtCompensated(DoubleDouble a) {
  if (a.hi <= 0.0) return {0.0, 0.0};
  // One Newton step from the square root of the leading part.
  const double x = std::sqrt(a.hi);
  const DoubleDouble rem = SubCompensated(a, MulCompensated(x, x));
  const Pair t = FastTwoSum(x, rem.hi / (2.0 * x));
  return {t.s, t.e};
}

OLSFIT_FMA_CLONES void DotAccumulator::Add(std::span<const double> x,
                                           std::span<const double> y) {
  // Local lanes: the members could alias x and y for all the compiler
  // knows, and would be stored back on every step.
  double hi[kLanes];
  double lo[kLanes];
  for (std::size_t l = 0; l < kLanes; ++l) {
    hi[l] = hi_[l];
    lo[l] = lo_[l];
  }
  const std::size_t n = x.size();
  const std::size_t full = n - n % kLanes;
  for (std::size_t i = 0; i < full; i += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      const Pair p = TwoProduct(x[i + l], y[i + l]);
      const Pair s = TwoSum(hi[l], p.s);
      hi[l] = s.s;
      lo[l] = lo[l] + (s.e + p.e);
    }
  }
  for (std::size_t i = full; i < n; ++i) {
    const Pair p = TwoProduct(x[i], y[i]);
    const Pair s = TwoSum(hi[0], p.s);
    hi[0] = s.s;
    lo[0] = lo[0] + (s.e + p.e);
  }
  for (std::size_t l = 0; l < kLanes; ++l) {
    hi_[l] = hi[l];
    lo_[l] = lo[l];
  }
}

DoubleDouble DotAccumulator::Value() const { return CombineLanes(hi_, lo_, kLanes); }

GroupSumAccumulator::GroupSumAccumulator(std::size_t groups)
    : hi_((groups + 1) * DotAccumulator::kLanes), lo_((groups + 1) * DotAccumulator::kLanes) {}

void GroupSumAccumulator::Add(std::span<const std::uint32_t> group, std::span<const double> y) {
  constexpr std::size_t kLanes = DotAccumulator::kLanes;
  // DotAccumulator's step with the product of 1 and y, which is y with an
  // error of +0: the zero is added as it adds it, for the same bits.
  auto add = [&](std::size_t slot, double value) {
    const Pair s = TwoSum(hi_[slot], value);
    hi_[slot] = s.s;
    lo_[slot] = lo_[slot] + (s.e + 0.0);
  };
  const std::size_t n = y.size();
  const std::size_t full = n - n % kLanes;
  for (std::size_t i = 0; i < full; ++i) add(group[i] * kLanes + i % kLanes, y[i]);
  for (std::size_t i = full; i < n; ++i) add(group[i] * kLanes, y[i]);
}

DoubleDouble GroupSumAccumulator::Value(std::size_t g) const {
  constexpr std::size_t kLanes = DotAccumulator::kLanes;
  return CombineLanes(hi_.data() + g * kLanes, lo_.data() + g * kLanes, kLanes);
}

DoubleDouble DotCompensated(std::span<const double> x, std::span<const double> y) {
  DotAccumulator acc;
  acc.Add(x, y);
  return acc.Value();
}

DoubleDouble SumSquaresCompensated(std::span<const double> x) { return DotCompensated(x, x); }

OLSFIT_FMA_CLONES void AxpyCompensated(std::span<double> hi, std::span<double> lo,
                                       std::span<const double> a, double c) {
  const std::size_t n = a.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Pair p = TwoProduct(a[i], c);
    const Pair s = TwoSum(hi[i], p.s);
    hi[i] = s.s;
    lo[i] = lo[i] + (s.e + p.e);
  }
}

void AddPickedCompensated(std::span<double> hi, std::span<double> lo,
                          std::span<const std::uint32_t> pick, std::span<const double> terms) {
  const std::size_t n = hi.size();
  for (std::size_t i = 0; i < n; ++i) {
    // AxpyCompensated's step with the product of 1 and the term: the term
    // with an error of +0.
    const Pair s = TwoSum(hi[i], terms[pick[i]]);
    hi[i] = s.s;
    lo[i] = lo[i] + (s.e + 0.0);
  }
}

}  // namespace olsfit
