/*
 * Writes records in either framing through a RecFile. CreateLaheyFile comes first and
 * CloseLaheyFile last; between them WriteLaheyRec and WriteRecBuf append records. Both compute the
 * two markers from the length before writing, so the file is written front to back with no
 * seeking. Writes are buffered, so a full disk may show only in a later write or at the close.
 */
#include "recordfile/record_writer.h"

#include <cerrno>
#include <cstring>

#include <array>
#include <cstdint>

#include "recordfile/ptrarith.h"
#include "recordfile/record_format.h"
#include "support/message.h"

namespace olsfit {
namespace {

constexpr std::string_view kNoSpace = "cannot write to disk (probably no space)";

// Both markers of a record of length len, ready to write.
struct Markers {
  std::array<std::byte, 4> lead{};
  std::size_t lead_size = 0;
  std::array<std::byte, 4> trail{};
  std::size_t trail_size = 0;
};

Markers MakeMarkers(std::int64_t len, bool fujitsu) {
  Markers m;
  if (fujitsu) {
    WriteCursor(m.lead).WriteInt32(static_cast<std::int32_t>(len));
    m.trail = m.lead;
    m.lead_size = m.trail_size = 4;
    return m;
  }
  m.lead = EncodeRecLen(len);
  m.lead_size = static_cast<std::size_t>(RecLenBytes(len));
  // The trailer encodes the data length plus the size of the leading marker, so it can need one
  // byte more than the lead. For len = 63 the lead is the single byte 0xFC, back is 64, and the
  // trailer is the two bytes 0x01 0x01.
  const std::int64_t back = len + static_cast<std::int64_t>(m.lead_size);
  const std::array<std::byte, 4> trail = EncodeRecLen(back);
  m.trail_size = static_cast<std::size_t>(RecLenBytes(back));
  for (std::size_t i = 0; i < m.trail_size; ++i) m.trail[i] = trail[m.trail_size - 1 - i];
  return m;
}

// A length a marker cannot hold would leave a corrupt file that no reader
// can frame: refuse it instead.
bool CheckLength(std::int64_t len, bool fujitsu, std::string& msg, std::string_view tag) {
  // The Lahey limit leaves room for the trailer: 1073741819 plus a 4-byte lead is 1073741823, the
  // largest value a marker encodes.
  const std::int64_t max = fujitsu ? kMaxFujitsuRecordLength : kMaxLaheyRecordLength;
  if (len <= max) return true;
  return FailWith(msg,
                  "Record too long to write: " + std::to_string(len) + " bytes; max is " +
                      std::to_string(max),
                  tag);
}

}  // namespace

bool CreateLaheyFile(RecFile& f, const std::string& name, bool fujitsu, std::string& msg) {
  msg.clear();
  if (!f.OpenForWriting(name)) {
    const int err = errno;
    return FailWith(msg, "Can't create file: " + name + ": " + std::strerror(err),
                    "CreateLaheyFile");
  }
  if (!fujitsu) {
    const std::array<std::byte, 1> mark{kLaheyFileMark};
    if (!f.Write(mark)) return FailWith(msg, kNoSpace, "CreateLaheyFile");
  }
  return true;
}

bool WriteLaheyRec(RecFile& f, std::span<const std::byte> data, bool fujitsu, std::string& msg) {
  msg.clear();
  const auto len = static_cast<std::int64_t>(data.size());
  if (!CheckLength(len, fujitsu, msg, "WriteLaheyRec")) return false;
  const Markers m = MakeMarkers(len, fujitsu);
  // The chain stops at the first refused write, so a failure can leave part of the record written.
  const bool ok = f.Write(std::span(m.lead).first(m.lead_size)) && f.Write(data) &&
                  f.Write(std::span(m.trail).first(m.trail_size));
  if (!ok) return FailWith(msg, kNoSpace, "WriteLaheyRec");
  return true;
}

bool WriteRecBuf(RecFile& f, std::span<const std::byte> fixed, std::span<const std::byte> elements,
                 bool fujitsu, std::string& msg) {
  msg.clear();
  // The head counts as data, so with both spans empty the record has length 4, which SkipHead
  // takes for a header name.
  const auto len = static_cast<std::int64_t>(kRecHead.size() + fixed.size() + elements.size());
  if (!CheckLength(len, fujitsu, msg, "WriteRecBuf")) return false;
  const Markers m = MakeMarkers(len, fujitsu);
  const bool ok = f.Write(std::span(m.lead).first(m.lead_size)) && f.Write(kRecHead) &&
                  f.Write(fixed) && f.Write(elements) &&
                  f.Write(std::span(m.trail).first(m.trail_size));
  if (!ok) return FailWith(msg, kNoSpace, "WriteRecBuf");
  return true;
}

bool CloseLaheyFile(RecFile& f, std::string& msg) {
  msg.clear();
  if (!f.Close()) return FailWith(msg, kNoSpace, "CloseLaheyFile");
  return true;
}

}  // namespace olsfit
