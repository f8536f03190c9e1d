/*
 * Reads Fortran unformatted record files in two framings, chosen by the fujitsu flag.
 * IsWhichLaheyFile finds the framing by trial on a RecFile of its own, and OpenLaheyFile then
 * opens the caller's file and leaves it at the first record. ReadRecord takes a record as leading
 * marker, data and trailing marker, and GetRecBuf and GetRecBufInts split what it read. SkipHead
 * walks the markers itself to find the next 4-byte record. Views in RecParts must be used before
 * the next record read, as they point into the file's one buffer.
 */
#include "recordfile/record_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "recordfile/ptrarith.h"
#include "support/message.h"

namespace olsfit {
namespace {

std::int32_t ByteValue(std::byte b) { return std::to_integer<std::int32_t>(b); }

// Why a file could not be opened for reading, with errno as OpenForReading
// left it: "No such file:" + name + the system's reason, or, for a
// directory, that it is one. prefix goes before the text.
std::string CannotOpen(std::string_view prefix, const std::string& name) {
  const int err = errno;
  if (err == EISDIR) return std::string(prefix) + name + " is a directory, not a file";
  return std::string(prefix) + "No such file:" + name + ": " + std::strerror(err);
}

// The Lahey attempt of IsWhichLaheyFile, with f just past the 0xFD byte.
// Its messages are never shown: a file that fails here is tried as Fujitsu.
bool ReadsAsLahey(RecFile& f) {
  std::string scratch;
  for (int i = 1; i <= 5; ++i) {
    std::int32_t l = 0;
    std::int32_t t = 0;
    bool at_eof = false;
    if (!GetRecLenA(f, l, t, at_eof, scratch)) return false;
    // An end of file before the first record means the mark stood alone, which is not enough to
    // call the file Lahey; after one to four good records it is a clean end.
    if (at_eof) return i > 1;
    if (l > kMaxRecLen) return false;
    if (i == 1 && l != 4) return false;
    const auto length = static_cast<std::size_t>(l);
    if (!FileRead(f, f.record_buffer(length).first(length), scratch)) return false;
    if (!ChkRecLen(f, t, scratch)) return false;
  }
  return true;
}

}  // namespace

// The low two bits of byte 0 give the number of extra bytes, its upper six bits the lowest part of
// the length. Bytes 0x91 0x01 give extra = 1 and 36 + 1 * 64 = 100, so t is 102. The largest
// marker gives 1073741823, so neither l nor t can overflow an int32.
bool GetRecLenA(RecFile& f, std::int32_t& l, std::int32_t& t, bool& at_eof, std::string& msg) {
  msg.clear();
  l = 0;
  t = 0;
  std::array<std::byte, 4> marker{};
  // Only the first byte may meet the end of the file quietly; once it is read, missing extra bytes
  // are an error.
  if (!FileRead(f, std::span(marker).first(1), at_eof, msg)) return Fail(msg, "GetRecLenA");
  if (at_eof) return true;
  const std::int32_t extra = ByteValue(marker[0]) & 3;
  std::int32_t len = ByteValue(marker[0]) >> 2;
  if (extra > 0) {
    if (!FileRead(f, std::span(marker).subspan(1, static_cast<std::size_t>(extra)), msg)) {
      return Fail(msg, "GetRecLenA");
    }
    len += ByteValue(marker[1]) * 64;
    if (extra >= 2) len += ByteValue(marker[2]) * 16384;
    if (extra == 3) len += ByteValue(marker[3]) * 4194304;
  }
  l = len;
  t = len + 1 + extra;
  return true;
}

// The bytes are stored reversed, so their number cannot be learned from the first one; it is taken
// from the expected t instead. For t = 102 two bytes are read, 0x01 then 0x99. back(1) is 0x99:
// its low bits are 1, which is count - 1, and 38 + 1 * 64 gives 102.
bool ChkRecLen(RecFile& f, std::int32_t t, std::string& msg) {
  msg.clear();
  const int count = RecLenBytes(t);
  std::array<std::byte, 4> marker{};
  if (!FileRead(f, std::span(marker).first(static_cast<std::size_t>(count)), msg)) {
    return Fail(msg, "ChkRecLen");
  }
  // Stored reversed: the last byte read is marker byte 0.
  const auto back = [&](int k) { return ByteValue(marker[static_cast<std::size_t>(count - k)]); };
  if ((back(1) & 3) != count - 1) return FailWith(msg, "Bad NExtraCheck value", "ChkRecLen");
  std::int32_t value = back(1) >> 2;
  if (count >= 2) value += back(2) * 64;
  if (count >= 3) value += back(3) * 16384;
  if (count == 4) value += back(4) * 4194304;
  if (value != t) return FailWith(msg, "Bad RecLenCheck value", "ChkRecLen");
  return true;
}

bool FujiGetRecLen(RecFile& f, std::int32_t& l, bool& at_eof, std::string& msg) {
  msg.clear();
  l = 0;
  std::array<std::byte, 4> raw{};
  if (!FileRead(f, raw, at_eof, msg)) return Fail(msg, "FujiGetRecLen");
  if (at_eof) return true;
  l = ReadCursor(raw).ReadInt32();
  // Callers convert l to size_t, where a negative length would become a huge one.
  if (l < 0) return FailWith(msg, "RecLen<0", "FujiGetRecLen");
  return true;
}

bool FujiChkRecLen(RecFile& f, std::int32_t l, std::string& msg) {
  msg.clear();
  std::array<std::byte, 4> raw{};
  if (!FileRead(f, raw, msg)) return Fail(msg, "FujiChkRecLen");
  if (ReadCursor(raw).ReadInt32() != l) {
    return FailWith(msg, "Bad RecLenCheck value", "FujiChkRecLen");
  }
  return true;
}

namespace {

// GetLaheyRecA with the destination chosen once the record's length is
// known: DestFor(l) gives the span the record is read into.
template <typename DestFor>
bool ReadRecord(RecFile& f, bool fujitsu, std::int32_t& l, bool& at_eof, std::string& msg,
                DestFor dest_for) {
  msg.clear();
  l = 0;
  at_eof = false;
  std::int32_t t = 0;
  const bool got_marker =
      fujitsu ? FujiGetRecLen(f, l, at_eof, msg) : GetRecLenA(f, l, t, at_eof, msg);
  if (!got_marker) return Fail(msg, "GetLaheyRecA");
  if (at_eof) return true;
  // A destination shorter than kMaxRecLen is a caller's slip; refusing the
  // record keeps it from overrunning the buffer.
  const std::span<std::byte> dest =
      l > kMaxRecLen ? std::span<std::byte>{} : dest_for(static_cast<std::size_t>(l));
  // dest_for runs only for a length within kMaxRecLen, so the record buffer is not asked for more
  // than it can give. On refusal l still holds the length, and the file stands just after the
  // leading marker.
  if (l > kMaxRecLen || static_cast<std::size_t>(l) > dest.size()) {
    if (fujitsu) {
      return FailWith(msg,
                      "File record too long: is " + std::to_string(l) + "; max is " +
                          std::to_string(kMaxRecLen),
                      "GetLaheyRecA");
    }
    return FailWith(msg, "File record too long", "GetLaheyRecA");
  }
  if (!FileRead(f, dest.first(static_cast<std::size_t>(l)), msg)) return Fail(msg, "GetLaheyRecA");
  const bool trailer_ok = fujitsu ? FujiChkRecLen(f, l, msg) : ChkRecLen(f, t, msg);
  if (!trailer_ok) return Fail(msg, "GetLaheyRecA");
  return true;
}

}  // namespace

bool GetLaheyRecA(RecFile& f, std::span<std::byte> dest, bool fujitsu, std::int32_t& l,
                  bool& at_eof, std::string& msg) {
  return ReadRecord(f, fujitsu, l, at_eof, msg, [dest](std::size_t) { return dest; });
}

bool GetLaheyRec(RecFile& f, std::span<std::byte> dest, bool fujitsu, std::int32_t& l,
                 std::string& msg) {
  bool at_eof = false;
  if (!GetLaheyRecA(f, dest, fujitsu, l, at_eof, msg)) return false;
  // msg was cleared by the read and is still empty here, which is how a caller tells the end of
  // the file from a failure.
  return !at_eof;
}

bool IsWhichLaheyFile(const std::string& name, bool& fujitsu, std::string& msg) {
  msg.clear();
  fujitsu = true;
  RecFile f;
  if (!f.OpenForReading(name)) return FailWith(msg, CannotOpen("", name), "IsWhichLaheyFile");
  std::array<std::byte, 1> first{};
  if (!FileRead(f, first, msg)) return FailWith(msg, "Empty file:" + name, "IsWhichLaheyFile");
  // A file that begins with 0xFD but fails as Lahey also fails below: a Fujitsu file must begin
  // with the int32 4, whose first byte is 0x04. The message then comes from the Fujitsu attempt.
  if (first[0] == kLaheyFileMark && ReadsAsLahey(f)) {
    fujitsu = false;
    f.Close();
    return true;
  }

  // In the Fujitsu layout the first byte is part of the first length, so the file is opened afresh
  // to read from offset 0.
  f.Close();
  if (!f.OpenForReading(name)) {
    return FailWith(msg, CannotOpen("Strange? ", name), "IsWhichLaheyFile");
  }
  for (int i = 1; i <= 5; ++i) {
    std::int32_t l = 0;
    bool at_eof = false;
    if (!FujiGetRecLen(f, l, at_eof, msg)) return Fail(msg, "IsWhichLaheyFile");
    if (at_eof) {
      if (i > 1) break;
      return FailWith(msg, "Strange? Empty file:" + name, "IsWhichLaheyFile");
    }
    if (l > kMaxRecLen) return FailWith(msg, "File record too long", "IsWhichLaheyFile");
    if (i == 1 && l != 4) return FailWith(msg, "First record not length 4", "IsWhichLaheyFile");
    const auto length = static_cast<std::size_t>(l);
    if (!FileRead(f, f.record_buffer(length).first(length), msg)) {
      return Fail(msg, "IsWhichLaheyFile");
    }
    if (!FujiChkRecLen(f, l, msg)) return Fail(msg, "IsWhichLaheyFile");
  }
  f.Close();
  return true;
}

bool IsLaheyFile(const std::string& name, std::string& msg) {
  bool fujitsu = false;
  return IsWhichLaheyFile(name, fujitsu, msg);
}

bool OpenLaheyFile(RecFile& f, const std::string& name, bool& fujitsu, std::string& msg) {
  msg.clear();
  f.Close();
  if (!IsWhichLaheyFile(name, fujitsu, msg)) return Fail(msg, "OpenLaheyFile");
  if (!f.OpenForReading(name)) return FailWith(msg, CannotOpen("", name), "OpenLaheyFile");
  // Detection worked on its own RecFile, so f still stands at offset 0. A Fujitsu file's first
  // record begins there, but a Lahey file has the mark byte to consume first.
  if (!fujitsu) {
    // Detection has just read this byte; only a file replaced in between
    // can fail here.
    std::array<std::byte, 1> first{};
    if (!FileRead(f, first, msg)) {
      f.Close();
      return FailWith(msg, "Empty file", "OpenLaheyFile");
    }
    if (first[0] != kLaheyFileMark) {
      f.Close();
      return FailWith(msg, "Not a Lahey file", "OpenLaheyFile");
    }
  }
  return true;
}

void SkipBytes(RecFile& f, std::int64_t n) { f.Skip(n); }

bool PeekRecLen(RecFile& f, bool fujitsu, std::int32_t& l, bool& at_eof, std::string& msg) {
  msg.clear();
  const std::int64_t start = f.Position();
  std::int32_t t = 0;
  const bool got =
      fujitsu ? FujiGetRecLen(f, l, at_eof, msg) : GetRecLenA(f, l, t, at_eof, msg);
  // The marker's bytes are given back before the result is looked at, so f is restored after a
  // failed marker too. A two-byte Lahey marker gives Skip(-2), and at the end of the file the
  // distance is 0.
  f.Skip(start - f.Position());
  if (!got) return Fail(msg, "PeekRecLen");
  return true;
}

bool SkipHead(RecFile& f, std::span<std::byte, 4> name, bool fujitsu, bool& found,
              std::string& msg) {
  msg.clear();
  found = false;
  // A header name is known by its length of 4 alone. Records of other lengths are passed over
  // without reading their data, so kMaxRecLen is not applied to them.
  for (;;) {
    std::int32_t l = 0;
    std::int32_t t = 0;
    bool at_eof = false;
    const bool got_marker =
        fujitsu ? FujiGetRecLen(f, l, at_eof, msg) : GetRecLenA(f, l, t, at_eof, msg);
    if (!got_marker) return Fail(msg, "SkipHead");
    if (at_eof) return true;
    if (l == 4) {
      if (!FileRead(f, name, msg)) return Fail(msg, "SkipHead");
      const bool trailer_ok = fujitsu ? FujiChkRecLen(f, l, msg) : ChkRecLen(f, t, msg);
      if (!trailer_ok) return Fail(msg, "SkipHead");
      found = true;
      return true;
    }
    // Both branches must end just after the trailer, where the next leading marker begins. For a
    // Lahey record with l = 63, t is 64 and its trailer takes two bytes, so 65 bytes are skipped.
    if (fujitsu) {
      SkipBytes(f, l);
      if (!FujiChkRecLen(f, l, msg)) return Fail(msg, "SkipHead");
    } else {
      // The Lahey trailer is passed over unchecked, as its length is known.
      SkipBytes(f, std::int64_t{l} + RecLenBytes(t));
    }
  }
}

bool GetHead(RecFile& f, bool fujitsu, std::string& name, bool& found, std::string& msg) {
  msg.clear();
  // Four blanks are both the result at the end of the file and the room that name[i] writes into
  // below.
  name = "    ";
  std::array<std::byte, 4> raw{};
  if (!SkipHead(f, raw, fujitsu, found, msg)) return Fail(msg, "GetHead");
  if (found) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      char c = static_cast<char>(raw[i]);
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      name[i] = c;
    }
  }
  return true;
}

