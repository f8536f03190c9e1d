// The estimates page of `har plot`: every term with its confidence interval.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/har/plot_pages.h"
#include "tools/har/plot_panel.h"
#include "tools/har/plot_statistics.h"
#include "tools/har/svg_writer.h"

namespace olsfit::hartool {

namespace {

// Horizontal layout, left to right: names end at 236, the plot spans 252 to 560 and the figures
// start at 578.
constexpr double kPageWidth = 800.0;
constexpr double kLabelRight = 236.0;
constexpr double kPlotLeft = 252.0;
constexpr double kPlotRight = 560.0;
constexpr double kFiguresLeft = 578.0;
constexpr double kRowHeight = 24.0;
constexpr double kAxisStrip = 30.0;
constexpr double kGroupGap = 14.0;
constexpr double kColumnHeadsGap = 30.0;
// Must hold the legend, whose last baseline lies at most -10 + 18 + 18 + 22 + 16 = 64 below the
// last group, which leaves 28 units under it.
constexpr double kFooterHeight = 92.0;
// Characters of a term's name that fit left of the plot at 12 units.
constexpr size_t kLabelCharacters = 34;

// Runs of consecutive terms of one variable; the constant is a run alone.
std::vector<std::span<const FitTerm>> GroupsOf(const std::vector<FitTerm>& terms) {
  // The spans point into terms, which must stay alive and unchanged while the groups are used. No
  // terms give no groups.
  std::vector<std::span<const FitTerm>> groups;
  size_t begin = 0;
  for (size_t i = 1; i <= terms.size(); ++i) {
    // The end test comes first because terms[i] does not exist at i == size. For the variables "",
    // age, region, region, runs close at i = 1, 2 and 4, giving groups of 1, 1 and 2 terms.
    if (i == terms.size() || terms[i].variable != terms[begin].variable ||
        terms[i].variable.empty()) {
      groups.emplace_back(terms.data() + begin, i - begin);
      begin = i;
    }
  }
  return groups;
}

// Used both to size the page and to step from group to group, so the two stay in agreement. Three
// terms take 3 * 24 + 30 + 14 = 116 units.
double GroupHeight(std::span<const FitTerm> group) {
  return static_cast<double>(group.size()) * kRowHeight + kAxisStrip + kGroupGap;
}

// The one test for whether a term's interval can be drawn; the axis, the rows, the figures and the
// legend all rely on it. Callers may dereference conf_low and conf_high only after it returned
// true.
bool HasInterval(const FitTerm& term) {
  return term.status == TermStatus::kEstimated && term.conf_low && term.conf_high &&
         std::isfinite(*term.conf_low) && std::isfinite(*term.conf_high);
}

// The note that stands for an interval a term does not have.
std::string MissingIntervalNote(TermStatus status) {
  switch (status) {
    case TermStatus::kNotEstimated:
      return "not estimated";
    case TermStatus::kExactFit:
      return "exact fit: no interval";
    case TermStatus::kNoResidualDf:
      return "no residual df: no interval";
    // An estimated term gets here when a limit is absent or not finite, and takes the general note
    // below.
    case TermStatus::kEstimated:
      break;
  }
  return "no interval";
}

std::string FiguresText(const FitTerm& term) {
  const std::string estimate = ReadableNumber(term.estimate);
  if (HasInterval(term)) {
    return estimate + " [" + ReadableNumber(*term.conf_low) + ", " +
           ReadableNumber(*term.conf_high) + "]";
  }
  return estimate + ", " + MissingIntervalNote(term.status);
}

// The axis of a group: its estimates, its intervals and 0.
Axis GroupAxis(std::span<const FitTerm> group) {
  // Both ends start at 0, so the zero line lies within the axis even if all estimates have one
  // sign: a lone interval from -0.5 to -0.1 gives the range -0.5 to 0. Values that are not finite
  // are left out, as they would spoil the range.
  double low = 0.0;
  double high = 0.0;
  for (const FitTerm& term : group) {
    const double estimate = term.estimate;
    if (std::isfinite(estimate)) {
      low = std::min(low, estimate);
      high = std::max(high, estimate);
    }
    if (HasInterval(term)) {
      low = std::min(low, *term.conf_low);
      high = std::max(high, *term.conf_high);
    }
  }
  return MakeAxis(low, high, 0.06, 4);
}

void DrawGroup(SvgWriter& svg, std::span<const FitTerm> group, double top) {
  const PageBox area{kPlotLeft, top, kPlotRight - kPlotLeft,
                     static_cast<double>(group.size()) * kRowHeight};
  // The vertical axis counts rows, one unit per term, and serves to build the panel's scale; the
  // rows below compute their own y from kRowHeight.
  Axis rows;
  rows.low = 0.0;
  rows.high = static_cast<double>(group.size());
  const PanelScale scale(area, GroupAxis(group), rows);
  svg.BeginGroup({{"class", "variable"}});
  DrawAxes(svg, scale, "", "");
  // Drawn before the rows, since SVG paints later elements on top and the marks must cover this
  // line.
  svg.Line(scale.X(0.0), area.top, scale.X(0.0), area.bottom(),
           {{"class", "zero"},
            {"stroke", std::string(kReferenceColour)},
            {"stroke-width", "1.2"},
            {"stroke-dasharray", "5 4"}});
  for (size_t r = 0; r < group.size(); ++r) {
    const FitTerm& term = group[r];
    // The middle of row r: the first is 12 units below top, the second 36.
    const double y = top + (static_cast<double>(r) + 0.5) * kRowHeight;
    svg.BeginGroup({{"class", "term"},
                    {"data-term", term.name},
                    {"data-status", std::string(TermStatusName(term.status))}});
    svg.Text(kLabelRight, y + 4, ShortenedText(term.name, kLabelCharacters),
             {{"font-size", "12"}, {"text-anchor", "end"}, {"fill", std::string(kTextColour)}},
             term.name);
    // Decides the whole look of the row: bar and filled dot with upright figures, or hollow dot
    // with an italic note.
    const bool interval = HasInterval(term);
    if (interval) {
      const double low = scale.X(*term.conf_low);
      const double high = scale.X(*term.conf_high);
      const SvgAttributes bar = {
          {"class", "interval"}, {"stroke", std::string(kPointColour)}, {"stroke-width", "2"}};
      svg.Line(low, y, high, y, bar);
      svg.Line(low, y - 4, low, y + 4, {{"stroke", std::string(kPointColour)}});
      svg.Line(high, y - 4, high, y + 4, {{"stroke", std::string(kPointColour)}});
    }
    // An estimate that is not finite has no place on the scale, so its row keeps only the name and
    // the figures.
    if (std::isfinite(term.estimate)) {
      if (interval) {
        svg.Circle(scale.X(term.estimate), y, 4.2,
                   {{"class", "estimate"}, {"fill", std::string(kPointColour)}});
      } else {
        svg.Circle(scale.X(term.estimate), y, 4.5,
                   {{"class", "estimate hollow"},
                    {"fill", "#ffffff"},
                    {"stroke", std::string(kTrendColour)},
                    {"stroke-width", "1.6"}});
      }
    }
    svg.Text(kFiguresLeft, y + 4, FiguresText(term),
             {{"font-size", "11.5"},
              {"fill", std::string(interval ? kTextColour : kTrendColour)},
              {"font-style", interval ? "normal" : "italic"}});
    svg.EndGroup();
  }
  svg.EndGroup();
}

std::string LevelPercent(double fraction) { return ReadableNumber(fraction * 100.0, 6) + " %"; }

}  // namespace

std::string EstimatesPage(const FitResults& results, std::string_view file_name) {
  const FitStatistics& fit = results.fit;
  const std::vector<std::span<const FitTerm>> groups = GroupsOf(results.terms);
  // The 2 stands for the two lines under the title that DrawPageHeading is given below; change
  // them together.
  const double heading_bottom = PageHeadingBottom(2);
  double height = heading_bottom + kColumnHeadsGap + kFooterHeight;
  // The height is summed up before drawing because the SVG writer takes it at construction.
  for (const auto& group : groups) height += GroupHeight(group);

  const std::string level = LevelPercent(fit.level);
  // This is the state of the whole fit. Single terms may still lack an interval when it is true,
  // which is why the legend asks each term instead.
  const bool intervals = fit.condition == TermStatus::kEstimated;
  const std::string title = intervals ? "Estimates with " + level + " confidence intervals"
                                      : "Estimates (no confidence intervals)";
  SvgWriter svg(kPageWidth, height, title + " of " + std::string(file_name),
                {{"font-family", "sans-serif"}});
  DrawPageHeading(svg, kPageWidth, title,
                  {ModelFormula(results), FitSummaryLine(results, file_name)});

  double y = heading_bottom + kColumnHeadsGap;
  const SvgAttributes head_style = {
      {"font-size", "12"}, {"font-weight", "bold"}, {"fill", std::string(kTextColour)}};
  SvgAttributes term_head = head_style;
  term_head.emplace_back("text-anchor", "end");
  svg.Text(kLabelRight, y - 10, "Term", term_head);
  // The column head names the tail limits: a level of 0.95 gives (1 - 0.95) / 2 and (1 + 0.95) /
  // 2, so 2.5 % and 97.5 %.
  svg.Text(kFiguresLeft, y - 10,
           intervals ? "Estimate [" + LevelPercent((1.0 - fit.level) / 2) + ", " +
                           LevelPercent((1.0 + fit.level) / 2) + "]"
                     : std::string("Estimate"),
           head_style);

  svg.BeginGroup({{"id", "estimates"}});
  for (const auto& group : groups) {
    DrawGroup(svg, group, y);
    y += GroupHeight(group);
  }
  svg.EndGroup();
  if (groups.empty()) {
    DrawMessage(svg, {kPlotLeft, y, kPlotRight - kPlotLeft, 60.0}, {"The fit has no terms."});
  }

  // The legend: the marks the page shows, then how to read the scales.
  y -= 10.0;
  const SvgAttributes legend_text = {{"font-size", "11"}, {"fill", std::string(kNoteColour)}};
  // This entry and the next are tested apart, so a page that mixes both kinds of term explains
  // both marks, and y moves down only for an entry that is drawn.
  if (std::any_of(results.terms.begin(), results.terms.end(), HasInterval)) {
    y += 18.0;
    svg.Line(40, y, 64, y, {{"stroke", std::string(kPointColour)}, {"stroke-width", "2"}});
    svg.Circle(52, y, 4.2, {{"fill", std::string(kPointColour)}});
    svg.Text(74, y + 4,
             "estimate and " + level + " confidence interval, Student t with " +
                 std::to_string(fit.df_residual) + " df",
             legend_text);
  }
  if (!std::all_of(results.terms.begin(), results.terms.end(), HasInterval)) {
    y += 18.0;
    svg.Circle(
        52, y, 4.5,
        {{"fill", "#ffffff"}, {"stroke", std::string(kTrendColour)}, {"stroke-width", "1.6"}});
    svg.Text(74, y + 4,
             "no interval: not estimated (the data hold no information on the term), an exact "
             "fit, or no residual df",
             legend_text);
  }
  y += 22.0;
  const std::string explained =
      results.explained_variable.empty() ? "the explained variable" : results.explained_variable;
  svg.Text(40, y,
           "Each variable has its own scale: its estimates are in units of " + explained +
               " per unit of the variable.",
           legend_text);
  y += 16.0;
  svg.Text(40, y,
           "A level of a categorical variable is its difference from the first level. Dashed "
           "line: 0.",
           legend_text);
  return svg.Finish();
}

}  // namespace olsfit::hartool
