// File: tools/har/plot_panel.h
//
// The drawing pieces the pages of `har plot` share: a panel that maps data
// to page units, its axes with ticks and labels, points (drawn one by one,
// or as a density of cells when there are too many for a file of a sensible
// size), a trend line, labels of single points, a message in place of a plot
// that is undefined, and the heading of a page. The colours of the marks are
// chosen here, once for every page.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/har/plot_statistics.h"
#include "tools/har/svg_writer.h"

namespace olsfit::hartool {

// Beyond this many points a panel draws their density instead: 20,000 dots
// in each of three panels keep a page under a megabyte.
inline constexpr size_t kMostPointsDrawn = 20000;

// Colours of the marks.
inline constexpr std::string_view kPointColour = "#2f5f8f";
inline constexpr std::string_view kTrendColour = "#c0392b";
inline constexpr std::string_view kReferenceColour = "#7f7f7f";
inline constexpr std::string_view kTextColour = "#222222";
inline constexpr std::string_view kNoteColour = "#555555";

// A rectangle of the page, in page units (y grows downwards).
struct PageBox {
  double left = 0.0;
  double top = 0.0;
  double width = 0.0;
  double height = 0.0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// A plotting area and the axes it shows.
class PanelScale {
 public:
  PanelScale(PageBox box, Axis x, Axis y) : box_(box), x_(std::move(x)), y_(std::move(y)) {}
  // Page coordinates of data values; a value off the axis maps off the area.
  double X(double value) const;
  double Y(double value) const;
  const PageBox& box() const { return box_; }
  const Axis& x_axis() const { return x_; }
  const Axis& y_axis() const { return y_; }

 private:
  PageBox box_;
  Axis x_;
  Axis y_;
};

// The page y below a heading of a title and `lines` lines.
double PageHeadingBottom(size_t lines);

// A page's title, centred, and the lines under it; returns
// PageHeadingBottom(lines.size()).
double DrawPageHeading(SvgWriter& svg, double page_width, std::string_view title,
                       const std::vector<std::string>& lines);

// A panel's title and, under it in smaller type, a note (when not empty).
void DrawPanelTitle(SvgWriter& svg, const PageBox& area, std::string_view title,
                    std::string_view note);

// The frame of the area, light grid lines at the ticks, the tick labels and
// the axis labels (the y label turned to read upwards). An axis without
// ticks or an empty label draws none.
void DrawAxes(SvgWriter& svg, const PanelScale& scale, std::string_view x_label,
              std::string_view y_label);

// A clip path of the panel's area named id, so that marks beyond the axes
// (a trend line's ends, a reference line) stop at the frame.
void ClipToArea(SvgWriter& svg, const PanelScale& scale, std::string_view id);

// The points (x[i], y[i]) whose coordinates are both finite. Up to
// kMostPointsDrawn of them are drawn as dots, in one path whose id is
// id_prefix + "-points"; more are counted in square cells of the area and
// drawn as cells shaded in eight steps of the logarithm of their count (the
// group's id is id_prefix + "-density"). Returns a note for the panel when
// the density is drawn ("1,000,000 points shaded by density (cell max
// 5,210)"), "" otherwise.
std::string DrawPoints(SvgWriter& svg, const PanelScale& scale, std::string_view id_prefix,
                       std::span<const double> x, std::span<const double> y);

// The trend as a line, clipped to the area by the caller.
void DrawTrend(SvgWriter& svg, const PanelScale& scale, std::span<const TrendPoint> trend);

// A point to label with its observation number (1-based).
struct LabelledPoint {
  double x = 0.0;
  double y = 0.0;
  size_t number = 0;
};

// Each point as a ring with its number beside it (on its left near the right
// edge). A label that would cover a ring or a label placed before it moves
// up or down by whole lines, joined to its ring by a thin line. Points whose
// coordinates are not finite are passed over.
void DrawPointLabels(SvgWriter& svg, const PanelScale& scale,
                     std::span<const LabelledPoint> points);

// Lines of text centred in the area, where the plot would be.
void DrawMessage(SvgWriter& svg, const PageBox& area, const std::vector<std::string>& lines);

// Text cut to at most max_characters characters (UTF-8 sequences counted
// as one), ending in "…" when cut.
std::string ShortenedText(std::string_view text, size_t max_characters);

}  // namespace olsfit::hartool
