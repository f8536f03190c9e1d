// File: recordfile/record_format.h
//
// The two record framings of Fortran unformatted sequential files, written
// down once for the reader, the writer and the tests.
//
//   lahey_file   := 0xFD lahey_record*
//   lahey_record := lead(L) data[L] trail(L + 1 + n)
//       lead(V)   := marker bytes 0..n of V, in order
//       trail(T)  := marker bytes m..0 of T, reversed, so the record's last
//                    byte always carries m in its low two bits
//       marker(V) := byte 0 = ((V mod 64) shl 2) or n, where n is the number
//                    of extra bytes (0 below 64, 1 below 16384, 2 below
//                    4194304, else 3); extra bytes 1..n hold V div 64 in base
//                    256, least significant first
//   fujitsu_file   := fujitsu_record*
//   fujitsu_record := int32(L) data[L] int32(L)
//
// All integers are little-endian. A record of exactly 4 bytes is a header
// name; every other record of the HAR format is longer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace olsfit {

// Largest record accepted when reading; a record of exactly this length is
// accepted.
inline constexpr std::int32_t kMaxRecLen = 8000000;

// The layer's single read buffer holds one record plus one spare byte.
inline constexpr std::size_t kRecBufferSize = kMaxRecLen + 1;

// Most leading integers GetRecBufInts splits off ("LenIntsArr").
inline constexpr std::int32_t kLenIntsArr = 15;

// First byte of a Lahey-layout file; it belongs to no record.
inline constexpr std::byte kLaheyFileMark{0xFD};

// Every record written by WriteRecBuf begins with these four blanks; readers
// skip them unchecked.
inline constexpr std::array<std::byte, 4> kRecHead{std::byte{0x20}, std::byte{0x20},
                                                    std::byte{0x20}, std::byte{0x20}};

// Largest value a Lahey marker encodes: three extra bytes carry 24 bits above
// the 6 of byte 0.
inline constexpr std::int64_t kMaxLaheyMarkerValue = (std::int64_t{1} << 30) - 1;
// Longest record each layout can frame. A Lahey trailing marker encodes
// L + 1 + n, which must stay encodable; the Fujitsu marker is a signed int32.
inline constexpr std::int64_t kMaxLaheyRecordLength = kMaxLaheyMarkerValue - 4;
inline constexpr std::int64_t kMaxFujitsuRecordLength = (std::int64_t{1} << 31) - 1;

// Number of bytes of the Lahey marker for value v (1 to 4). v must lie in
// 0..kMaxLaheyMarkerValue.
constexpr int RecLenBytes(std::int64_t v) {
  if (v < 64) return 1;
  if (v < 16384) return 2;
  if (v < 4194304) return 3;
  return 4;
}

// The Lahey marker of v in its leading order (byte 0 first); only the first
// RecLenBytes(v) bytes are meaningful. v must lie in 0..kMaxLaheyMarkerValue.
constexpr std::array<std::byte, 4> EncodeRecLen(std::int64_t v) {
  const int extra = RecLenBytes(v) - 1;
  std::array<std::byte, 4> out{};
  out[0] = static_cast<std::byte>(((v % 64) << 2) | extra);
  std::int64_t high = v / 64;
  for (int i = 1; i <= extra; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::byte>(high & 0xFF);
    high >>= 8;
  }
  return out;
}

}  // namespace olsfit
