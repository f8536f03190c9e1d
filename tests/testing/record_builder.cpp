/*
 * Turns typed fields into little-endian bytes, frames payloads as records and puts them on disk.
 * PayloadBuilder appends each field to one buffer; FrameRecord wraps such a payload in the length
 * markers of the chosen layout, and FrameFile joins the framed records. ScratchDir then writes the
 * bytes under a directory of its own, and I/O faults there are reported as test failures, not
 * thrown.
 */
#include "testing/record_builder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace olsfit::test {
namespace {

template <typename T>
void AppendValue(Bytes& out, T value) {
  std::byte raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  // Fixtures are little-endian whatever the host; values are written least
  // significant byte first when the host is big-endian.
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = sizeof(T); i > 0; --i) out.push_back(raw[i - 1]);
  } else {
    out.insert(out.end(), std::begin(raw), std::end(raw));
  }
}

}  // namespace

Bytes ToBytes(std::string_view text) {
  Bytes out(text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(out.data(), text.data(), text.size());
  return out;
}

PayloadBuilder& PayloadBuilder::Int32(std::int32_t v) { AppendValue(bytes_, v); return *this; }
PayloadBuilder& PayloadBuilder::Int64(std::int64_t v) { AppendValue(bytes_, v); return *this; }
PayloadBuilder& PayloadBuilder::Float(float v) { AppendValue(bytes_, v); return *this; }
PayloadBuilder& PayloadBuilder::Double(double v) { AppendValue(bytes_, v); return *this; }
PayloadBuilder& PayloadBuilder::Logical(bool v) { return Int32(v ? -1 : 0); }
PayloadBuilder& PayloadBuilder::Char(char c) {
  bytes_.push_back(static_cast<std::byte>(c));
  return *this;
}
PayloadBuilder& PayloadBuilder::Text(std::string_view text) {
  Append(bytes_, ToBytes(text));
  return *this;
}
PayloadBuilder& PayloadBuilder::Text(std::string_view text, std::size_t width) {
  // Cutting first keeps width - cut.size() from wrapping below zero.
  const std::string_view cut = text.substr(0, width);
  Text(cut);
  return Fill(width - cut.size(), std::byte{' '});
}
PayloadBuilder& PayloadBuilder::RecHead() { return Text("    "); }
PayloadBuilder& PayloadBuilder::Raw(std::span<const std::byte> bytes) {
  Append(bytes_, bytes);
  return *this;
}
PayloadBuilder& PayloadBuilder::Fill(std::size_t n, std::byte value) {
  bytes_.insert(bytes_.end(), n, value);
  return *this;
}

// The low two bits of the first byte tell how many bytes follow, and its upper six bits hold value
// % 64; the rest follows, low byte first. For 300 that is 44 * 4 + 1 = 0xB1, then 300 / 64 = 4, so
// B1 04. Three extra bytes carry values below 2^30.
Bytes LaheyLeadingMarker(std::uint32_t value) {
  std::uint32_t extra = 3;
  if (value < 64) {
    extra = 0;
  } else if (value < 16384) {
    extra = 1;
  } else if (value < 4194304) {
    extra = 2;
  }
  Bytes out;
  out.push_back(static_cast<std::byte>(((value % 64) << 2) | extra));
  std::uint32_t high = value / 64;
  for (std::uint32_t i = 0; i < extra; ++i) {
    out.push_back(static_cast<std::byte>(high % 256));
    high /= 256;
  }
  return out;
}

// The value covers the payload and its leading marker, and reversing puts the byte with the size
// bits last, where a backward read meets it first. Length 300 has a 2-byte lead, so 302 is encoded
// as B9 04 and stored as 04 B9. The two markers can differ in size: length 63 leads with one byte
// but trails with two, for 64.
Bytes LaheyTrailingMarker(std::uint32_t len) {
  const auto lead_size = static_cast<std::uint32_t>(LaheyLeadingMarker(len).size());
  Bytes out = LaheyLeadingMarker(len + lead_size);
  return Bytes(out.rbegin(), out.rend());
}

Bytes FrameRecord(Layout layout, std::span<const std::byte> payload) {
  Bytes out;
  const auto len = static_cast<std::uint32_t>(payload.size());
  if (layout == Layout::kFujitsu) {
    AppendValue(out, static_cast<std::int32_t>(len));
    Append(out, payload);
    AppendValue(out, static_cast<std::int32_t>(len));
  } else {
    Append(out, LaheyLeadingMarker(len));
    Append(out, payload);
    Append(out, LaheyTrailingMarker(len));
  }
  return out;
}

Bytes FrameFile(Layout layout, const std::vector<Bytes>& payloads) {
  Bytes out;
  if (layout == Layout::kLahey) out.push_back(std::byte{0xFD});
  for (const Bytes& p : payloads) Append(out, FrameRecord(layout, p));
  return out;
}

// b must not view a's own bytes, since the insert may move them.
void Append(Bytes& a, std::span<const std::byte> b) { a.insert(a.end(), b.begin(), b.end()); }

ScratchDir::ScratchDir() {
  std::string pattern =
      (std::filesystem::path(::testing::TempDir()) / "olsfit-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a scratch directory from " << pattern;
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::File(std::string_view name) const {
  return (std::filesystem::path(path_) / name).string();
}

std::string ScratchDir::Write(std::string_view name, std::span<const std::byte> bytes) const {
  const std::string file = File(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing brings buffered write errors out before the check; a failed open is caught here too.
  if (!out.flush()) ADD_FAILURE() << "cannot write " << file;
  return file;
}

std::string ScratchDir::WriteText(std::string_view name, std::string_view text) const {
  return Write(name, ToBytes(text));
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ToBytes(content);
}

}  // namespace olsfit::test