bool GetRecBuf(RecFile& f, std::size_t fixed_size, std::size_t elem_size, bool fujitsu,
               RecParts& parts, std::string& msg) {
  msg.clear();
  parts = RecParts{};
  // An element size of zero would make the remainder and quotient below divide by zero.
  if (elem_size == 0) return FailWith(msg, "sizelms=0", "GetRecBuf");
  std::int32_t l = 0;
  bool at_eof = false;
  // The file's buffer grows to the record: most records are a few KB.
  if (!ReadRecord(f, fujitsu, l, at_eof, msg,
                  [&f](std::size_t bytes) { return f.record_buffer(bytes); }) ||
      at_eof) {
    // At the end of the file the reader says nothing; here a record was due.
    if (msg.empty()) msg = "Unexpected end of file: a record is missing";
    return Fail(msg, "GetRecBuf");
  }
  const auto len = static_cast<std::size_t>(l);
  // fixed_size is compared first because the subtraction is unsigned and would wrap. With l = 10
  // and fixed_size = 8 only 2 bytes are left for the 4 of the head, and the message reads 10/12.
  if (fixed_size > len || len - fixed_size < kRecHead.size()) {
    return FailWith(msg,
                    "Record too Short " + std::to_string(l) + "/" +
                        std::to_string(fixed_size + kRecHead.size()),
                    "GetRecBuf");
  }
  const std::span<const std::byte> record = f.record_buffer(len).first(len);
  const std::size_t rest = len - kRecHead.size() - fixed_size;
  // With a length of 100 and fixed_size = 12, rest is 84: 4-byte elements give a count of 21,
  // while 8-byte ones leave 4 bytes over and fail.
  if (rest % elem_size != 0) return FailWith(msg, "Non-Unit Record Length", "GetRecBuf");
  parts.fixed = record.subspan(kRecHead.size(), fixed_size);
  parts.elements = record.subspan(kRecHead.size() + fixed_size);
  parts.count = static_cast<std::int32_t>(rest / elem_size);
  return true;
}

bool GetRecBufInts(RecFile& f, std::size_t k, bool fujitsu,
                   std::array<std::int32_t, kLenIntsArr>& ints, std::string& msg) {
  msg.clear();
  ints.fill(0);
  // Tested before the read, so a refused k consumes no record and the loop below cannot run past
  // ints.
  if (k > static_cast<std::size_t>(kLenIntsArr)) {
    return FailWith(msg,
                    "NumInt(" + std::to_string(k) + ")>LenIntsArr(" +
                        std::to_string(kLenIntsArr) + ")",
                    "GetRecBufInts");
  }
  // An element size of 1 divides any remainder, which is why extra bytes after the integers are
  // accepted. For k = 3 the record needs at least 4 + 12 = 16 bytes.
  RecParts parts;
  // Failures of the record read pass through without this routine's tag.
  if (!GetRecBuf(f, 4 * k, 1, fujitsu, parts, msg)) return false;
  ReadCursor cursor(parts.fixed);
  for (std::size_t i = 0; i < k; ++i) ints[i] = cursor.ReadInt32();
  return true;
}

}  // namespace olsfit
