#include "tools/har/plot_statistics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace olsfit::hartool {

namespace {

// Ticks are counted on whole multiples of the step; beyond this a multiple
// is no longer exact in a double.
constexpr double kLargestTickMultiple = 1e15;

std::string CharsOf(double value, std::chars_format format, int precision) {
  std::array<char, 64> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
  return std::string(text.data(), result.ptr);
}

// "2.50e+06" -> "2.5e6", "1.0e-04" -> "1e-4": no trailing zeros in the
// mantissa, no plus sign or leading zeros in the exponent.
std::string TidyExponentForm(const std::string& text) {
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e);
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.ends_with('0')) mantissa.pop_back();
    if (mantissa.ends_with('.')) mantissa.pop_back();
  }
  int exponent = 0;
  const std::string_view digits = std::string_view(text).substr(e + 1);
  const char* begin = digits.data() + (digits.starts_with('+') ? 1 : 0);
  std::from_chars(begin, digits.data() + digits.size(), exponent);
  return mantissa + 'e' + std::to_string(exponent);
}

// Decimal exponent of a positive finite value: floor(log10(value)).
int DecimalExponent(double value) { return static_cast<int>(std::floor(std::log10(value))); }

// The tricube weight of a distance d within a window of half-width h.
double Tricube(double d, double h) {
  if (h <= 0.0) return d == 0.0 ? 1.0 : 0.0;
  const double u = std::fabs(d) / h;
  if (u >= 1.0) return 0.0;
  const double v = 1.0 - u * u * u;
  return v * v * v;
}

// The value at place of the straight line fitted to x[lo..hi], y[lo..hi]
// with tricube weights of half-width h times the robustness weights; none
// when every weight is 0. Distances are taken from place, so that one pass
// of sums keeps the digits a plot needs.
std::optional<double> WeightedLineAt(std::span<const double> x, std::span<const double> y,
                                     std::span<const double> robustness, size_t lo, size_t hi,
                                     double place, double h) {
  double sw = 0.0;
  double swd = 0.0;
  double swdd = 0.0;
  double swy = 0.0;
  double swdy = 0.0;
  for (size_t i = lo; i <= hi; ++i) {
    const double d = x[i] - place;
    const double w = Tricube(d, h) * robustness[i];
    sw += w;
    swd += w * d;
    swdd += w * d * d;
    swy += w * y[i];
    swdy += w * d * y[i];
  }
  if (!(sw > 0.0)) return std::nullopt;
  const double spread = sw * swdd - swd * swd;
  // A window whose weight sits on (almost) one x has no slope to speak of.
  const double reach = x[hi] - x[lo];
  if (!(spread > 1e-10 * reach * reach * sw * sw)) return swy / sw;
  const double slope = (sw * swdy - swd * swy) / spread;
  return (swy - slope * swd) / sw;
}

}  // namespace

double RoundStep(double rough) {
  if (!(rough > 0.0) || !std::isfinite(rough)) return 1.0;
  const double power = std::pow(10.0, DecimalExponent(rough));
  const double fraction = rough / power;
  // The boundaries are the geometric means of neighbouring steps.
  if (fraction < std::numbers::sqrt2) return power;
  if (fraction < std::sqrt(10.0)) return 2.0 * power;
  if (fraction < std::sqrt(50.0)) return 5.0 * power;
  return 10.0 * power;
}

Axis MakeAxis(double data_low, double data_high, double margin, int target) {
  Axis axis;
  if (!std::isfinite(data_low) || !std::isfinite(data_high)) {
    axis.ticks = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    return axis;
  }
  if (data_low > data_high) std::swap(data_low, data_high);
  if (data_low == data_high) {
    const double pad = data_low != 0.0 ? std::fabs(data_low) * 0.1 : 1.0;
    data_low -= pad;
    data_high += pad;
  }
  const double length = data_high - data_low;
  axis.low = data_low - margin * length;
  axis.high = data_high + margin * length;
  axis.step = RoundStep((axis.high - axis.low) / std::max(target, 1));
  const double first = std::ceil(axis.low / axis.step - 1e-9);
  const double last = std::floor(axis.high / axis.step + 1e-9);
  if (std::fabs(first) < kLargestTickMultiple && std::fabs(last) < kLargestTickMultiple) {
    for (double k = first; k <= last; k += 1.0) {
      // + 0.0 turns a -0 into 0.
      axis.ticks.push_back(k * axis.step + 0.0);
    }
  }
  return axis;
}

