/*
 * Builds an SVG document as one growing string, to which each drawing call appends its element, so
 * later elements are painted over earlier ones. The constructor writes the XML declaration, the
 * root element, the title and a white background; Finish closes what is open and hands the string
 * over, so it must be the last call. Elements start with OpenTag, which escapes their attributes
 * and leaves the tag without its closing bracket for the caller to end. Numbers pass through
 * SvgNumber, and long paths are collected first in an SvgPathData.
 */
#include "tools/har/svg_writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "tools/har/text_format.h"

namespace olsfit::hartool {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The UTF-8 form of a code point below U+0800 (a Latin-1 byte taken as a
// character).
void AppendLatin1(std::string& out, unsigned char byte) {
  // Two-byte UTF-8: the top two bits of the byte go into the lead byte, the low six into the
  // continuation byte. 0xE9 becomes 0xC3 0xA9.
  out += static_cast<char>(0xC0 | (byte >> 6));
  out += static_cast<char>(0x80 | (byte & 0x3F));
}

}  // namespace

std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The loop has no step of its own, because a valid sequence advances i by its whole length and
  // everything else by one byte.
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        // Only 0x80 to 0x9F are dropped here; from 0xA0 on, Latin-1 has printable characters,
        // which are kept.
        if (c < 0xA0) {
          // C1 controls are discouraged in XML and mean nothing in a name.
          out += kReplacementCharacter;
        } else {
          AppendLatin1(out, c);
        }
        ++i;
        continue;
      }
      const std::string_view sequence = text.substr(i, length);
      // U+FFFE and U+FFFF are not XML characters.
      out += sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF" ? kReplacementCharacter
                                                                      : sequence;
      i += length;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // The only characters below 0x20 that XML 1.0 allows.
      case '\t':
      case '\n':
      case '\r':
        out += static_cast<char>(c);
        break;
      default:
        if (c < 0x20) {
          out += kReplacementCharacter;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

std::string SvgNumber(double value) {
  // Must precede the clamping, which would turn an infinity into the limit instead of 0.
  if (!std::isfinite(value)) return "0";
  // Beyond this a page coordinate means nothing; the bound keeps the text short.
  constexpr double kLimit = 1e9;
  value = std::fmax(-kLimit, std::fmin(kLimit, value));
  std::array<char, 32> text{};
  // The longest result, "-1000000000.0", has 13 characters, so the buffer always suffices and the
  // error code need not be looked at.
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 1);
  std::string number(text.data(), result.ptr);
  // Whole numbers lose their decimal: 12.04 is formatted as "12.0" and becomes "12". A small
  // negative such as -0.04 gives "-0.0", then "-0", which the next line makes "0".
  if (number.size() >= 2 && number.ends_with(".0")) number.resize(number.size() - 2);
  if (number == "-0") number = "0";
  return number;
}

void SvgPathData::Command(char command, double x, double y) {
  // No blank is needed between a command letter and its number; one is needed between the two
  // numbers.
  data_ += command;
  data_ += SvgNumber(x);
  data_ += ' ';
  data_ += SvgNumber(y);
}

void SvgPathData::MoveTo(double x, double y) { Command('M', x, y); }

void SvgPathData::LineTo(double x, double y) { Command('L', x, y); }

void SvgPathData::Dot(double x, double y) {
  Command('M', x, y);
  // Lower case makes the line relative: 0 units on from the point just moved to.
  data_ += "h0";
}

void SvgPathData::Rectangle(double x, double y, double width, double height) {
  Command('M', x, y);
  // Relative sides keep the text short, and z draws the fourth. A 5 by 3 rectangle at (10, 20) is
  // "M10 20h5v3h-5z".
  data_ += 'h' + SvgNumber(width) + 'v' + SvgNumber(height) + 'h' + SvgNumber(-width) + 'z';
}

SvgWriter::SvgWriter(double width, double height, std::string_view title,
                     const SvgAttributes& root_attributes) {
  document_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  OpenTag("svg",
          {{"xmlns", "http://www.w3.org/2000/svg"},
           {"width", SvgNumber(width)},
           {"height", SvgNumber(height)},
           {"viewBox", "0 0 " + SvgNumber(width) + ' ' + SvgNumber(height)}},
          root_attributes);
  document_ += ">\n<title>" + XmlEscaped(title) + "</title>\n";
  // The background comes first so that everything drawn later lies on top of it.
  Rect(0, 0, width, height, {{"fill", "#ffffff"}});
}

