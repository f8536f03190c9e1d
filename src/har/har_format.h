// File: har/har_format.h
//
// The on-disk layout of header array files, written down once for the reader
// and the writer. Records are framed by the record layer (either layout); what
// follows describes record contents, which are the same in both layouts.
//
// Conventions
//   * Every record except the header-name record starts with the 4 blank bytes
//     of the record head; readers skip them unchecked. The grammar below starts
//     after them.
//   * int32/int64 little-endian two's complement; single/double IEEE 754
//     little-endian; logical = 4 bytes, nonzero true, written -1 / 0.
//   * text(W): W bytes, blank-padded when written. Read "trimmed" = trailing
//     blanks removed; "filtered" = trimmed, then everything except digits,
//     letters, '@' and '_' deleted.
//   * counter: "records remaining" of a group of records of unknown count; the
//     group's last record carries 1. Readers check that the counters fall by
//     exactly one from record to record, and that the record after the one
//     carrying 1 is the next header's name (or that the file ends there): a
//     damaged counter would otherwise end a header early and leave its
//     remaining records unread.
//   * Lists of values are column-major: dimension 1 varies fastest.
//
// Version-1 grammar
//
//   file        := [0xFD (Lahey layout only)] header*
//   header      := name-record desc-record [v3-info] [labelling] data
//   name-record := text(4)                       (exactly 4 bytes, no record head)
//   desc-record := type text(2), storage text(4), long-name text(70) (trimmed),
//                  int32 × N           N = 3 for "1C" "2I" "2R" (2, a, b)
//                                      N = 8 for "RL" "RE" "DL" "DE" (7, d1..d7)
//                  (the first integer counts the sizes after it, and is checked)
//                  type "03" marks a version-3 header (its own records follow,
//                  see rdv3.h); type "02" is refused.
//
//   "1C" data / element-name lists:
//     string-list := string-record+ ; the last has counter 1
//     string-record := counter int32, total int32 (= NStrings),
//                      here int32, here × text(LenString)
//
//   "2I" / "2R" data:
//     matrix      := matrix-record+
//     matrix-record := counter int32, NRows int32, NCols int32 (the
//                      description's a and b),
//                      first-row int32, last-row int32,
//                      first-col int32, last-col int32,
//                      (rows × cols) values int32 / single, row index fastest
//
//   labelling (labelled real arrays, one record, no fixed part, packed, no
//   byte after the last field):
//     sets-to-read int32, AcDmKn logical, AcDim int32 (0..15),
//     CoefName text(12) filtered, StKnow logical,
//     AcDim × text(12) set names (filtered), AcDim × char status (k e u n),
//     AcDim × int32 element numbers (int64 in version 3),
//     NEltrd int32, NEltrd × text(12) element names (filtered)
//   followed by one string-list (width 12) per 'k' dimension whose set name did
//   not occur at an earlier 'k' dimension, in dimension order.
//
//   FULL real data:
//     start-record := 9 × int32 (counter, 7, d1..d7); the counter begins the
//                     header's count of records, the sizes must be the
//                     description's
//     block        := range-record value-record
//     range-record := counter int32, 7 × (first int32, last int32)
//     value-record := counter int32, values single ("RL" "RE") or double ("DL" "DE")
//     blocks repeat until a value record carries counter 1; blocks may overlap
//     and come in any order; uncovered elements stay 0 (an array its blocks
//     cover little of counts against the MaxSparseElements setting).
//
//   SPSE real data:
//     start-record := NNZ int32, int-width int32 (4), real-width int32 (4 or 8),
//                     then anything (writers put 80 blanks)
//     data-record  := counter int32, NNZ int32, here int32,
//                     here × int32 positions (1-based, column-major),
//                     here × values (single or double)
//     data records repeat until counter 1; together they hold exactly NNZ
//     values.
#pragma once

#include <cstdint>
#include <string_view>

