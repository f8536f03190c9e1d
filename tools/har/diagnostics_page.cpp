// The diagnostics page of `har plot`: four panels on the residuals of a fit.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "tools/har/plot_pages.h"
#include "tools/har/plot_panel.h"
#include "tools/har/plot_statistics.h"
#include "tools/har/svg_writer.h"

namespace olsfit::hartool {

namespace {

constexpr double kPageWidth = 800.0;
constexpr double kPageHeight = 1000.0;
// How many observations are numbered in the panels; the note at the foot of the page counts those
// actually labelled.
constexpr size_t kLabelledObservations = 3;

// The residuals of the fit in double precision, with what can be derived
// from them.
struct ResidualData {
  // Index i means the same observation in fitted, residual and, when filled, standardised. The
  // panels rely on this when they pair values and number points.
  std::vector<double> fitted;
  std::vector<double> residual;
  // Residual over the residual SE; empty when the fit has no residual
  // variance to scale by.
  std::vector<double> standardised;
  std::optional<double> residual_se;
  // Positions (0-based) of the largest |standardised residuals|.
  std::vector<size_t> labelled;
  // Why there are no standardised residuals, as lines for a panel.
  std::vector<std::string> undefined_because;
};

// Fills fitted and residual in every case. The two early returns leave residual_se, standardised
// and labelled empty and set undefined_because instead, so the panels can tell from the data alone
// what to draw.
ResidualData ResidualsOf(const FitResults& results) {
  ResidualData data;
  const FitObservations& observations = results.observations;
  data.fitted.assign(observations.predicted.begin(), observations.predicted.end());
  data.residual.assign(observations.residual.begin(), observations.residual.end());
  const FitStatistics& fit = results.fit;
  if (fit.condition == TermStatus::kExactFit) {
    data.undefined_because = {"Exact fit: the residual variance is 0,",
                              "so there are no standardised residuals."};
    return data;
  }
  // Written as !(se > 0.0) so that NaN is caught too, which se <= 0.0 would let through; infinity
  // needs its own test. Past this point the division below is by a positive finite number.
  if (fit.condition == TermStatus::kNoResidualDf || !fit.residual_se || !(*fit.residual_se > 0.0) ||
      !std::isfinite(*fit.residual_se)) {
    data.undefined_because = {"No residual degrees of freedom: the residual",
                              "variance is undefined, and so are the", "standardised residuals."};
    return data;
  }
  data.residual_se = *fit.residual_se;
  data.standardised.reserve(data.residual.size());
  // A residual that is not finite keeps its place here rather than being dropped, so that
  // positions still name observations. The panels filter such values themselves.
  for (const double r : data.residual) data.standardised.push_back(r / *data.residual_se);
  data.labelled = LargestMagnitudes(data.standardised, kLabelledObservations);
  return data;
}

// The plotting area of panel (column, row) of the 2 x 2 grid.
PageBox PanelArea(int column, int row) {
  // Each cell is half the page wide, and rows are 420 apart. For column 1, row 1 the cell starts
  // at (400, 512) and the plotting area at (472, 560), 306 wide and 312 high, so it ends at 778 by
  // 872. The margins around it hold axis labels and the title, and the space below 872 the notes.
  const double cell_left = column * kPageWidth / 2;
  const double cell_top = 92.0 + row * 420.0;
  return {cell_left + 72.0, cell_top + 48.0, kPageWidth / 2 - 94.0, 312.0};
}

// The smallest and largest finite value; none when there is none.
std::optional<std::pair<double, double>> FiniteRange(std::span<const double> values) {
  std::optional<std::pair<double, double>> range;
  for (const double v : values) {
    // Skipped before the comparison, since a first value of NaN would stay in the range for good
    // and an infinity would leave no usable axis. A single finite value gives a range with equal
    // ends.
    if (!std::isfinite(v)) continue;
    if (!range) {
      range = std::make_pair(v, v);
    } else {
      range->first = std::min(range->first, v);
      range->second = std::max(range->second, v);
    }
  }
  return range;
}

// y against x for the points whose coordinates are both finite, ascending in
// x, ready for LocalTrend.
std::vector<TrendPoint> TrendOf(std::span<const double> x, std::span<const double> y) {
  // Sorts positions instead of values, so each y stays with its x. The stable sort keeps equal x
  // values in observation order, which makes the input to LocalTrend the same on each run. y must
  // be at least as long as x.
  std::vector<size_t> order;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  std::vector<double> sorted_x;
  std::vector<double> sorted_y;
  sorted_x.reserve(order.size());
  sorted_y.reserve(order.size());
  for (const size_t i : order) {
    sorted_x.push_back(x[i]);
    sorted_y.push_back(y[i]);
  }
  return LocalTrend(sorted_x, sorted_y);
}

// A scatter panel with a trend line.
struct ScatterContent {
  // Holds only views and spans: the strings and vectors behind them must live until ScatterPanel
  // returns. The positions in labelled are 0-based and index both x and y.
  std::string_view id;
  std::string_view title;
  std::string_view x_label;
  std::string_view y_label;
  std::span<const double> x;
  std::span<const double> y;
  std::optional<double> y_floor;  // the least y the axis starts from
  bool zero_line = false;         // a dashed horizontal reference at y = 0
  std::span<const size_t> labelled;
};

// Draws in painting order, since later SVG elements cover earlier ones: axes, reference line,
// points, trend, then labels and title. Each way out closes the groups it opened.
void ScatterPanel(SvgWriter& svg, const PageBox& area, const ScatterContent& scatter) {
  svg.BeginGroup({{"id", std::string(scatter.id)}});
  const auto x_range = FiniteRange(scatter.x);
  const auto y_range = FiniteRange(scatter.y);
  if (!x_range || !y_range) {
    DrawPanelTitle(svg, area, scatter.title, "");
    DrawMessage(svg, area, {"No observations to draw."});
    svg.EndGroup();
    return;
  }
  double y_low = y_range->first;
  double y_high = y_range->second;
  // Widens the range so that the line is on the panel even when the values lie on one side of 0:
  // residuals from 0.5 to 2 give a range from 0 to 2.
  if (scatter.zero_line) {
    y_low = std::min(y_low, 0.0);
    y_high = std::max(y_high, 0.0);
  }
  // Replaces the smallest value rather than being compared with it, so the range passed on starts
  // at the floor even when all points lie well above it.
  if (scatter.y_floor) y_low = *scatter.y_floor;
  const PanelScale scale(area, MakeAxis(x_range->first, x_range->second), MakeAxis(y_low, y_high));
  DrawAxes(svg, scale, scatter.x_label, scatter.y_label);
  // Ids are shared by the whole SVG document, so the clip's id is built from the panel's; a
  // repeated id could make url(#...) pick another panel's area.
  const std::string clip = std::string(scatter.id) + "-clip";
  ClipToArea(svg, scale, clip);
  svg.BeginGroup({{"clip-path", "url(#" + clip + ")"}});
  if (scatter.zero_line) {
    svg.Line(area.left, scale.Y(0.0), area.right(), scale.Y(0.0),
             {{"stroke", std::string(kReferenceColour)},
              {"stroke-width", "1"},
              {"stroke-dasharray", "5 4"}});
  }
  const std::string note = DrawPoints(svg, scale, scatter.id, scatter.x, scatter.y);
  DrawTrend(svg, scale, TrendOf(scatter.x, scatter.y));
  // Ends the clipped group before the labels and the title are drawn, so that a number beside a
  // point at the edge is not cut off.
  svg.EndGroup();
  std::vector<LabelledPoint> labels;
  // Observations are numbered from 1 for the reader, positions from 0.
  for (const size_t i : scatter.labelled) labels.push_back({scatter.x[i], scatter.y[i], i + 1});
  DrawPointLabels(svg, scale, labels);
  DrawPanelTitle(svg, area, scatter.title, note);
  svg.EndGroup();
}

// Plots the k-th smallest standardised residual against the normal quantile of the k-th plotting
// position. order maps a rank to its observation, while theoretical and sample are indexed by
// rank.
void QuantilePanel(SvgWriter& svg, const PageBox& area, const ResidualData& data) {
  constexpr std::string_view kId = "normal-qq";
  constexpr std::string_view kTitle = "Normal Q\u2013Q";
  svg.BeginGroup({{"id", std::string(kId)}});
  std::vector<size_t> order;
  for (size_t i = 0; i < data.standardised.size(); ++i) {
    if (std::isfinite(data.standardised[i])) order.push_back(i);
  }
  // Reached when the residuals could not be standardised, with the reason in undefined_because, or
  // when there is no finite value to draw.
  if (order.empty()) {
    DrawPanelTitle(svg, area, kTitle, "");
    DrawMessage(svg, area,
                data.undefined_because.empty()
                    ? std::vector<std::string>{"No observations to draw."}
                    : data.undefined_because);
    svg.EndGroup();
    return;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return data.standardised[a] < data.standardised[b]; });
  const std::vector<double> positions = PlottingPositions(order.size());
  std::vector<double> theoretical(order.size());
  std::vector<double> sample(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    theoretical[k] = NormalQuantile(positions[k]);
    sample[k] = data.standardised[order[k]];
  }
  // sample is ascending, so its first and last elements are its extremes. Using theoretical the
  // same way relies on PlottingPositions returning its positions in ascending order.
  const PanelScale scale(area, MakeAxis(theoretical.front(), theoretical.back()),
                         MakeAxis(sample.front(), sample.back()));
  DrawAxes(svg, scale, "Theoretical quantiles", "Standardised residuals");
  const std::string clip = std::string(kId) + "-clip";
  ClipToArea(svg, scale, clip);
  svg.BeginGroup({{"clip-path", "url(#" + clip + ")"}});
  const Axis& x_axis = scale.x_axis();
  // The line y = x: each end uses one x-axis value for both coordinates. The y axis has its own
  // range, so the line may leave the panel, and the clip cuts it there.
  svg.Line(scale.X(x_axis.low), scale.Y(x_axis.low), scale.X(x_axis.high), scale.Y(x_axis.high),
           {{"id", "normal-qq-reference"},
            {"stroke", std::string(kReferenceColour)},
            {"stroke-width", "1.2"},
            {"stroke-dasharray", "5 4"}});
  const std::string note = DrawPoints(svg, scale, kId, theoretical, sample);
  svg.EndGroup();
  std::vector<LabelledPoint> labels;
  for (const size_t observation : data.labelled) {
    // Turns an observation into its rank, because the arrays here are sorted. With order {2, 0,
    // 1}, observation 0 has rank 1: it is placed at theoretical[1], sample[1] and labelled "1".
    const auto at =
        static_cast<size_t>(std::find(order.begin(), order.end(), observation) - order.begin());
    labels.push_back({theoretical[at], sample[at], observation + 1});
  }
  DrawPointLabels(svg, scale, labels);
  DrawPanelTitle(svg, area, kTitle, note);
  svg.EndGroup();
}

// Bins the finite residuals in their own units, so it needs no residual SE; the SE only adds the
// normal curve and widens the axes to make room for it.
void HistogramPanel(SvgWriter& svg, const PageBox& area, const ResidualData& data) {
  constexpr std::string_view kTitle = "Histogram of residuals";
  svg.BeginGroup({{"id", "residual-histogram"}});
  std::vector<double> values;
  for (const double r : data.residual) {
    if (std::isfinite(r)) values.push_back(r);
  }
  if (values.empty()) {
    DrawPanelTitle(svg, area, kTitle, "");
    DrawMessage(svg, area, {"No observations to draw."});
    svg.EndGroup();
    return;
  }
  const Histogram histogram = MakeHistogram(values);
  const double bins = static_cast<double>(histogram.counts.size());
  double low = histogram.start;
  double high = histogram.start + bins * histogram.width;
  double top =
      static_cast<double>(*std::max_element(histogram.counts.begin(), histogram.counts.end()));
  // Counts read more easily than densities of residuals in the units of the
  // data; the normal curve is scaled to the counts instead.
  const double curve_scale = static_cast<double>(values.size()) * histogram.width;
  if (data.residual_se) {
    // The normal curve's shoulders belong on the page even where no
    // residual lies.
    low = std::min(low, -3.0 * *data.residual_se);
    high = std::max(high, 3.0 * *data.residual_se);
    // The curve is highest at its mean, 0, so its value there is enough to keep the whole curve
    // under the top of the axis.
    top = std::max(top, curve_scale * NormalDensity(0.0, *data.residual_se));
  }
  Axis y_axis = MakeAxis(0.0, top);
  // Bars stand on the frame.
  y_axis.low = 0.0;
  std::erase_if(y_axis.ticks, [](double tick) { return tick < 0.0; });
  const PanelScale scale(area, MakeAxis(low, high, 0.02), y_axis);
  DrawAxes(svg, scale, "Residuals", "Observations per bin");

  SvgPathData bars;
  for (size_t k = 0; k < histogram.counts.size(); ++k) {
    // An empty bin would otherwise leave a stroked line of no height on the frame.
    if (histogram.counts[k] == 0) continue;
    const double left = histogram.start + static_cast<double>(k) * histogram.width;
    const double x = scale.X(left);
    const double y = scale.Y(static_cast<double>(histogram.counts[k]));
    // Page coordinates grow downwards, so y is the bar's upper edge and its height runs from there
    // to the area's bottom. The width is the distance between two scaled bin edges, so
    // neighbouring bars meet.
    bars.Rectangle(x, y, scale.X(left + histogram.width) - x, area.bottom() - y);
  }
  svg.Path(bars, {{"id", "residual-histogram-bars"},
                  {"fill", "#b9d1ea"},
                  {"stroke", "#4f7cac"},
                  {"stroke-width", "0.8"}});
  std::string note = "bins of " + ReadableNumber(histogram.width);
  if (data.residual_se) {
    std::vector<TrendPoint> curve;
    const Axis& x_axis = scale.x_axis();
    constexpr int kCurvePoints = 200;
    // Both ends are included, giving 201 points across the full x axis.
    for (int k = 0; k <= kCurvePoints; ++k) {
      const double x = x_axis.low + (x_axis.high - x_axis.low) * k / kCurvePoints;
      curve.push_back({x, curve_scale * NormalDensity(x, *data.residual_se)});
    }
    const std::string clip = "residual-histogram-clip";
    ClipToArea(svg, scale, clip);
    svg.BeginGroup({{"clip-path", "url(#" + clip + ")"}});
    DrawTrend(svg, scale, curve);
    svg.EndGroup();
    note += "; red: normal curve, mean 0, sd = residual SE";
  } else {
    note += "; no normal curve (residual variance 0)";
  }
  DrawPanelTitle(svg, area, kTitle, note);
  svg.EndGroup();
}

}  // namespace

