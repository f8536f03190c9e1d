#include "har/har_reader_internal.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "har/har_format.h"
#include "recordfile/record_reader.h"
#include "support/display_text.h"
#include "support/environment.h"
#include "support/memory_status.h"

namespace olsfit::har_reader_detail {

int32_t Int32At(std::span<const std::byte> bytes, size_t i) {
  int32_t value = 0;
  std::memcpy(&value, bytes.subspan(i * sizeof value, sizeof value).data(), sizeof value);
  return value;
}

int64_t Int64At(std::span<const std::byte> bytes, size_t i) {
  int64_t value = 0;
  std::memcpy(&value, bytes.subspan(i * sizeof value, sizeof value).data(), sizeof value);
  return value;
}

std::string TrimTrailingBlanks(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  return std::string(text.substr(0, last + 1));
}

std::string ShownName(std::string_view name) { return DisplayText(TrimTrailingBlanks(name)); }

std::string FilterName(std::string_view text) {
  std::string out;
  for (const char c : TrimTrailingBlanks(text)) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                      (c >= 'a' && c <= 'z') || c == '@' || c == '_';
    if (keep) out += c;
  }
  return out;
}

std::string KeptString(std::span<const std::byte> field) {
  const size_t width = std::min<size_t>(field.size(), kMaxShortString);
  std::string text(reinterpret_cast<const char*>(field.data()), width);
  size_t end = text.size();
  while (end > 0) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c > ' ' && c != 127) break;
    --end;
  }
  text.resize(end);
  return text;
}

float ToSingle(double value) {
  // Round-to-nearest carries a double to infinity from the midpoint between
  // the largest single and 2^128 upwards (ties go to the even neighbour,
  // which is infinity); below it, values beyond the largest single round to
  // it.
  constexpr double kOverflowFrom = 0x1.ffffffp127;
  constexpr float kMaxSingle = std::numeric_limits<float>::max();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const double magnitude = std::fabs(value);
  if (magnitude >= kOverflowFrom) return value < 0 ? -kInfinity : kInfinity;
  if (magnitude > kMaxSingle) return value < 0 ? -kMaxSingle : kMaxSingle;
  return static_cast<float>(value);
}

namespace {

// Whether every value of the run is finite, judged on the exponent bits (all
// ones only for an infinity or a NaN). Blocks of a fixed count of values let
// the compiler check many at once.
bool AllFinite(std::span<const float> run) {
  constexpr uint32_t kExponent = 0x7f800000u;
  constexpr size_t kBlock = 16;
  const auto not_finite = [](const float* v) {
    uint32_t bits = 0;
    std::memcpy(&bits, v, sizeof bits);
    return static_cast<uint32_t>((bits & kExponent) == kExponent);
  };
  uint32_t seen = 0;
  size_t i = 0;
  for (; i + kBlock <= run.size(); i += kBlock) {
    for (size_t k = 0; k < kBlock; ++k) seen |= not_finite(run.data() + i + k);
  }
  for (; i < run.size(); ++i) seen |= not_finite(run.data() + i);
  return seen == 0;
}

}  // namespace

void CheckRun(std::span<float> run, int64_t& bad) {
  // Nearly every run is all finite: a pass that only looks is cheap next to
  // one that may replace each value.
  if (AllFinite(run)) return;
  for (float& v : run) {
    if (ReplaceBadValue(v)) ++bad;
  }
}

// ---------------------------------------------------------------------------

namespace {

int64_t BytesToKBUp(int64_t bytes) { return bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0); }

}  // namespace

void BeginReadTally(RecFile& f) {
  ReadTally& t = f.tally();
  t = ReadTally{};
  // One memory-status query per read: the tally accounts for what the read
  // itself allocates since.
  t.available_kb = AvailableMemoryKB();
  t.max_unbacked = MaxSparseElementsSetting();
  t.active = true;
}

int64_t FreeForReadKB(RecFile& f) {
  const ReadTally& t = f.tally();
  const int64_t available = t.active ? t.available_kb : AvailableMemoryKB();
  return available - t.held_kb - t.header_kb;
}

bool ReserveReadMemoryKB(RecFile& f, int64_t kb) {
  if (kb < 0 || kb > FreeForReadKB(f)) return false;
  ReadTally& t = f.tally();
  // Outside a reading operation nothing accumulates.
  if (t.active) t.header_kb += kb;
  return true;
}