void SvgWriter::OpenTag(std::string_view name, const SvgAttributes& geometry,
                        const SvgAttributes& attributes) {
  document_ += '<';
  document_ += name;
  // Geometry goes before the caller's attributes, and keys are not compared. XML forbids an
  // attribute given twice, so callers must not repeat a key that the element method sets itself,
  // such as fill on a polyline.
  for (const SvgAttributes* list : {&geometry, &attributes}) {
    for (const auto& [key, value] : *list) {
      document_ += ' ' + XmlEscaped(key) + "=\"" + XmlEscaped(value) + '"';
    }
  }
}

void SvgWriter::BeginGroup(const SvgAttributes& attributes) {
  OpenTag("g", {}, attributes);
  document_ += ">\n";
  ++open_groups_;
}

void SvgWriter::EndGroup() {
  // A call without an open group is ignored, so it cannot write an unmatched end tag.
  if (open_groups_ == 0) return;
  document_ += "</g>\n";
  --open_groups_;
}

void SvgWriter::ClipRectangle(std::string_view id, double x, double y, double width,
                              double height) {
  OpenTag("clipPath", {{"id", std::string(id)}}, {});
  document_ += '>';
  // Inside clipPath the rectangle is not painted; it only bounds what refers to the id.
  Rect(x, y, width, height, {});
  document_ += "</clipPath>\n";
}

void SvgWriter::Rect(double x, double y, double width, double height,
                     const SvgAttributes& attributes) {
  // SVG does not allow a negative width or height, so these are raised to 0; fmax also turns a NaN
  // into 0.
  OpenTag("rect",
          {{"x", SvgNumber(x)},
           {"y", SvgNumber(y)},
           {"width", SvgNumber(std::fmax(width, 0.0))},
           {"height", SvgNumber(std::fmax(height, 0.0))}},
          attributes);
  document_ += "/>\n";
}

void SvgWriter::Line(double x1, double y1, double x2, double y2, const SvgAttributes& attributes) {
  OpenTag(
      "line",
      {{"x1", SvgNumber(x1)}, {"y1", SvgNumber(y1)}, {"x2", SvgNumber(x2)}, {"y2", SvgNumber(y2)}},
      attributes);
  document_ += "/>\n";
}

void SvgWriter::Circle(double cx, double cy, double r, const SvgAttributes& attributes) {
  OpenTag("circle", {{"cx", SvgNumber(cx)}, {"cy", SvgNumber(cy)}, {"r", SvgNumber(r)}},
          attributes);
  document_ += "/>\n";
}

void SvgWriter::Polyline(std::span<const std::pair<double, double>> points,
                         const SvgAttributes& attributes) {
  std::string list;
  for (const auto& [x, y] : points) {
    if (!list.empty()) list += ' ';
    list += SvgNumber(x) + ',' + SvgNumber(y);
  }
  OpenTag("polyline", {{"points", list}, {"fill", "none"}}, attributes);
  document_ += "/>\n";
}

void SvgWriter::Path(const SvgPathData& path, const SvgAttributes& attributes) {
  // A path without commands would draw nothing, so no element is written for it.
  if (path.empty()) return;
  OpenTag("path", {{"d", path.text()}}, attributes);
  document_ += "/>\n";
}

void SvgWriter::Text(double x, double y, std::string_view text, const SvgAttributes& attributes,
                     std::string_view tooltip) {
  OpenTag("text", {{"x", SvgNumber(x)}, {"y", SvgNumber(y)}}, attributes);
  document_ += '>';
  // The tooltip is a title child placed ahead of the text, as SVG advises for title elements.
  if (!tooltip.empty()) document_ += "<title>" + XmlEscaped(tooltip) + "</title>";
  document_ += XmlEscaped(text) + "</text>\n";
}

std::string SvgWriter::Finish() {
  while (open_groups_ > 0) EndGroup();
  document_ += "</svg>\n";
  // document_ is a member, so it is moved only because of the explicit std::move; the writer must
  // not be used afterwards.
  return std::move(document_);
}

}  // namespace olsfit::hartool
