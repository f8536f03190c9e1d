// File: har/har_writer_internal.h
//
// The steps of WriteHarFile, shared by the writer's source files. Each writes
// to a record file created in the Fujitsu layout and follows the message
// convention (support/message.h); each failing step appends its tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "har/har_data.h"
#include "har/har_writer.h"
#include "recordfile/ptrarith.h"
#include "recordfile/record_file.h"

namespace olsfit {

// Largest record a reader accepts (the record layer's limit), and therefore
// the largest the writer puts out: lists and columns that would not fit are
// split over several records, as the format allows.
inline constexpr int64_t kMaxWrittenRecord = 8000000;

// A fixed part made of int32 fields only.
template <size_t N>
std::array<std::byte, 4 * N> PackInts(const std::array<int32_t, N>& ints) {
  std::array<std::byte, 4 * N> out{};
  WriteCursor cursor(out);
  for (int32_t v : ints) cursor.WriteInt32(v);
  return out;
}

// The 4-byte header-name record (name cut or padded to 4). No tag of its own.
[[nodiscard]] bool WriteNameRecord(RecFile& f, std::string_view name, std::string& msg);
// The header's name, data and all its records. Tag " [WriteHead:" + name +
// "]" (name empty for a nil header or one of more than 7 dimensions).
[[nodiscard]] bool WriteHead(RecFile& f, THeadRecz* head, const HarWriteOptions& options,
                             std::string& msg);
// The description record: type, storage and long name (cut or padded to 2,
// 4 and 70 characters), then the integers. Tag " [WriteDesc]".
[[nodiscard]] bool WriteDesc(RecFile& f, std::string_view type, std::string_view storage,
                             std::span<const int32_t> ints, std::string_view long_name,
                             std::string& msg);
// "1C" header. Tag " [Write1CData]".
[[nodiscard]] bool Write1CData(RecFile& f, const THeadRecz& head, std::string& msg);
// "2I" header. Tag " [Write2IData]".
[[nodiscard]] bool Write2IData(RecFile& f, const THeadRecz& head, std::string& msg);
// Strings 1..count of list (missing slots blank), each cut to 255 characters
// and then cut or padded to width, as string-list records: one record when it
// fits in kMaxWrittenRecord, else as many as needed. No tag of its own.
[[nodiscard]] bool WriteStringList(RecFile& f, const TStrVec& list, int32_t count, int32_t width,
                                   std::string& msg);

// Real arrays (har_writer_real.cpp).

// Chooses the form and writes the header in it; sets StorageMethod. Tag
// " [WriteRLData]".
[[nodiscard]] bool WriteRLData(RecFile& f, THeadRecz& head, const HarWriteOptions& options,
                               std::string& msg);
// SPSE (sparse true) or FULL by the options' threshold; leaves
// HeadMat.NNonZero/NTotal counted when it had to count. No tag of its own.
[[nodiscard]] bool ChooseSparse(THeadRecz& head, const HarWriteOptions& options, bool& sparse,
                                std::string& msg);
// Name record, description (labelled "RE"/"DE" when ValidREDetails accepts
// the labelling, else "RL"/"DL") and the labelling. Tag " [WriteRealStart]".
[[nodiscard]] bool WriteRealStart(RecFile& f, const THeadRecz& head, std::string& msg);
// Labelling record and element-name lists. Tag " [WriteOrgREData]".
[[nodiscard]] bool WriteOrgREData(RecFile& f, const THeadRecz& head, std::string& msg);
// FULL data records. Tag " [WriteV1RealFull]".
[[nodiscard]] bool WriteV1RealFull(RecFile& f, const THeadRecz& head, std::string& msg);
// SPSE data records (NNZ from HeadMat.NNonZero). Tag " [WriteRealSparse]".
[[nodiscard]] bool WriteRealSparse(RecFile& f, const THeadRecz& head, std::string& msg);
// A header read from a file is never written more than this many times
// larger than it was read, once it is beyond kGrowthFloorBytes: a file of a
// few kilobytes that announces a huge, nearly empty array would otherwise
// come out as gigabytes.
inline constexpr int64_t kMaxWriteGrowth = 16;
inline constexpr int64_t kGrowthFloorBytes = int64_t{256} << 20;
// Bytes the data of the header would take written as the writer would write
// it with the options (for a real array, in the form ChooseSparse picks).
// Counts nonzeroes.
[[nodiscard]] int64_t WrittenDataBytes(THeadRecz& head, const HarWriteOptions& options);
// False with a message naming the header when it was read from a file
// (FileBytes > 0) and would be written with the options more than
// kMaxWriteGrowth times as large as it was read and larger than floor_bytes.
// No tag.
[[nodiscard]] bool CheckWriteGrowth(THeadRecz& head, int64_t floor_bytes,
                                    const HarWriteOptions& options, std::string& msg);

// Blank set names of dimensions 1..AcDim become "Unk" + size; StKnow true.
void FillUnkSetNames(THeadRecz& head);
// False for a real array of 8 or more dimensions, with the message
// "Cannot write header \"" + name + "\" as v1 header, reason: More than 7
// dimensions" (no tag).
[[nodiscard]] bool CheckRealDims(const THeadRecz& head, std::string& msg);

}  // namespace olsfit