// Derives the residual data once and lets the four panels read from it, then stacks the notes at
// the foot. The trend lines, standardised values and labels all come from this one ResidualData,
// so the same observation carries the same number in each panel.
std::string DiagnosticsPage(const FitResults& results, std::string_view file_name) {
  SvgWriter svg(kPageWidth, kPageHeight, "Residual diagnostics of " + std::string(file_name),
                {{"font-family", "sans-serif"}});
  DrawPageHeading(svg, kPageWidth, "Residual diagnostics: " + ModelFormula(results),
                  {FitSummaryLine(results, file_name)});
  const ResidualData data = ResidualsOf(results);

  ScatterPanel(svg, PanelArea(0, 0),
               {.id = "residuals-vs-fitted",
                .title = "Residuals vs fitted",
                .x_label = "Fitted values",
                .y_label = "Residuals",
                .x = data.fitted,
                .y = data.residual,
                .y_floor = std::nullopt,
                .zero_line = true,
                .labelled = data.labelled});
  QuantilePanel(svg, PanelArea(1, 0), data);
  // Without standardised residuals the panel still appears, under the same id, with the reason in
  // place of the plot. QuantilePanel makes this choice itself; here it is made before the square
  // roots are taken.
  if (data.standardised.empty()) {
    svg.BeginGroup({{"id", "scale-location"}});
    DrawPanelTitle(svg, PanelArea(0, 1), "Scale\u2013location", "");
    DrawMessage(svg, PanelArea(0, 1), data.undefined_because);
    svg.EndGroup();
  } else {
    std::vector<double> root_magnitude;
    root_magnitude.reserve(data.standardised.size());
    // One value per observation in the original order, so fitted and labelled still match by
    // position. A standardised residual of -4 becomes 2.
    for (const double s : data.standardised) root_magnitude.push_back(std::sqrt(std::fabs(s)));
    ScatterPanel(svg, PanelArea(0, 1),
                 {.id = "scale-location",
                  .title = "Scale\u2013location",
                  .x_label = "Fitted values",
                  .y_label = "\u221a|standardised residuals|",
                  .x = data.fitted,
                  .y = root_magnitude,
                  .y_floor = 0.0,
                  .zero_line = false,
                  .labelled = data.labelled});
  }
  HistogramPanel(svg, PanelArea(1, 1), data);

  std::vector<std::string> notes;
  // The first two notes are added only when what they explain is on the page; the third always is,
  // so notes is never empty.
  if (data.residual_se) {
    notes.push_back("Standardised residual = residual / residual SE (" +
                    ReadableNumber(*data.residual_se) +
                    "); the file holds no leverages to scale each one further.");
  }
  if (!data.labelled.empty()) {
    notes.push_back("Numbers: the observations of the " + std::to_string(data.labelled.size()) +
                    " largest |standardised residuals|.");
  }
  notes.push_back(
      "Red trend lines: local straight lines fitted to the nearest 2/3 of the points with tricube "
      "weights, then 3 robustness passes.");
  // Counts up from the bottom so that the last note has its baseline at 980 whatever their number:
  // three notes start at 948, a single one at 980.
  double y = kPageHeight - 16.0 * static_cast<double>(notes.size()) - 4.0;
  for (const std::string& note : notes) {
    svg.Text(40, y, note, {{"font-size", "11"}, {"fill", std::string(kNoteColour)}});
    y += 16.0;
  }
  return svg.Finish();
}

}  // namespace olsfit::hartool
