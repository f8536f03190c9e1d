// File: tools/har/svg_writer.h
//
// A small writer of SVG documents: rectangles, lines, circles, polylines,
// paths and text with their presentation attributes, in document order, and
// groups around them. Every text and attribute value goes through
// XmlEscaped, so names read from a HAR file (which may hold any bytes) cannot
// break the document. Coordinates are written to a tenth of a unit, enough
// for a page of a few hundred units and short enough for plots of many
// thousands of points.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace olsfit::hartool {

// Attribute names and values, written in this order.
using SvgAttributes = std::vector<std::pair<std::string, std::string>>;

// Text made safe for XML character data and quoted attribute values: & < > "
// and ' become entity references; valid UTF-8 passes as it stands; a byte
// that is not part of a valid UTF-8 sequence is taken as Latin-1 (as the
// tool's JSON does); characters XML cannot carry at all (control characters
// other than tab, line feed and carriage return; U+FFFE and U+FFFF) become
// U+FFFD.
std::string XmlEscaped(std::string_view text);

// A coordinate to a tenth: "12.3", "-4", "0"; a value that is not finite is
// written as 0, so that no document holds "nan" or "inf".
std::string SvgNumber(double value);

// The "d" attribute of a path, built command by command in absolute
// coordinates.
class SvgPathData {
 public:
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  // A dot: a subpath of length 0, drawn by a round line cap as a disc of the
  // stroke's width. A dot takes 14 or so characters, a circle element 40.
  void Dot(double x, double y);
  // A closed rectangle.
  void Rectangle(double x, double y, double width, double height);
  bool empty() const { return data_.empty(); }
  const std::string& text() const { return data_; }

 private:
  void Command(char command, double x, double y);
  std::string data_;
};

class SvgWriter {
 public:
  // A document width × height units large (the view box), on a white
  // background, with the title as its accessible name; attributes go on the
  // root element (a font family, for instance) and are inherited.
  SvgWriter(double width, double height, std::string_view title,
            const SvgAttributes& root_attributes = {});

  void BeginGroup(const SvgAttributes& attributes);
  void EndGroup();
  // A clip path of one rectangle, referred to as url(#id).
  void ClipRectangle(std::string_view id, double x, double y, double width, double height);

  void Rect(double x, double y, double width, double height, const SvgAttributes& attributes);
  void Line(double x1, double y1, double x2, double y2, const SvgAttributes& attributes);
  void Circle(double cx, double cy, double r, const SvgAttributes& attributes);
  void Polyline(std::span<const std::pair<double, double>> points, const SvgAttributes& attributes);
  void Path(const SvgPathData& path, const SvgAttributes& attributes);
  // Text whose anchor point is (x, y); a tooltip is added when given.
  void Text(double x, double y, std::string_view text, const SvgAttributes& attributes,
            std::string_view tooltip = {});

  // The document, with every group still open closed.
  std::string Finish();

 private:
  void OpenTag(std::string_view name, const SvgAttributes& geometry,
               const SvgAttributes& attributes);
  std::string document_;
  size_t open_groups_ = 0;
};

}  // namespace olsfit::hartool
