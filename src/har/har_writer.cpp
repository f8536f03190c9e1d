/*
 * Writes the headers held in memory to a HAR file. WriteHarFile completes and checks the data,
 * weighs the headers, writes them to a temporary file and puts that in place of the named file
 * only once everything has been written and closed. WriteHead chooses the writer of each header:
 * string lists and integer matrices are written here, real data by WriteRLData. A string or
 * integer header goes out as a name record, a description record and data records, whose first
 * integer counts down to 1 at the last one, so that data too large for one record can span
 * several.
 */
#include "har/har_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "har/har_edit.h"
#include "har/har_format.h"
#include "har/har_writer_internal.h"
#include "har/header_kind.h"
#include "recordfile/ptrarith.h"
#include "recordfile/record_writer.h"
#include "support/atomic_replace.h"
#include "support/environment.h"
#include "support/memory.h"
#include "support/message.h"

namespace olsfit {
namespace {

namespace fmt = har_format;

// Sparse thresholds in percent handed on with the write options: the first applies when the sparse
// setting is on, the second when it is off.
constexpr int32_t kSparseDefault = 60;
constexpr int32_t kSparseNever = 100;

constexpr std::string_view kNoSpace = "cannot write to disk (probably no space)";

// Only a view is made: the integers must outlive its use, and they go out in the byte order they
// have in memory.
std::span<const std::byte> AsBytes(std::span<const int32_t> ints) {
  return std::as_bytes(ints);
}

// The headers WriteHarFile writes (XXCD, XXCR and XXCP as they stand before
// they are refreshed).
std::vector<THeadRecz*> WrittenHeaders(THarData& data) {
  std::vector<THeadRecz*> heads;
  // The pointers are borrowed from data and stay valid only while it keeps these headers, so the
  // result is for use at once, before any header is replaced.
  for (const PHeadRec* slot :
       {&data.CreationDateHead, &data.CreatingProgHead, &data.CompilerHead, &data.HistoryHead}) {
    if (*slot != nullptr) heads.push_back(slot->get());
  }
  // Header slots are numbered from 1 and may be null. The XXFF header is left out here just as
  // WriteHarFile leaves it out.
  for (int32_t i = 1; i <= data.NHeaders; ++i) {
    THeadRecz* head = data.Headers[i].get();
    if (head != nullptr && head->Name != kXXFFName) heads.push_back(head);
  }
  return heads;
}

}  // namespace

HarWriteOptions HarWriteOptionsFromSettings() {
  HarWriteOptions options;
  options.sparse_threshold_percent = UseSparseSetting() ? kSparseDefault : kSparseNever;
  return options;
}

int32_t SparseThreshold() { return HarWriteOptionsFromSettings().sparse_threshold_percent; }

// The record has the fixed length kNameRecordLen, however short the name is.
bool WriteNameRecord(RecFile& f, std::string_view name, std::string& msg) {
  std::array<std::byte, fmt::kNameRecordLen> rec{};
  WriteCursor(rec).WriteText(name, rec.size());
  return WriteLaheyRec(f, rec, /*fujitsu=*/true, msg);
}

// The fixed part holds three text fields, in the order type, storage method and long name. The
// integers follow as the variable part of the same record.
bool WriteDesc(RecFile& f, std::string_view type, std::string_view storage,
               std::span<const int32_t> ints, std::string_view long_name, std::string& msg) {
  std::array<std::byte, fmt::kDescFixedSize> fixed{};
  WriteCursor cursor(fixed);
  cursor.WriteText(type, fmt::kDescTypeWidth);
  cursor.WriteText(storage, fmt::kDescStorageWidth);
  cursor.WriteText(long_name, fmt::kLongNameWidth);
  if (!WriteRecBuf(f, fixed, AsBytes(ints), /*fujitsu=*/true, msg)) {
    return Fail(msg, "WriteDesc");
  }
  return true;
}

// Writes strings 1 to count as fields of equal width. Each record starts with the records
// remaining, the length of the whole list and its own number of strings, the three values
// ReadStringRecords checks.
bool WriteStringList(RecFile& f, const TStrVec& list, int32_t count, int32_t width,
                     std::string& msg) {
  count = std::max(count, 0);
  const auto w = static_cast<size_t>(std::max(width, 1));  // callers pass at least 1
  // A list whose strings do not fit one record is split: the reader refuses
  // records above the limit, and the records-remaining counter lets a list
  // span several.
  const size_t room = static_cast<size_t>(kMaxWrittenRecord - 4 - fmt::kStringRecFixedSize);
  // The lower bound of 1 keeps the division below from dividing by zero, and the upper bound is
  // raised to 1 for an empty list so that the clamp's limits stay in order. With room for 1000
  // bytes and a width of 12, 83 strings go in a record.
  const size_t per_record = std::clamp<size_t>(room / w, 1, static_cast<size_t>(std::max(count, 1)));
  const size_t total = static_cast<size_t>(count);
  // Rounds up: 200 strings at 83 a record need 3 records. An empty list still gets one record,
  // because the reader expects one carrying the counter 1.
  const size_t records = count == 0 ? 1 : (total + per_record - 1) / per_record;

  MemBlock buffer;
  // The buffer holds one full record and is reused for each of them.
  const size_t buffered = std::min(total, per_record);
  if (!SafeGetMem(buffer, static_cast<int64_t>(buffered * w), msg)) return false;
  size_t next = 1;  // slot of the next string
  for (size_t remaining = records; remaining >= 1; --remaining) {
    // The last record takes what is left: with 200 strings and next at 167, total + 1 - next gives
    // 34.
    const size_t here = std::min(per_record, total + 1 - next);
    std::byte* out = buffer.get();
    // The padding of the whole record at once: a list of a million short
    // labels spent half its time here in a fill call per label. An empty
    // list's buffer may be null, which memset must not see.
    if (here > 0) std::memset(out, ' ', here * w);
    for (size_t i = 0; i < here; ++i, ++next, out += w) {
      // Slot 0 is not used. A list shorter than count is not an error: its missing strings go out
      // as blank fields.
      const std::string_view s = next < list.size() ? std::string_view(list[next]) : "";
      // Longer strings are cut to the field width, and to the most characters the reader keeps.
      const size_t n = std::min({s.size(), w, static_cast<size_t>(fmt::kMaxKeptString)});
      std::memcpy(out, s.data(), n);
    }
    const auto fixed = PackInts<3>({static_cast<int32_t>(remaining), count,
                                    static_cast<int32_t>(here)});
    if (!WriteRecBuf(f, fixed, std::span<const std::byte>(buffer.get(), here * w),
                     /*fujitsu=*/true, msg)) {
      return false;
    }
  }
  return true;
}

bool Write1CData(RecFile& f, const THeadRecz& head, std::string& msg) {
  constexpr std::string_view kTag = "Write1CData";
  msg.clear();
  if (head.LenString < 1) return FailWith(msg, "LenString<=0", kTag);
  // A null list is accepted only when there is nothing to write; an empty list then takes its
  // place below.
  if (head.StringRec == nullptr && head.NStrings > 0) {
    return FailWith(msg, "Unexpected Nil Pointer", kTag);
  }
  const std::array<int32_t, 3> ints{fmt::kDescFirstIntMatrix, head.NStrings, head.LenString};
  static const TStrVec kNoStrings;
  if (!WriteNameRecord(f, head.Name, msg) ||
      !WriteDesc(f, CodeOf(HeaderKind::kStrings), head.StorageMethod, ints, head.LongName, msg) ||
      !WriteStringList(f, head.StringRec ? *head.StringRec : kNoStrings, head.NStrings,
                       head.LenString, msg)) {
    return Fail(msg, kTag);
  }
  return true;
}

// Writes each data record with seven integers in front: records remaining, rows, columns, then the
// first and last row and the first and last column it covers, 1-based and inclusive.
bool Write2IData(RecFile& f, const THeadRecz& head, std::string& msg) {
  constexpr std::string_view kTag = "Write2IData";
  msg.clear();
  const int32_t rows = head.NRows;
  const int32_t cols = head.NCols;
  const std::array<int32_t, 3> ints{fmt::kDescFirstIntMatrix, rows, cols};
  if (!WriteNameRecord(f, head.Name, msg) ||
      !WriteDesc(f, CodeOf(HeaderKind::kIntMatrix), head.StorageMethod, ints, head.LongName, msg)) {
    return Fail(msg, kTag);
  }
  // An empty matrix still gets one data record, without values. For 0 rows and 5 columns it
  // carries 1, 0, 5, 1, 0, 1, 5, where the row range (1, 0) stands for no rows.
  if (rows <= 0 || cols <= 0) {
    const auto fixed = PackInts<7>({1, rows, cols, 1, rows, 1, cols});
    if (!WriteRecBuf(f, fixed, {}, /*fujitsu=*/true, msg)) return Fail(msg, kTag);
    return true;
  }
  // The sizes must agree with the matrix, since the offsets below are computed from rows and cols.
  if (head.IntData == nullptr || head.IntData->Rows() != rows || head.IntData->Cols() != cols) {
    return FailWith(msg, "Unexpected Nil Pointer", kTag);
  }
  // The matrix is held column after column, row index fastest: the order of
  // the records, so each record's values are one run of the matrix.
  const std::span<const int32_t> values = head.IntData->Values();
  const int64_t room_rows = (kMaxWrittenRecord - 4 - fmt::kMatrixRecFixedSize) / fmt::kInt32Size;
  if (rows <= room_rows) {
    // Whole columns are packed into a record, at least one even if a single column exceeds the
    // usual number of values. For example, a limit of 1000 values and 300 rows give 3 columns a
    // record, so 10 columns take 4 records and the last holds column 10 alone.
    const int32_t per = std::max(fmt::kMatrixValuesPerRecord / rows, 1);
    const int32_t records = (cols + per - 1) / per;
    for (int32_t b = 1; b <= records; ++b) {
      const int32_t c1 = (b - 1) * per + 1;
      const int32_t c2 = std::min(b * per, cols);
      const auto fixed = PackInts<7>({records - b + 1, rows, cols, 1, rows, c1, c2});
      // In that example record 2 covers columns 4 to 6, which start at offset 900 and run for 900
      // values.
      const auto run = values.subspan(static_cast<size_t>(c1 - 1) * static_cast<size_t>(rows),
                                      static_cast<size_t>(c2 - c1 + 1) * static_cast<size_t>(rows));
      if (!WriteRecBuf(f, fixed, AsBytes(run), /*fujitsu=*/true, msg)) return Fail(msg, kTag);
    }
    return true;
  }
  // A column longer than one record can hold goes out in row ranges.
  const auto per_rows = static_cast<int32_t>(room_rows);
  const int32_t parts = (rows + per_rows - 1) / per_rows;
  // The counter runs over the whole matrix, not column by column. With 2500 rows, 1000 to a record
  // and 2 columns, each column takes 3 parts and the counter starts at 6.
  int32_t remaining = cols * parts;
  for (int32_t c = 1; c <= cols; ++c) {
    // In the same example the row ranges are 1 to 1000, 1001 to 2000 and 2001 to 2500. The counter
    // falls in the loop step, once for each record written.
    for (int32_t r1 = 1; r1 <= rows; r1 += per_rows, --remaining) {
      const int32_t r2 = std::min(rows, r1 + per_rows - 1);
      const auto fixed = PackInts<7>({remaining, rows, cols, r1, r2, c, c});
      const auto run = values.subspan(
          static_cast<size_t>(c - 1) * static_cast<size_t>(rows) + static_cast<size_t>(r1 - 1),
          static_cast<size_t>(r2 - r1 + 1));
      if (!WriteRecBuf(f, fixed, AsBytes(run), /*fujitsu=*/true, msg)) return Fail(msg, kTag);
    }
  }
  return true;
}

// Real headers can carry an NDim above 7, because TransferREData takes over the full count of the
// labelling. Other headers pass whatever their NDim.
bool CheckRealDims(const THeadRecz& head, std::string& msg) {
  msg.clear();
  if (head.IsRealHead && head.NDim >= 8) {
    msg = "Cannot write header \"" + head.Name +
          "\" as v1 header, reason: More than 7 dimensions";
    return false;
  }
  return true;
}

// Writes one complete header at f's position. The dimension check comes before the first record,
// so a header with too many dimensions leaves no partial output.
bool WriteHead(RecFile& f, THeadRecz* head, const HarWriteOptions& options, std::string& msg) {
  msg.clear();
  if (head == nullptr) return FailWith(msg, "Unexpected Nil Pointer", "WriteHead:");
  if (!CheckRealDims(*head, msg)) return Fail(msg, "WriteHead:");
  bool ok = false;
  // IsRealHead decides before the kind does. The real layouts in the switch are therefore reached
  // only by a header whose flag disagrees with its kind, and that is refused.
  if (head->IsRealHead) {
    ok = WriteRLData(f, *head, options, msg);
  } else {
    switch (Traits(KindOf(*head)).layout) {
      case DataLayout::kStringList:
        ok = Write1CData(f, *head, msg);
        break;
      case DataLayout::kIntMatrix:
        ok = Write2IData(f, *head, msg);
        break;
      case DataLayout::kRealMatrix:
      case DataLayout::kRealArray:
      case DataLayout::kVersion3:
      case DataLayout::kNone:
        msg = "unknown header type: \"" + head->HeadType + "\"";
        break;
    }
  }
  if (!ok) return Fail(msg, "WriteHead:" + head->Name);
  return true;
}

// The data is changed as well as written: it is completed, marked as no longer in the Lahey
// layout, and given a new creation date and creating program.
bool WriteHarFile(const std::string& file_name, const std::string& program_name,
                  const std::string& time_text, std::string& msg, THarData* data,
                  const HarWriteOptions& options) {
  constexpr std::string_view kTag = "WriteHarFile";
  msg.clear();
  if (data == nullptr) return FailWith(msg, "Unexpected Nil Pointer", kTag);
  if (!CompleteHarFile(data, /*sort=*/false, msg)) return Fail(msg, kTag);
  // A message counts as a refusal even when the check itself returns true.
  if (!CheckHarFile(data, msg) || !msg.empty()) return Fail(msg, kTag);
  data->LaheyLayout = false;
  // Weighed before the file is created, so that a refusal leaves nothing
  // behind and costs no disk space.
  for (THeadRecz* head : WrittenHeaders(*data)) {
    if (!CheckWriteGrowth(*head, kGrowthFloorBytes, options, msg)) return Fail(msg, kTag);
  }

  // Declared first so that it outlives the open file: on any way out short of
  // the commit, the file is closed and then the temporary file removed.
  AtomicReplace target;
  RecFile f;
  std::string reason;
  if (!target.Begin(file_name)) {
    reason = target.LastReason();
  } else if (!CreateLaheyFile(f, target.TempPath(), /*fujitsu=*/true, msg)) {
    // errno is read straight after the failed call, before another library call can overwrite it.
    // A non-empty reason is what marks the failure below.
    reason = std::strerror(errno);
  }
  if (!reason.empty()) {
    // The temporary file is the writer's business: the user hears of the
    // file named, and why the system refused it.
    (void)FailWith(msg, "Can't create file: " + file_name + ": " + reason, "CreateLaheyFile");
    return Fail(msg, kTag);
  }
  // These headers are refreshed only once the file could be created, so a failure to create it
  // leaves the old ones in place.
  if (!SetCreationDateHeader(data, time_text, msg) ||
      !SetCreatingProgHeader(data, program_name, msg)) {
    return Fail(msg, kTag);
  }
  // The creation date, creating program and compiler come first in the file, in this order, with
  // the history after them. Those that are null are skipped.
  for (THeadRecz* head :
       {data->CreationDateHead.get(), data->CreatingProgHead.get(), data->CompilerHead.get()}) {
    if (head != nullptr && !WriteHead(f, head, options, msg)) return Fail(msg, kTag);
  }
  if (THeadRecz* history = data->HistoryHead.get(); history != nullptr) {
    // The width is checked even for a history without strings, which is then left out of the file.
    if (history->LenString != kHistoryWidth) {
      return FailWith(msg,
                      "History strings are of length " + std::to_string(history->LenString) +
                          " should be " + std::to_string(kHistoryWidth) + ".",
                      kTag);
    }
    if (history->NStrings > 0 && !WriteHead(f, history, options, msg)) return Fail(msg, kTag);
  }
  // Two passes put the headers with XX names ahead of the rest, while each group keeps its order
  // in the list. XXFF is skipped in both.
  for (const bool xx_pass : {true, false}) {
    for (int32_t i = 1; i <= data->NHeaders; ++i) {
      THeadRecz* head = data->Headers[i].get();
      if (head == nullptr || head->Name == kXXFFName || IsXXName(head->Name) != xx_pass) continue;
      const HeaderKindTraits& traits = Traits(KindOf(*head));
      // Labelled real arrays get their missing set names filled in just before they are written,
      // which alters the header in memory too.
      if (traits.layout == DataLayout::kRealArray && traits.labelled) FillUnkSetNames(*head);
      if (!WriteHead(f, head, options, msg)) return Fail(msg, kTag);
    }
  }
  // Closing comes before the commit, so that an error reported while closing still leaves the
  // existing file in place.
  if (!CloseLaheyFile(f, msg)) return Fail(msg, kTag);
  if (!target.Commit()) {
    return FailWith(msg, std::string(kNoSpace) + ": " + target.LastReason(), kTag);
  }
  return true;
}

}  // namespace olsfit
