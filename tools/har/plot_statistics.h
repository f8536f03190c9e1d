// File: tools/har/plot_statistics.h
//
// The arithmetic behind the plots of `har plot`, apart from any drawing:
// axes with ticks at round numbers, the standard normal quantile and density,
// plotting positions of a normal Q-Q plot, a locally weighted trend line, a
// histogram with round bin edges and the observations of largest magnitude.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace olsfit::hartool {

// An axis: the range drawn and the ticks inside it, at the whole multiples
// of a step of 1, 2 or 5 times a power of 10.
struct Axis {
  double low = 0.0;
  double high = 1.0;
  double step = 0.2;
  std::vector<double> ticks;
};

// 1, 2 or 5 times a power of 10, the nearest such step to rough (rough > 0
// and finite; 1 otherwise).
double RoundStep(double rough);

// An axis over [data_low, data_high], widened by margin times its length on
// each side, with about target ticks. A range of one value is widened by a
// tenth of the value on each side (by 1 around 0); a bound that is not finite
// gives the axis [0, 1].
Axis MakeAxis(double data_low, double data_high, double margin = 0.04, int target = 5);

// The labels of an axis's ticks, all in one form: fixed with as many
// decimals as the step needs ("0.05", "20000"), or, when a tick reaches a
// million or the step is below 0.001, exponent form with as many digits as
// the step needs ("2.5e6", "-1e-4"). A tick at 0 reads "0".
std::vector<std::string> TickLabels(const Axis& axis);

// A value for reading, to `digits` significant digits without trailing
// zeros ("1627.6", "0.3497", "2.5e-7").
std::string ReadableNumber(double value, int digits = 4);

// A count with thousands separated: "1,000,000".
std::string CountText(size_t count);

// The standard normal quantile of p (0 < p < 1), accurate to the last few
// digits of a double; -inf, +inf at 0 and 1, NaN outside.
double NormalQuantile(double p);
// The normal density with mean 0 and standard deviation sd (sd > 0) at x.
double NormalDensity(double x, double sd);

// The plotting positions of a normal Q-Q plot of n values, ascending:
// (i - a) / (n + 1 - 2a), i = 1..n, with a = 3/8 for n <= 10 and 1/2 above.
std::vector<double> PlottingPositions(size_t n);

struct TrendPoint {
  double x = 0.0;
  double y = 0.0;
};

// A smooth trend of y on x for the eye: at up to max_points places along x,
// a straight line fitted by weighted least squares to the nearest
// span * n observations, weighted by the tricube of their distance over the
// largest distance among them; then robustness_passes times again with each
// observation's weight also multiplied by the bisquare of its residual from
// the trend over six times the median absolute residual, so that a few
// outliers do not pull the line. (Where every observation of a window has the
// same x, the line is their weighted mean.) x must be ascending, y matched to
// it; fewer than 3 observations give no trend. The result is ascending in x.
std::vector<TrendPoint> LocalTrend(std::span<const double> x, std::span<const double> y,
                                   double span = 2.0 / 3.0, int robustness_passes = 3,
                                   size_t max_points = 100);

// Counts of values in bins [start + k width, start + (k + 1) width).
struct Histogram {
  double start = 0.0;
  double width = 1.0;
  std::vector<size_t> counts;
};

// A histogram of finite values with bins of a round width (1, 2 or 5 times a
// power of 10) whose edges are multiples of it: as many bins as the
// Freedman-Diaconis rule asks, at least Sturges' number and at most 60; a
// list of one value gives one bin centred on it, an empty list no bins.
Histogram MakeHistogram(std::span<const double> values);

// The positions of the `count` values largest in magnitude, largest first
// (ties: the earlier position first); values that are not finite are passed
// over.
std::vector<size_t> LargestMagnitudes(std::span<const double> values, size_t count);

}  // namespace olsfit::hartool
