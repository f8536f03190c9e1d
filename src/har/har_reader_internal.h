// File: har/har_reader_internal.h
//
// Helpers shared by the units of the HAR reader (har_reader*.cpp, rdv3.cpp):
// name filtering, the conversion of values into the single-precision array,
// range checks, and the pricing of memory against the tally of the read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "har/har_data.h"
#include "recordfile/record_file.h"

namespace olsfit::har_reader_detail {

inline constexpr std::string_view kCrLf = "\r\n";

// The little-endian int32 / int64 at index i of a block of such values
// (i must lie within the block).
int32_t Int32At(std::span<const std::byte> bytes, size_t i);
int64_t Int64At(std::span<const std::byte> bytes, size_t i);

// Trailing blanks removed.
std::string TrimTrailingBlanks(std::string_view text);
// A header's name as messages give it: padding removed, control characters
// and bytes outside UTF-8 escaped (support/display_text.h).
std::string ShownName(std::string_view name);
// Trailing blanks removed, then every character but digits, ASCII letters,
// '@' and '_' deleted (names of labelling and version-3 records).
std::string FilterName(std::string_view text);
// A string of a list as kept in memory: at most 255 bytes of the field, then
// trailing blanks and control characters removed.
std::string KeptString(std::span<const std::byte> field);

// A double rounded to single precision as IEEE round-to-nearest does it: a
// finite value beyond the single range becomes an infinity (a plain
// conversion of such a value is undefined behaviour in C++).
float ToSingle(double value);
// Stores value at dest, replacing a non-finite one by BadValueMark and
// counting it in bad.
inline void StoreChecked(float value, float& dest, int64_t& bad) {
  if (ReplaceBadValue(value)) ++bad;
  dest = value;
}
// Replaces and counts the non-finite values of a run already stored.
void CheckRun(std::span<float> run, int64_t& bad);

// A record's range (first, last), 1-based and inclusive, lies within a
// dimension of the given size: 1 <= first, last <= size, and first <= last + 1
// (an empty range, such as the (1, 0) written for an empty dimension, holds
// nothing and is accepted).
inline bool RangeFits(int32_t first, int32_t last, int32_t size) {
  return first >= 1 && last <= size && int64_t{first} <= int64_t{last} + 1;
}

// The memory tally of a reading operation (RecFile::tally). Each allocation
// sized by the file is priced against the memory available when the read
// began less what the read already holds.
//
// BeginReadTally starts the tally of a reading operation on f: the loops
// that read a whole file or search it for a header begin one after opening
// it. ReserveReadMemory prices bytes and, when they fit, charges them to the
// header being read. KeepHeaderMemory moves the header's charge to the held
// total (the header was stored); DropHeaderMemory forgets it (the header was
// discarded). A step called on its own, with no tally begun, weighs each
// allocation alone against the memory available now.
void BeginReadTally(RecFile& f);
[[nodiscard]] bool ReserveReadMemory(RecFile& f, int64_t bytes);
// The same for an estimate already in KB (the array estimates, which
// saturate rather than overflow).
[[nodiscard]] bool ReserveReadMemoryKB(RecFile& f, int64_t kb);
void KeepHeaderMemory(RecFile& f);
void DropHeaderMemory(RecFile& f);
// KB still free for the read of f.
int64_t FreeForReadKB(RecFile& f);

// An array of `elements` values of at least `bytes_per_value` bytes each in
// the file, about to be allocated at f's read position: when the bytes left
// in the file could fill it, nothing to do; otherwise its elements
// are charged to the read's bound of MaxSparseElements (support/environment.h)
// and refused beyond it. The charge stays for the whole read, whether the
// header is kept or dropped. Empty when the array may be allocated, else the
// reason, which names the setting. what describes the array for the message
// ("real array 3*2*1*1*1*1*1").
std::string ReserveUnbackedElements(RecFile& f, int64_t elements, int64_t bytes_per_value,
                                    std::string_view what);

// The records-remaining counters of one group of records (a string list, the
// data of a header): the first record may carry any count of at least 1,
// every later one exactly one less than the one before, and the record
// carrying 1 is the group's last.
class Countdown {
 public:
  // Takes the counter of the next record. False with the reason when it
  // breaks the count; what names the group in the message ("1C records").
  [[nodiscard]] bool Take(int64_t counter, std::string_view what, std::string& msg);
  // True once the record carrying 1 was taken.
  bool Done() const { return done_; }

 private:
  int64_t due_ = 0;  // 0 before the first record
  bool done_ = false;
};

// GetHarStrings (har_reader.h) with what naming the list in the messages of
// damage ("header RVAR, strings"); the tag stays " [GetHarStrings]".
[[nodiscard]] bool GetNamedStrings(RecFile& f, PStrVec& list, int32_t count, int32_t width,
                                   bool version3, bool fujitsu, std::string_view what,
                                   std::string& msg);

// After the last data record of a header: only the next header's name or the
// end of the file may follow. A record counted as the last that is not is a
// damaged counter, and everything after it would otherwise be passed over
// unread. False with a message naming the header.
[[nodiscard]] bool CheckDataEnd(RecFile& f, bool fujitsu, const THeadRecz& head,
                                std::string& msg);

// The product of non-negative factors, saturating at the largest int64
// (sizes from files can overflow any fixed width).
int64_t SatProduct(std::initializer_list<int64_t> factors);

// Estimated bytes of a string list of count strings kept from fields of the
// given width (slot objects plus the text of strings too long to live inside
// them).
int64_t StringListBytes(int64_t count, int64_t width);

}  // namespace olsfit::har_reader_detail