std::vector<std::string> TickLabels(const Axis& axis) {
  double largest = 0.0;
  for (const double tick : axis.ticks) largest = std::max(largest, std::fabs(tick));
  const bool exponent_form = largest >= 1e6 || axis.step < 1e-3;
  const int step_exponent = DecimalExponent(axis.step);
  std::vector<std::string> labels;
  for (const double tick : axis.ticks) {
    if (tick == 0.0) {
      labels.emplace_back("0");
    } else if (exponent_form) {
      const int digits = std::clamp(DecimalExponent(std::fabs(tick)) - step_exponent, 0, 6);
      labels.push_back(TidyExponentForm(CharsOf(tick, std::chars_format::scientific, digits)));
    } else {
      labels.push_back(CharsOf(tick, std::chars_format::fixed, std::max(0, -step_exponent)));
    }
  }
  return labels;
}

std::string ReadableNumber(double value, int digits) {
  if (value == 0.0) return "0";
  if (!std::isfinite(value)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
  std::string text = CharsOf(value, std::chars_format::general, digits);
  if (text.find('e') != std::string::npos) return TidyExponentForm(text);
  return text;
}

std::string CountText(size_t count) {
  const std::string digits = std::to_string(count);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

double NormalQuantile(double p) {
  if (std::isnan(p) || p < 0.0 || p > 1.0) return std::numeric_limits<double>::quiet_NaN();
  if (p == 0.0) return -std::numeric_limits<double>::infinity();
  if (p == 1.0) return std::numeric_limits<double>::infinity();
  // A rational approximation good to about 1e-9 in each of three regions ...
  static constexpr std::array<double, 6> a = {-3.969683028665376e+01, 2.209460984245205e+02,
                                              -2.759285104469687e+02, 1.383577518672690e+02,
                                              -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr std::array<double, 5> b = {-5.447609879822406e+01, 1.615858368580409e+02,
                                              -1.556989798598866e+02, 6.680131188771972e+01,
                                              -1.328068155288572e+01};
  static constexpr std::array<double, 6> c = {-7.784894002430293e-03, -3.223964580411365e-01,
                                              -2.400758277161838e+00, -2.549732539343734e+00,
                                              4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr std::array<double, 4> d = {7.784695709041462e-03, 3.224671290700398e-01,
                                              2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double kLowRegion = 0.02425;
  double x = 0.0;
  if (p < kLowRegion || p > 1.0 - kLowRegion) {
    const double q = std::sqrt(-2.0 * std::log(p < 0.5 ? p : 1.0 - p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    if (p > 0.5) x = -x;
  } else {
    const double q = p - 0.5;
    const double r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  // ... then one Halley step on the exact distribution function, which
  // brings it to the precision of erfc. The upper half is solved through the
  // lower tail so that 1 - p loses no digits near 1.
  const double tail = p < 0.5 ? p : 1.0 - p;
  const double z = p < 0.5 ? x : -x;
  const double error = 0.5 * std::erfc(-z / std::numbers::sqrt2) - tail;
  const double u = error * std::sqrt(2.0 * std::numbers::pi) * std::exp(z * z / 2.0);
  const double refined = z - u / (1.0 + z * u / 2.0);
  return p < 0.5 ? refined : -refined;
}

double NormalDensity(double x, double sd) {
  const double z = x / sd;
  return std::exp(-0.5 * z * z) / (sd * std::sqrt(2.0 * std::numbers::pi));
}

std::vector<double> PlottingPositions(size_t n) {
  const double a = n <= 10 ? 3.0 / 8.0 : 0.5;
  std::vector<double> positions(n);
  for (size_t i = 0; i < n; ++i) {
    positions[i] = (static_cast<double>(i + 1) - a) / (static_cast<double>(n) + 1.0 - 2.0 * a);
  }
  return positions;
}

std::vector<TrendPoint> LocalTrend(std::span<const double> x, std::span<const double> y,
                                   double span, int robustness_passes, size_t max_points) {
  const size_t n = x.size();
  if (n < 3 || y.size() != n || max_points < 2) return {};
  const size_t window =
      std::clamp(static_cast<size_t>(std::ceil(span * static_cast<double>(n))), size_t{2}, n);

  // Places spread over the observations rather than over x, so that the line
  // follows the data where it is dense; the first and last x are among them.
  std::vector<double> places;
  const size_t count = std::min(max_points, n);
  for (size_t j = 0; j < count; ++j) {
    const size_t at = (j * (n - 1) + (count - 1) / 2) / (count - 1);
    if (places.empty() || x[at] > places.back()) places.push_back(x[at]);
  }

  std::vector<double> robustness(n, 1.0);
  const std::vector<double> unit(n, 1.0);
  std::vector<double> fitted(places.size());
  for (int pass = 0;; ++pass) {
    size_t left = 0;
    for (size_t j = 0; j < places.size(); ++j) {
      const double place = places[j];
      // The window of the nearest observations slides right as place grows.
      while (left + window < n && x[left + window] - place < place - x[left]) ++left;
      size_t lo = left;
      size_t hi = left + window - 1;
      const double h = std::max(place - x[lo], x[hi] - place);
      if (h == 0.0) {
        // Every observation of the window sits at place: so do its ties.
        while (lo > 0 && x[lo - 1] == place) --lo;
        while (hi + 1 < n && x[hi + 1] == place) ++hi;
      }
      std::optional<double> value = WeightedLineAt(x, y, robustness, lo, hi, place, h);
      if (!value) value = WeightedLineAt(x, y, unit, lo, hi, place, h);
      fitted[j] = value.value_or(y[lo]);
    }
    if (pass == robustness_passes || places.size() < 2) break;

    // Residuals from the trend, read off the line between the places.
    std::vector<double> residual(n);
    size_t j = 0;
    for (size_t i = 0; i < n; ++i) {
      while (j + 2 < places.size() && places[j + 1] <= x[i]) ++j;
      const double t = (x[i] - places[j]) / (places[j + 1] - places[j]);
      residual[i] = y[i] - (fitted[j] + t * (fitted[j + 1] - fitted[j]));
    }
    std::vector<double> magnitude(n);
    std::transform(residual.begin(), residual.end(), magnitude.begin(),
                   [](double r) { return std::fabs(r); });
    const auto middle = magnitude.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(magnitude.begin(), middle, magnitude.end());
    const double median = *middle;
    if (!(median > 0.0)) break;  // at least half the observations on the line
    for (size_t i = 0; i < n; ++i) {
      const double u = residual[i] / (6.0 * median);
      robustness[i] = std::fabs(u) < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
    }
  }

  std::vector<TrendPoint> trend;
  trend.reserve(places.size());
  for (size_t j = 0; j < places.size(); ++j) trend.push_back({places[j], fitted[j]});
  return trend;
}

Histogram MakeHistogram(std::span<const double> values) {
  Histogram histogram;
  const size_t n = values.size();
  if (n == 0) return histogram;
  const auto [min_at, max_at] = std::minmax_element(values.begin(), values.end());
  const double low = *min_at;
  const double high = *max_at;
  const double range = high - low;

  const double sturges = std::ceil(std::log2(static_cast<double>(n)) + 1.0);
  double bins = sturges;
  if (range > 0.0) {
    std::vector<double> sorted(values.begin(), values.end());
    const auto quartile = [&](size_t at) {
      std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at),
                       sorted.end());
      return sorted[at];
    };
    const double spread = quartile(n * 3 / 4) - quartile(n / 4);
    const double width = 2.0 * spread / std::cbrt(static_cast<double>(n));
    if (width > 0.0) bins = std::clamp(range / width, sturges, 60.0);
    histogram.width = RoundStep(range / bins);
  } else {
    histogram.width = RoundStep(low != 0.0 ? std::fabs(low) * 0.1 : 1.0);
  }
  // One value alone sits in the middle of its bin, not at an edge.
  histogram.start =
      range > 0.0 ? std::floor(low / histogram.width) * histogram.width : low - histogram.width / 2;
  const double count = std::floor((high - histogram.start) / histogram.width) + 1.0;
  histogram.counts.assign(static_cast<size_t>(std::clamp(count, 1.0, 1000.0)), 0);
  const size_t last = histogram.counts.size() - 1;
  for (const double value : values) {
    const double k = std::floor((value - histogram.start) / histogram.width);
    ++histogram.counts[static_cast<size_t>(std::clamp(k, 0.0, static_cast<double>(last)))];
  }
  return histogram;
}

std::vector<size_t> LargestMagnitudes(std::span<const double> values, size_t count) {
  std::vector<size_t> order;
  for (size_t i = 0; i < values.size(); ++i) {
    if (std::isfinite(values[i])) order.push_back(i);
  }
  const size_t kept = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](size_t a, size_t b) {
                      const double ma = std::fabs(values[a]);
                      const double mb = std::fabs(values[b]);
                      return ma != mb ? ma > mb : a < b;
                    });
  order.resize(kept);
  return order;
}

}  // namespace olsfit::hartool
