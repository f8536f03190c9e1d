// File: har/rdv3.h
//
// Version-3 headers, read and converted to version-1 form. A description
// record of type "03" is followed by an information block that carries the
// header's own string lengths, up to 15 dimensions with 64-bit sizes and a
// lower-case type code (data type 'r' 'd' 'i' 'c', then 'l' unlabelled or
// 'e' labelled). Integer codes become "2I" (at most 2 dimensions), real and
// double codes "RE" (labelled) or "RL"; character codes are refused.
//
// Grammar (every record starts with the 4-byte record head, not shown):
//   v3-header := desc("03") info [labelling lists] data
//   info      := A B C D skipped{R-1} E F G H
//     A := int32 count (>= 5), header-name, long-name, set-name,
//          set-element, coefficient-name lengths (int32 each, 0..255)
//     B := logical, int32 (unused), int32, int64 (kept, not interpreted)
//     C := int32 R (>= 1), int32 (unused)        D := int32 (unused)
//     E := header name (header-name length bytes, filtered)
//     F := type(2) storage(4) (filtered), int32 n (0..15), n × int64 sizes
//     G := long name (long-name length bytes, filtered)
//     H := int32, kept
//   labelling := as version 1, widths from A, int64 element numbers; each
//                list a v3-strings of width set-element length
//   v3-strings := start sizes string-record+   (last has counter 1)
//     start := exactly 4 bytes   sizes := int64, int32 n, n × int64 (unused)
//     string-record := int64 counter, int64 byte count, int64 (unused),
//                      byte count div width strings
//   data := start sizes data-record+   (last has counter 1)
//     sizes := int64 (unused), int32 n, n × int64: must equal the description
//     data-record := int64 counter, int64 count here, int64 (unused),
//                    count here values (int32, single or double), column-major
#pragma once

#include <string>
#include <string_view>

#include "har/har_data.h"
#include "recordfile/record_file.h"

namespace olsfit {

// Reads the information block that follows a description of type "03" into
// info and details (info holds its defaults on entry). Tag " [ReadHAV3Info]".
[[nodiscard]] bool ReadHAV3Info(RecFile& f, bool fujitsu, TV3Info& info, TV3Details& details,
                                std::string& msg);

// The version-1 type a version-3 description converts to ("2I", "RE" or
// "RL"), or the limit that prevents it. Tag " [CouldBeV1Header]".
[[nodiscard]] bool CouldBeV1Header(const TV3Details& details, const TV3Info& info,
                                   std::string& v1_type, std::string& msg);

// Reads the data records of a version-3 header into its staging vector
// (V3IntData from slot 0 for integer codes, V3RealData from slot 1 for real
// and double codes, doubles rounded to single). The sizes the data records
// announce must equal the description's. Tag " [ReadV3Data]".
[[nodiscard]] bool ReadV3Data(RecFile& f, bool fujitsu, THeadRecz* head, std::string& msg);

// Moves the staged data into HeadMat (real and double codes, bad values
// replaced and counted) or IntData (integer codes), pricing them against the
// read tally of f, the file they were read from. Without f each is weighed
// alone. Tag " [TransferV3Data]".
[[nodiscard]] bool TransferV3Data(RecFile& f, THeadRecz* head, std::string_view v1_type,
                                  std::string& msg);
[[nodiscard]] bool TransferV3Data(THeadRecz* head, std::string_view v1_type, std::string& msg);

}  // namespace olsfit
