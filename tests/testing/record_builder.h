// File: testing/record_builder.h
//
// Byte builders for test fixtures: record payloads assembled field by field,
// framed in either record layout, and written to scratch files. Written
// plainly from the layouts, independent of the record writer, so a fault the
// reader and writer share cannot hide behind a round trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olsfit::test {

using Bytes = std::vector<std::byte>;

enum class Layout { kLahey, kFujitsu };

// Bytes of a text, as they stand.
Bytes ToBytes(std::string_view text);

// Little-endian fields appended in order.
class PayloadBuilder {
 public:
  PayloadBuilder& Int32(std::int32_t v);
  PayloadBuilder& Int64(std::int64_t v);
  PayloadBuilder& Float(float v);
  PayloadBuilder& Double(double v);
  // A logical: -1 for true, 0 for false.
  PayloadBuilder& Logical(bool v);
  PayloadBuilder& Char(char c);
  // The text as it stands.
  PayloadBuilder& Text(std::string_view text);
  // The text cut to width or padded with blanks.
  PayloadBuilder& Text(std::string_view text, std::size_t width);
  // The four blanks that open every HAR record but the header name.
  PayloadBuilder& RecHead();
  PayloadBuilder& Raw(std::span<const std::byte> bytes);
  // n copies of one byte.
  PayloadBuilder& Fill(std::size_t n, std::byte value);

  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  // Lets a builder stand where a payload is expected: {a, b} of FrameFile.
  operator const Bytes&() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Lahey marker of a value in leading order (1 to 4 bytes).
Bytes LaheyLeadingMarker(std::uint32_t value);
// Lahey trailing marker of a record of length len: the marker of
// len + 1 + n, bytes reversed.
Bytes LaheyTrailingMarker(std::uint32_t len);

// One record framed in the layout (no 0xFD file byte).
Bytes FrameRecord(Layout layout, std::span<const std::byte> payload);
// A whole file: 0xFD first in the Lahey layout, then every record framed.
Bytes FrameFile(Layout layout, const std::vector<Bytes>& payloads);

// Appends b to a.
void Append(Bytes& a, std::span<const std::byte> b);

// A fresh directory under the test temporary directory, removed with all
// its contents when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name; the file need not exist.
  std::string File(std::string_view name) const;
  // Writes bytes to path()/name and returns that path.
  std::string Write(std::string_view name, std::span<const std::byte> bytes) const;
  std::string WriteText(std::string_view name, std::string_view text) const;

 private:
  std::string path_;
};

// The whole content of a file; fails the current test when it cannot be read.
Bytes ReadFileBytes(const std::string& path);

}  // namespace olsfit::test
