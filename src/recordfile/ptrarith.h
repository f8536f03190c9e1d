// File: recordfile/ptrarith.h
//
// Cursors over record contents: the HAR format code reads a record in place
// in RecBuffer and builds records in its own buffers, field by field, each
// access advancing the cursor by the width it consumed. Values are
// little-endian and go through std::memcpy, so any alignment is fine.
//
// A cursor never leaves its buffer. A read past the end yields zero bytes and
// a write past the end is dropped; either sets Overrun(), which the caller
// turns into its own message (a count taken from a file can point anywhere).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace olsfit {

static_assert(std::endian::native == std::endian::little,
              "record contents are little-endian and copied as they stand");

class ReadCursor {
 public:
  explicit ReadCursor(std::span<const std::byte> buf) : buf_(buf) {}

  void Advance(std::size_t n) { (void)Take(n); }

  std::int32_t ReadInt32() { return Load<std::int32_t>(); }
  std::int64_t ReadInt64() { return Load<std::int64_t>(); }
  // A Fortran logical: true when any of its 4 bytes is nonzero.
  bool ReadLogical() { return Load<std::uint32_t>() != 0; }
  char ReadChar() { return Load<char>(); }
  float ReadSingle() { return Load<float>(); }
  double ReadDouble() { return Load<double>(); }
  // The next width bytes as they stand (no trimming).
  std::string ReadText(std::size_t width) {
    const std::span<const std::byte> field = Take(width);
    std::string out(width, '\0');
    if (!field.empty()) std::memcpy(out.data(), field.data(), field.size());
    return out;
  }

  // Bytes consumed so far (the distance from the start of the buffer).
  std::size_t Offset() const { return pos_; }
  std::size_t Remaining() const { return buf_.size() - pos_; }
  // The unread rest of the buffer.
  std::span<const std::byte> Rest() const { return buf_.subspan(pos_); }
  bool Overrun() const { return overrun_; }

 private:
  // The next n bytes, or an empty span (and Overrun) when fewer are left.
  std::span<const std::byte> Take(std::size_t n) {
    if (n > buf_.size() - pos_) {
      overrun_ = true;
      pos_ = buf_.size();
      return {};
    }
    const std::span<const std::byte> field = buf_.subspan(pos_, n);
    pos_ += n;
    return field;
  }
  template <typename T>
  T Load() {
    T value{};
    const std::span<const std::byte> field = Take(sizeof(T));
    if (!field.empty()) std::memcpy(&value, field.data(), sizeof(T));
    return value;
  }

  std::span<const std::byte> buf_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

class WriteCursor {
 public:
  explicit WriteCursor(std::span<std::byte> buf) : buf_(buf) {}

  // Skips n bytes, leaving what the buffer holds there.
  void Advance(std::size_t n) { (void)Take(n); }

  void WriteInt32(std::int32_t v) { Store(v); }
  void WriteInt64(std::int64_t v) { Store(v); }
  // A Fortran logical: -1 (all bits set) for true, 0 for false.
  void WriteLogical(bool v) { Store(static_cast<std::int32_t>(v ? -1 : 0)); }
  void WriteChar(char c) { Store(c); }
  void WriteSingle(float v) { Store(v); }
  void WriteDouble(double v) { Store(v); }
  // A fixed-width text field: text cut to width or padded with blanks.
  void WriteText(std::string_view text, std::size_t width) {
    const std::span<std::byte> field = Take(width);
    if (field.empty()) return;
    const std::size_t n = std::min(text.size(), width);
    if (n > 0) std::memcpy(field.data(), text.data(), n);
    std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), std::byte{' '});
  }
  void WriteBytes(std::span<const std::byte> bytes) {
    const std::span<std::byte> field = Take(bytes.size());
    if (!field.empty()) std::memcpy(field.data(), bytes.data(), bytes.size());
  }

  // Bytes produced so far: the length of the record being built.
  std::size_t Offset() const { return pos_; }
  std::span<const std::byte> Written() const { return buf_.first(pos_); }
  bool Overrun() const { return overrun_; }

 private:
  std::span<std::byte> Take(std::size_t n) {
    if (n > buf_.size() - pos_) {
      overrun_ = true;
      pos_ = buf_.size();
      return {};
    }
    const std::span<std::byte> field = buf_.subspan(pos_, n);
    pos_ += n;
    return field;
  }
  template <typename T>
  void Store(T value) {
    const std::span<std::byte> field = Take(sizeof(T));
    if (!field.empty()) std::memcpy(field.data(), &value, sizeof(T));
  }

  std::span<std::byte> buf_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

}  // namespace olsfit
