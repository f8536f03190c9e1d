// File: recordfile/record_reader.h
//
// Reading record files of either layout (grammar in record_format.h):
// detecting the layout, opening, reading, skipping and splitting records.
//
// Every operation follows the message convention of support/message.h: msg
// is cleared on entry; on failure the result is false and msg holds the text
// followed by the tags of each failing operation, innermost first. `fujitsu`
// is the layout flag (true = Fujitsu, false = Lahey). Operating-system read
// and seek errors throw RuntimeFault.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "recordfile/record_file.h"
#include "recordfile/record_format.h"

namespace olsfit {

// Reads a Lahey leading marker: the record length l and t = l + 1 + n, the
// distance back to the record's start. True with at_eof when no byte was left.
[[nodiscard]] bool GetRecLenA(RecFile& f, std::int32_t& l, std::int32_t& t, bool& at_eof,
                              std::string& msg);
// Reads a Lahey trailing marker and checks that it encodes t.
[[nodiscard]] bool ChkRecLen(RecFile& f, std::int32_t t, std::string& msg);
// Reads a Fujitsu leading length. True with at_eof when nothing was left.
[[nodiscard]] bool FujiGetRecLen(RecFile& f, std::int32_t& l, bool& at_eof, std::string& msg);
// Reads a Fujitsu trailing length and checks that it equals l.
[[nodiscard]] bool FujiChkRecLen(RecFile& f, std::int32_t l, std::string& msg);

// Reads the next record into dest, which must hold kMaxRecLen bytes (pass
// RecBuffer(f)). l is its length; true with at_eof at the end of the file.
[[nodiscard]] bool GetLaheyRecA(RecFile& f, std::span<std::byte> dest, bool fujitsu,
                                std::int32_t& l, bool& at_eof, std::string& msg);
// As GetLaheyRecA, but true only when a record was read: the end of the file
// gives false with an empty msg.
[[nodiscard]] bool GetLaheyRec(RecFile& f, std::span<std::byte> dest, bool fujitsu,
                               std::int32_t& l, std::string& msg);

// Detects the layout of a file: true when it reads cleanly as a record file
// of either layout, with fujitsu naming the layout. Reads at most five
// records of each layout through its record buffer; leaves nothing open.
[[nodiscard]] bool IsWhichLaheyFile(const std::string& name, bool& fujitsu, std::string& msg);
// True when IsWhichLaheyFile succeeds; the layout is discarded.
[[nodiscard]] bool IsLaheyFile(const std::string& name, std::string& msg);

// Detects the layout and opens the file for reading, positioned at its first
// record. On failure f is closed.
[[nodiscard]] bool OpenLaheyFile(RecFile& f, const std::string& name, bool& fujitsu,
                                 std::string& msg);

// Advances f by n bytes by seeking. Skipping past the end of the file shows
// at the next read as the end of the file or a short read.
void SkipBytes(RecFile& f, std::int64_t n);

// The length of the next record, read from its leading marker without
// consuming it (f stays where it was). True with at_eof when no byte is
// left. Lets a reader tell whether a group of records really ended where its
// counters say: only a header-name record (length 4) or the end of the file
// may follow.
[[nodiscard]] bool PeekRecLen(RecFile& f, bool fujitsu, std::int32_t& l, bool& at_eof,
                              std::string& msg);

// Skips records up to the next 4-byte record and reads it into name. True
// with found false at the end of the file.
[[nodiscard]] bool SkipHead(RecFile& f, std::span<std::byte, 4> name, bool fujitsu, bool& found,
                            std::string& msg);
// The next header name, upper-cased (ASCII letters); four blanks and found
// false at the end of the file.
[[nodiscard]] bool GetHead(RecFile& f, bool fujitsu, std::string& name, bool& found,
                           std::string& msg);

// A record split after its 4-byte RecHead into a fixed part and whole
// elements. Both views point into the file's record buffer and stay valid
// only until the next record read.
struct RecParts {
  std::span<const std::byte> fixed;
  std::span<const std::byte> elements;
  std::int32_t count = 0;  // number of elements
};

// Reads the next record into the file's record buffer and splits it:
// fixed_size bytes after RecHead, then elements of elem_size bytes. The end
// of the file is a failure ("Unexpected end of file: a record is missing").
[[nodiscard]] bool GetRecBuf(RecFile& f, std::size_t fixed_size, std::size_t elem_size,
                             bool fujitsu, RecParts& parts, std::string& msg);

// Reads the next record and decodes its k leading int32 (k at most
// kLenIntsArr) into ints[0..k-1]; later slots are zero. Bytes after the k
// integers are allowed and ignored.
[[nodiscard]] bool GetRecBufInts(RecFile& f, std::size_t k, bool fujitsu,
                                 std::array<std::int32_t, kLenIntsArr>& ints, std::string& msg);

}  // namespace olsfit
