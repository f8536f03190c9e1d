/*
 * Turns data series and text into SVG marks inside rectangular areas of a page. PanelScale joins a
 * box in page units to two axes, and the functions that plot data pass their values through its X
 * and Y before writing to the SvgWriter they are given. Nothing is kept between calls, so the
 * order of calls is the order of painting: DrawAxes lays a white background and has to come before
 * the marks of its panel. DrawPoints returns its note instead of drawing it, so a title that shows
 * the note can only be drawn after the points.
 */
#include "tools/har/plot_panel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace olsfit::hartool {

namespace {

constexpr double kTickLength = 5.0;
constexpr double kDensityCell = 4.0;
constexpr double kDotWidth = 3.4;

// Light to dark: the density's eight shades, evenly spaced from a pale to a
// deep blue so that the darkest reads as the points' own colour.
constexpr std::array<std::string_view, 8> kDensityShades = {
    "#c6dbef", "#a4c6e3", "#83b0d6", "#6399c6", "#4a80b4", "#3467a0", "#214e85", "#0f3566"};

SvgAttributes TextStyle(double size, std::string_view anchor, std::string_view colour) {
  return {{"font-size", SvgNumber(size)},
          {"text-anchor", std::string(anchor)},
          {"fill", std::string(colour)}};
}

}  // namespace

// Linear map that puts the axis's low end on the left edge and its high end on the right. With an
// axis of 0 to 10 and a box at left 60, 400 wide, 2.5 maps to 60 + 0.25 * 400 = 160. The two ends
// must differ, since their difference is the divisor.
double PanelScale::X(double value) const {
  return box_.left + (value - x_.low) / (x_.high - x_.low) * box_.width;
}

// Measured up from the bottom edge because page y grows downwards. With an axis of 0 to 10 and a
// box from 50 to 350, 2.5 maps to 350 - 75 = 275.
double PanelScale::Y(double value) const {
  return box_.bottom() - (value - y_.low) / (y_.high - y_.low) * box_.height;
}

namespace {

constexpr double kTitleBaseline = 34.0;
constexpr double kTitleGap = 8.0;
constexpr double kHeadingLine = 19.0;
constexpr double kHeadingSpaceBelow = 14.0;

}  // namespace

// Gives the same sum that DrawPageHeading reaches step by step, so that a page can be laid out
// before its heading is drawn; a change to the spacing in one must be made in the other. Two lines
// give 34 + 8 + 38 + 14 = 94.
double PageHeadingBottom(size_t lines) {
  return kTitleBaseline + kTitleGap + kHeadingLine * static_cast<double>(lines) +
         kHeadingSpaceBelow;
}

double DrawPageHeading(SvgWriter& svg, double page_width, std::string_view title,
                       const std::vector<std::string>& lines) {
  double y = kTitleBaseline;
  SvgAttributes title_style = TextStyle(19, "middle", kTextColour);
  title_style.emplace_back("font-weight", "bold");
  svg.Text(page_width / 2, y, ShortenedText(title, 76), title_style, title);
  y += kTitleGap;
  for (const std::string& line : lines) {
    // Advanced before drawing, so y is left on the last baseline used and the space below is added
    // just once, even when there are no lines.
    y += kHeadingLine;
    svg.Text(page_width / 2, y, ShortenedText(line, 110), TextStyle(13, "middle", kNoteColour),
             line);
  }
  return y + kHeadingSpaceBelow;
}

void DrawPanelTitle(SvgWriter& svg, const PageBox& area, std::string_view title,
                    std::string_view note) {
  const double centre = area.left + area.width / 2;
  SvgAttributes title_style = TextStyle(14, "middle", kTextColour);
  title_style.emplace_back("font-weight", "bold");
  // A note takes the place next to the area, so the title moves up from 12 to 24 units above it to
  // make room.
  svg.Text(centre, area.top - (note.empty() ? 12.0 : 24.0), title, title_style);
  if (!note.empty()) svg.Text(centre, area.top - 9.0, note, TextStyle(11, "middle", kNoteColour));
}