namespace olsfit::har_format {

// Type codes of version-1 headers, and the marker of a version-3 description.
inline constexpr std::string_view kType1C = "1C";
inline constexpr std::string_view kType2I = "2I";
inline constexpr std::string_view kType2R = "2R";
inline constexpr std::string_view kTypeRL = "RL";
inline constexpr std::string_view kTypeRE = "RE";
inline constexpr std::string_view kTypeDL = "DL";
inline constexpr std::string_view kTypeDE = "DE";
inline constexpr std::string_view kTypeV3 = "03";
inline constexpr std::string_view kTypeIllegal = "02";

inline constexpr std::string_view kStorageFull = "FULL";
inline constexpr std::string_view kStorageSparse = "SPSE";

// Widths of the 4-byte units every integer, logical and single takes.
inline constexpr int kInt32Size = 4;
inline constexpr int kInt64Size = 8;
inline constexpr int kSingleSize = 4;
inline constexpr int kDoubleSize = 8;

// The header-name record holds exactly this many bytes.
inline constexpr int kNameRecordLen = 4;

// Description record: type(2) + storage(4) + long name(70), then the integers.
inline constexpr int kDescTypeWidth = 2;
inline constexpr int kDescStorageWidth = 4;
inline constexpr int kLongNameWidth = 70;
inline constexpr int kDescFixedSize =
    kDescTypeWidth + kDescStorageWidth + kLongNameWidth;  // 76
inline constexpr int kDescIntsMatrix = 3;   // 2, a, b ("1C", "2I", "2R")
inline constexpr int kDescIntsArray = 8;    // 7, d1..d7 (real arrays)
inline constexpr int32_t kDescFirstIntMatrix = 2;
inline constexpr int32_t kDescFirstIntArray = 7;
// Most description integers any description may carry (version 3 included).
inline constexpr int kMaxDescInts = 15;

// String-list record: counter, total, here (3 × int32), then the strings.
inline constexpr int kStringRecFixedSize = 3 * kInt32Size;  // 12
// Largest NStrings × LenString one record's strings may hold ("MaxHarBuf").
inline constexpr int64_t kMaxHarBuf = 8000000;
// Characters of a string kept in memory.
inline constexpr int kMaxKeptString = 255;

// Matrix record: counter, rows, columns, first/last row, first/last column.
inline constexpr int kMatrixRecFixedSize = 7 * kInt32Size;  // 28
// Integers per "2I" record written (more when one column is longer).
inline constexpr int kMatrixValuesPerRecord = 7000;

// Real arrays: version-1 arrays have at most 7 dimensions.
inline constexpr int kMaxDims = 7;
// FULL: start record of 9 int32, range record of 15 int32, value record
// starting with its int32 counter.
inline constexpr int kFullStartInts = 2 + kMaxDims;      // 9
inline constexpr int kFullRangeInts = 1 + 2 * kMaxDims;  // 15
inline constexpr int kFullValueFixedSize = kInt32Size;   // the counter
inline constexpr int kFullValuesPerBlock = 7000;

// SPSE: start record of 3 int32 (+ 80 blanks written), data records with a
// 3-int32 fixed part.
inline constexpr int kSparseStartInts = 3;
inline constexpr int kSparseStartPadding = 80;
inline constexpr int kSparseRecFixedSize = 3 * kInt32Size;  // 12
inline constexpr int kSparseValuesPerRecord = 2333;

// Labelling record (version-1 widths; version 3 takes its own from the
// information block).
inline constexpr int kMaxLabelledDims = 15;  // AcDim read: 0..15
inline constexpr int kSetNameWidth = 12;
inline constexpr int kElementNameWidth = 12;
inline constexpr int kCoefNameWidth = 12;
inline constexpr int kMaxCoefNameKept = 15;  // characters kept in CoefName
// Blank set names are written as "Unk" + size; readers blank them again.
inline constexpr std::string_view kUnkSetPrefix = "Unk";

// Status characters of a labelled dimension.
inline constexpr char kStatusKnown = 'k';
inline constexpr char kStatusElement = 'e';
inline constexpr char kStatusUnknown = 'u';
inline constexpr char kStatusNone = 'n';  // read as 'u'

// Real-width field of the SPSE start record.
inline constexpr int32_t kSparseIntWidth = 4;

}  // namespace olsfit::har_format