bool ReserveReadMemory(RecFile& f, int64_t bytes) {
  return bytes >= 0 && ReserveReadMemoryKB(f, BytesToKBUp(bytes));
}

void KeepHeaderMemory(RecFile& f) {
  ReadTally& t = f.tally();
  t.held_kb += t.header_kb;
  t.header_kb = 0;
  t.held_unbacked += t.header_unbacked;
  t.header_unbacked = 0;
}

void DropHeaderMemory(RecFile& f) {
  ReadTally& t = f.tally();
  t.header_kb = 0;
  // The elements stay counted: the bound is on the work one read may be
  // made to do, so a file of many such arrays read one at a time (a walk
  // that drops each header) cannot multiply it.
  t.held_unbacked += t.header_unbacked;
  t.header_unbacked = 0;
}

std::string ReserveUnbackedElements(RecFile& f, int64_t elements, int64_t bytes_per_value,
                                    std::string_view what) {
  const int64_t bytes_left = f.RemainingBytes();
  if (elements <= 0 || bytes_per_value <= 0 || elements <= bytes_left / bytes_per_value) {
    return {};
  }
  ReadTally& t = f.tally();
  // Outside a reading operation (a step called on its own) each array is
  // weighed alone.
  const int64_t limit = t.active ? t.max_unbacked : MaxSparseElementsSetting();
  const int64_t held = t.active ? t.held_unbacked + t.header_unbacked : 0;
  if (elements <= limit - held) {
    if (t.active) t.header_unbacked += elements;
    return {};
  }
  const std::string settings = SettingsFilePath();
  std::string reason = std::string(what) + " has " + std::to_string(elements) +
                       " elements, more than the " + std::to_string(bytes_left) +
                       " bytes left in the file can fill; arrays the file does not fill may "
                       "hold " + std::to_string(limit) + " elements in all";
  if (held > 0) reason += " (" + std::to_string(held) + " taken already)";
  reason += ": raise the setting " + std::string(kMaxSparseElementsName);
  if (!settings.empty()) reason += " in " + settings;
  reason += " to read it";
  return reason;
}

bool Countdown::Take(int64_t counter, std::string_view what, std::string& msg) {
  if (done_) {
    msg = std::string(what) + ": a record follows the one whose records-remaining counter was 1";
    return false;
  }
  if (counter < 1) {
    msg = std::string(what) + ": records-remaining counter " + std::to_string(counter) +
          ", but counters are at least 1";
    return false;
  }
  if (due_ != 0 && counter != due_) {
    msg = std::string(what) + ": records-remaining counter " + std::to_string(counter) +
          " where " + std::to_string(due_) +
          " was due (the counters fall by one from record to record)";
    return false;
  }
  due_ = counter - 1;
  done_ = counter == 1;
  return true;
}

bool CheckDataEnd(RecFile& f, bool fujitsu, const THeadRecz& head, std::string& msg) {
  int32_t length = 0;
  bool at_eof = false;
  if (!PeekRecLen(f, fujitsu, length, at_eof, msg)) return false;
  if (at_eof || length == har_format::kNameRecordLen) return true;
  msg = "header " + ShownName(head.Name) + ": a record of " + std::to_string(length) +
        " bytes follows its last data record (records-remaining counter 1) where the next "
        "header's name or the end of the file was due: a records-remaining counter is damaged";
  return false;
}

int64_t SatProduct(std::initializer_list<int64_t> factors) {
  int64_t product = 1;
  for (const int64_t f : factors) {
    if (f <= 0) return 0;
    if (__builtin_mul_overflow(product, f, &product)) return std::numeric_limits<int64_t>::max();
  }
  return product;
}

int64_t StringListBytes(int64_t count, int64_t width) {
  // Each slot is a string object; a string longer than the object's own
  // inline capacity keeps its text on the heap.
  constexpr int64_t kSlot = sizeof(std::string);
  constexpr int64_t kInline = 15;
  const int64_t kept = std::min<int64_t>(width, static_cast<int64_t>(kMaxShortString));
  const int64_t heap = kept > kInline ? kept + 1 : 0;
  if (count < 0) return 0;
  return (count + 1) * kSlot + count * heap;
}

}  // namespace olsfit::har_reader_detail