void DrawAxes(SvgWriter& svg, const PanelScale& scale, std::string_view x_label,
              std::string_view y_label) {
  const PageBox& box = scale.box();
  // Painted first because SVG paints later elements over earlier ones: the grid must lie on this
  // background, and the unfilled frame at the end covers the ends of the grid lines.
  svg.Rect(box.left, box.top, box.width, box.height, {{"fill", "#ffffff"}});
  const SvgAttributes grid = {{"stroke", "#e4e4e4"}, {"stroke-width", "1"}};
  const SvgAttributes tick = {{"stroke", "#444444"}, {"stroke-width", "1"}};
  SvgAttributes x_tick_style = TextStyle(11, "middle", kTextColour);
  x_tick_style.emplace_back("class", "x-tick");
  SvgAttributes y_tick_style = TextStyle(11, "end", kTextColour);
  y_tick_style.emplace_back("class", "y-tick");

  const Axis& x_axis = scale.x_axis();
  // TickLabels returns one label for each tick, in the same order, which is what lets the loop
  // index both with k.
  const std::vector<std::string> x_labels = TickLabels(x_axis);
  for (size_t k = 0; k < x_axis.ticks.size(); ++k) {
    const double x = scale.X(x_axis.ticks[k]);
    svg.Line(x, box.top, x, box.bottom(), grid);
    svg.Line(x, box.bottom(), x, box.bottom() + kTickLength, tick);
    svg.Text(x, box.bottom() + kTickLength + 12, x_labels[k], x_tick_style);
  }
  const Axis& y_axis = scale.y_axis();
  const std::vector<std::string> y_labels = TickLabels(y_axis);
  for (size_t k = 0; k < y_axis.ticks.size(); ++k) {
    const double y = scale.Y(y_axis.ticks[k]);
    svg.Line(box.left, y, box.right(), y, grid);
    svg.Line(box.left - kTickLength, y, box.left, y, tick);
    // Text is placed by its baseline, so 4 units down centres the 11-unit digits on the tick.
    svg.Text(box.left - kTickLength - 3, y + 4, y_labels[k], y_tick_style);
  }
  svg.Rect(
      box.left, box.top, box.width, box.height,
      {{"class", "plot-area"}, {"fill", "none"}, {"stroke", "#444444"}, {"stroke-width", "1"}});

  const SvgAttributes axis_label_style = TextStyle(12, "middle", kTextColour);
  if (!x_label.empty()) {
    svg.Text(box.left + box.width / 2, box.bottom() + 36, x_label, axis_label_style);
  }
  if (!y_label.empty()) {
    const double x = box.left - 50;
    const double y = box.top + box.height / 2;
    SvgAttributes turned = axis_label_style;
    // Turned about the label's own anchor; without the centre given here, SVG would rotate it
    // about the origin and carry it away from the axis.
    turned.emplace_back("transform", "rotate(-90 " + SvgNumber(x) + ' ' + SvgNumber(y) + ')');
    svg.Text(x, y, y_label, turned);
  }
}

void ClipToArea(SvgWriter& svg, const PanelScale& scale, std::string_view id) {
  const PageBox& box = scale.box();
  svg.ClipRectangle(id, box.left, box.top, box.width, box.height);
}

