// Timing of the SVD least-squares fit on tall designs: 40 columns (39
// variables and the constant), 10 thousand to 1 million observations; and on
// wide ones: 5 observations of 500 to 8000 variables, where the work must
// grow with the covariance's p² entries, not with p³.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "numeric/least_squares.h"
#include "numeric/least_squares_paths.h"
#include "numeric/matrices.h"

namespace {

using olsfit::TMatrix;
using olsfit::TVector;

constexpr int kVariables = 39;  // plus the constant: 40 columns

// Uniform values in [-1, 1) from a fixed 64-bit linear congruential
// generator, so every run fits the same data.
class Uniform {
 public:
  double Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) * 0x1.0p-52 - 1.0;
  }

 private:
  std::uint64_t state_ = 12345;
};

using Path = int (*)(bool, const TMatrix&, const TVector&, const TVector&, int, int, bool,
                     TVector&, TMatrix&, TVector*, int*);

void RunFit(benchmark::State& state, Path path, bool ill_conditioned = false) {
  const int n = static_cast<int>(state.range(0));
  TMatrix x;
  TVector y;
  olsfit::MakeMatrix(x, kVariables, n);
  olsfit::MakeVector(y, n);
  Uniform u;
  for (int i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= kVariables; ++j) {
      // Columns in different units, as real data have them.
      x[j][i] = u.Next() * j * 10.0;
      sum += x[j][i] / j;
    }
    // The last column nearly repeats the first: the scaled design's
    // condition passes 1e4 and the fit also forms AᵀA in twice the working
    // precision to refine the covariance.
    if (ill_conditioned) x[kVariables][i] = x[1][i] + 1e-4 * u.Next();
    y[i] = 1.0 + sum + u.Next();
  }
  TVector b;
  TMatrix v;
  const TVector no_weights;
  for (auto _ : state) {
    olsfit::MakeVector(b, kVariables);
    olsfit::MakeMatrix(v, kVariables, kVariables);
    const int res = path(false, x, y, no_weights, n, kVariables, true, b, v, nullptr, nullptr);
    if (res != olsfit::kMatOk) state.SkipWithError("no convergence");
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["observations"] = n;
}

// The fit as the program runs it: the tall path for all of these sizes.
void BM_SvdLeastSquares(benchmark::State& state) { RunFit(state, olsfit::SvdLeastSquares); }

// The whole design decomposed, for comparison.
void BM_DirectLeastSquares(benchmark::State& state) {
  RunFit(state, olsfit::lsq_detail::DirectLeastSquares);
}

// The same on an ill-conditioned design.
void BM_SvdLeastSquaresIllConditioned(benchmark::State& state) {
  RunFit(state, olsfit::SvdLeastSquares, true);
}

// Five observations of many variables: no degrees of freedom left, every
// parameter in a dropped direction.
void BM_WideDesign(benchmark::State& state) {
  constexpr int kObservations = 5;
  const int nvar = static_cast<int>(state.range(0));
  TMatrix x;
  TVector y;
  olsfit::MakeMatrix(x, nvar, kObservations);
  olsfit::MakeVector(y, kObservations);
  Uniform u;
  for (int j = 1; j <= nvar; ++j) {
    for (int i = 1; i <= kObservations; ++i) x[j][i] = u.Next();
  }
  for (int i = 1; i <= kObservations; ++i) y[i] = u.Next();
  TVector b;
  TMatrix v;
  const TVector no_weights;
  for (auto _ : state) {
    olsfit::MakeVector(b, nvar);
    olsfit::MakeMatrix(v, nvar, nvar);
    const int res = olsfit::SvdLeastSquares(false, x, y, no_weights, kObservations, nvar, true, b,
                                            v, nullptr, nullptr);
    if (res != olsfit::kMatOk) state.SkipWithError("no convergence");
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["variables"] = nvar;
}

BENCHMARK(BM_WideDesign)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_DirectLeastSquares)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_SvdLeastSquares)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_SvdLeastSquaresIllConditioned)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