std::string DrawPoints(SvgWriter& svg, const PanelScale& scale, std::string_view id_prefix,
                       std::span<const double> x, std::span<const double> y) {
  // When the lengths differ, the surplus values of the longer series have no partner and are
  // ignored.
  const size_t n = std::min(x.size(), y.size());
  // The finite pairs decide between dots and density, not the length of the input: 25,000 pairs of
  // which 6,000 are not finite are still drawn as 19,000 dots.
  size_t shown = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) ++shown;
  }
  if (shown <= kMostPointsDrawn) {
    SvgPathData dots;
    for (size_t i = 0; i < n; ++i) {
      if (std::isfinite(x[i]) && std::isfinite(y[i])) dots.Dot(scale.X(x[i]), scale.Y(y[i]));
    }
    // With no fill, the dots are made by the stroke alone, so its width and round cap set their
    // size and shape. The opacity applies to the path's stroke as a whole, so dots that overlap
    // within it do not add up to a darker spot.
    svg.Path(dots, {{"id", std::string(id_prefix) + "-points"},
                    {"fill", "none"},
                    {"stroke", std::string(kPointColour)},
                    {"stroke-opacity", "0.6"},
                    {"stroke-width", SvgNumber(kDotWidth)},
                    {"stroke-linecap", "round"}});
    return "";
  }

  const PageBox& box = scale.box();
  // Rounded up so that a partial cell at the far edge is still counted: a width of 410 gives 103
  // columns, the last reaching 2 units past the area. At least one cell is kept, so that cells - 1
  // below cannot wrap around.
  const auto columns = static_cast<size_t>(std::max(1.0, std::ceil(box.width / kDensityCell)));
  const auto rows = static_cast<size_t>(std::max(1.0, std::ceil(box.height / kDensityCell)));
  std::vector<uint32_t> counts(columns * rows, 0);
  // Clamping puts a point on the far edge into the last cell: offset 400 in 100 cells gives 100,
  // which becomes 99. Points beyond the axes are counted in the edge cells in the same way. The
  // clamp must precede the cast, because converting a negative double to size_t is undefined.
  const auto cell_of = [](double offset, size_t cells) {
    const double k = std::floor(offset / kDensityCell);
    return static_cast<size_t>(std::clamp(k, 0.0, static_cast<double>(cells - 1)));
  };
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    const size_t column = cell_of(scale.X(x[i]) - box.left, columns);
    const size_t row = cell_of(scale.Y(y[i]) - box.top, rows);
    ++counts[row * columns + column];
  }
  const uint32_t most = *std::max_element(counts.begin(), counts.end());
  // One path for each shade, so that the fill is written once per shade and not once per cell.
  std::array<SvgPathData, kDensityShades.size()> cells;
  // This branch has more than kMostPointsDrawn finite points, so most is at least 1 and its
  // logarithm is finite. It is 0 when most is 1, which is why share is then set directly.
  const double log_most = std::log(static_cast<double>(most));
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column < columns; ++column) {
      const uint32_t count = counts[row * columns + column];
      if (count == 0) continue;
      const double share = most > 1 ? std::log(static_cast<double>(count)) / log_most : 1.0;
      // With a maximum of 1,000, a count of 1 has share 0 and shade 0, a count of 10 has share 1/3
      // and shade 2, and 1,000 itself gives 8, which the minimum brings back to the last shade, 7.
      const auto shade = std::min(cells.size() - 1, static_cast<size_t>(share * cells.size()));
      cells[shade].Rectangle(box.left + static_cast<double>(column) * kDensityCell,
                             box.top + static_cast<double>(row) * kDensityCell, kDensityCell,
                             kDensityCell);
    }
  }
  svg.BeginGroup({{"id", std::string(id_prefix) + "-density"}});
  for (size_t shade = 0; shade < cells.size(); ++shade) {
    svg.Path(cells[shade], {{"fill", std::string(kDensityShades[shade])}});
  }
  svg.EndGroup();
  return CountText(shown) + " points shaded by density (cell max " + CountText(most) + ")";
}

void DrawTrend(SvgWriter& svg, const PanelScale& scale, std::span<const TrendPoint> trend) {
  std::vector<std::pair<double, double>> points;
  // A point that is not finite is left out without breaking the line, so its neighbours are joined
  // directly.
  for (const TrendPoint& point : trend) {
    if (std::isfinite(point.x) && std::isfinite(point.y)) {
      points.emplace_back(scale.X(point.x), scale.Y(point.y));
    }
  }
  if (points.size() < 2) return;
  svg.Polyline(points, {{"class", "trend"},
                        {"stroke", std::string(kTrendColour)},
                        {"stroke-width", "2"},
                        {"stroke-linejoin", "round"}});
}

void DrawPointLabels(SvgWriter& svg, const PanelScale& scale,
                     std::span<const LabelledPoint> points) {
  constexpr double kRing = 4.5;
  constexpr double kLine = 12.0;
  const PageBox& area = scale.box();
  std::vector<std::pair<double, double>> rings;
  std::vector<PageBox> taken;
  // All rings are drawn and entered in taken before any label is placed, so that a label also
  // avoids the rings of points that come later in the list.
  for (const LabelledPoint& point : points) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
    const double x = scale.X(point.x);
    const double y = scale.Y(point.y);
    rings.emplace_back(x, y);
    taken.push_back({x - kRing, y - kRing, 2 * kRing, 2 * kRing});
    svg.Circle(x, y, kRing,
               {{"fill", "none"}, {"stroke", std::string(kTextColour)}, {"stroke-width", "1"}});
  }
  // The comparisons are strict, so boxes that merely touch do not count as overlapping.
  const auto overlaps = [&](const PageBox& box) {
    return std::any_of(taken.begin(), taken.end(), [&](const PageBox& other) {
      return box.left < other.right() && other.left < box.right() && box.top < other.bottom() &&
             other.top < box.bottom();
    });
  };
  // Counts only the points that have a ring. Both loops must skip the same points, or labels would
  // be matched with the wrong rings.
  size_t ring = 0;
  for (const LabelledPoint& point : points) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) continue;
    const auto [x, y] = rings[ring++];
    const std::string text = std::to_string(point.number);
    // Digits of 11-unit sans-serif type are a little over 6 units wide.
    const double width = 6.5 * static_cast<double>(text.size());
    const bool on_left = x > area.right() - 40;
    const double text_x = x + (on_left ? -(kRing + 3) : kRing + 3);
    PageBox box{on_left ? text_x - width : text_x, y - 6, width, kLine};
    // Tries the nearest places first, downwards before upwards: for a ring at y 100 the box tops
    // are 94, 106, 82, 118 and so on. If no candidate is both free and inside the area, box keeps
    // its unshifted place and the label is drawn there despite the overlap.
    for (const double shift : {0.0, 1.0, -1.0, 2.0, -2.0, 3.0, -3.0, 4.0, -4.0}) {
      PageBox candidate = box;
      candidate.top += shift * kLine;
      if (candidate.top < area.top - 2 || candidate.bottom() > area.bottom() + 2) continue;
      if (!overlaps(candidate)) {
        box = candidate;
        break;
      }
    }
    const double middle = box.top + kLine / 2;
    // An unshifted box has its middle at y, so only a label that moved gets a line, from the
    // ring's lower or upper edge to the side of the label facing it.
    if (std::fabs(middle - y) > 0.5) {
      svg.Line(x, y + (middle > y ? kRing : -kRing), on_left ? box.right() + 1 : box.left - 1,
               middle, {{"stroke", std::string(kNoteColour)}, {"stroke-width", "0.6"}});
    }
    svg.Text(text_x, middle + 4, text,
             {{"class", "observation-label"},
              {"font-size", "11"},
              {"text-anchor", on_left ? "end" : "start"},
              {"fill", std::string(kTextColour)}});
    // Earlier points get the first choice of place, so the order of the input sets the priority of
    // the labels.
    taken.push_back(box);
  }
}

void DrawMessage(SvgWriter& svg, const PageBox& area, const std::vector<std::string>& lines) {
  svg.Rect(area.left, area.top, area.width, area.height,
           {{"fill", "#f7f7f7"}, {"stroke", "#444444"}, {"stroke-width", "1"}});
  // Besides having nothing to write, an empty list would make lines.size() - 1 wrap around in the
  // next step.
  if (lines.empty()) return;
  // Baselines are 18 units apart, so the first starts 9 units higher for each further line; the 4
  // allows for text standing on its baseline. Three lines about a middle of 200 fall at 186, 204
  // and 222.
  double y = area.top + area.height / 2 - 9.0 * static_cast<double>(lines.size() - 1) + 4;
  for (const std::string& line : lines) {
    svg.Text(area.left + area.width / 2, y, line,
             {{"class", "message"},
              {"font-size", "12"},
              {"text-anchor", "middle"},
              {"fill", std::string(kNoteColour)}});
    y += 18.0;
  }
}

// Walks the bytes and counts only those that start a character. With a limit of 5, "abcde" comes
// back whole, while "abcdefg" becomes "abcd" and the ellipsis, which takes the fifth place.
std::string ShortenedText(std::string_view text, size_t max_characters) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A UTF-8 continuation byte belongs to the character before it.
    if ((static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) continue;
    if (characters + 1 == max_characters && i < text.size()) {
      // Room for this character and no more: cut here unless it is the last.
      size_t end = i + 1;
      // Passes over the rest of a multi-byte character, so that one ending the text is recognised
      // as the last and kept.
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) {
        ++end;
      }
      if (end == text.size()) return std::string(text);
      // The cut falls on a byte that starts a character, so no UTF-8 sequence is split.
      return std::string(text.substr(0, i)) + "\u2026";
    }
    ++characters;
  }
  return std::string(text);
}

}  // namespace olsfit::hartool
