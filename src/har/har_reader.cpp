// Reading whole files and single headers; finding and describing headers.
// The data readers are in har_reader_data.cpp, the labelling and string
// lists in har_reader_labels.cpp, the version-3 steps in rdv3.cpp.
#include "har/har_reader.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "har/har_edit.h"
#include "har/har_format.h"
#include "har/har_reader_internal.h"
#include "har/header_kind.h"
#include "har/rdv3.h"
#include "recordfile/record_reader.h"
#include "support/display_text.h"
#include "support/environment.h"
#include "support/memory_mat7.h"
#include "support/memory_status.h"
#include "support/message.h"

namespace olsfit {

using har_reader_detail::kCrLf;
namespace fmt = har_format;

// On success `fujitsu` tells which of the two record layouts the file has. It must be handed on to
// each later read from `f`, because the framing of the records depends on it; false means the
// Lahey layout.
bool OpenHarFile(RecFile& f, const std::string& file_name, bool& fujitsu, std::string& msg) {
  return OpenLaheyFile(f, file_name, fujitsu, msg);
}

// ---------------------------------------------------------------------------
// The read loop.

void HarReadReporter::FileOpened(bool) {}
// The base class ignores these events, so a reporter overrides just the ones it wants to act on.
void HarReadReporter::HeaderSkipped(const THeadRecz&, const std::string&) {}
void HarReadReporter::BadHeaderSkipped(std::string_view, const std::string&) {}

// The names come out of the file as raw text, so they pass through DisplayText before they reach
// the console. The reading loop carries on after this call; the message is a warning, not an
// error.
void ConsoleReadReporter::HeaderSkipped(const THeadRecz& head, const std::string& reason) {
  std::cout << "Warning: "
            << "At header " << DisplayText(head.Name) << "   " << DisplayText(head.LongName)
            << kCrLf << "of file " << file_name_ << kCrLf << reason << kCrLf
            << "This header will be ignored. " << '\n';
}

namespace {

using BadHeaderSeen = std::function<void(std::string_view name, const std::string& reason)>;

// GetHeaderRecord, telling bad_seen of each bad header passed over.
bool NextHeaderRecord(RecFile& f, THeadRecz* head, bool ignore_bad_headers, bool fujitsu,
                      bool& found, const BadHeaderSeen& bad_seen, std::string& msg) {
  // Three outcomes: true with `found` set means `head` is described and its data comes next; true
  // with `found` clear means the file has no more headers; false means the read must stop.
  // Ignoring bad headers covers only a failing GetHeaderDetails; a failure of GetHead ends the
  // read whatever the setting.
  msg.clear();
  constexpr std::string_view kTag = "GetHeaderRecord";
  for (;;) {
    found = false;
    std::string name;
    bool got_name = false;
    if (!GetHead(f, fujitsu, name, got_name, msg)) return Fail(msg, kTag);
    if (!got_name) return true;
    bool details = false;
    if (!GetHeaderDetails(f, name, fujitsu, head, details, msg)) {
      if (!ignore_bad_headers) return Fail(msg, kTag);
      // GetHeaderDetails sets its found flag before the describing steps, so a failure there
      // leaves `details` true. Clearing it sends both kinds of bad header, the unreadable
      // description and the failed later step, down the same skipping path below.
      details = false;
    }
    if (details) {
      found = true;
      return true;
    }
    // The abandoned header must not go on counting against the memory left for the headers after
    // it.
    har_reader_detail::DropHeaderMemory(f);
    if (ignore_bad_headers) {
      // Reported before the loop goes round, because the next GetHead is given the same `msg`.
      bad_seen(name, msg);
      continue;
    }
    msg = "Bad details at header \"" + DisplayText(name) + "\"" + std::string(kCrLf) + msg;
    return Fail(msg, kTag);
  }
}

// The memory check made before a real array is read. Empty when the array
// may be read, else the reason (the memory report of the allocators, or the
// shortage left by the headers this read already holds).
std::string RealArrayRefusal(RecFile& f, const THeadRecz& head) {
  // Two tests are made: CheckRealArr7Memory judges the array by itself, then its need is compared
  // with what the headers kept so far have left over.
  std::string reason;
  if (!CheckRealArr7Memory(head.Dims, reason)) return reason;
  // The need follows from the dimensions alone, so a sparsely stored array is judged by its full
  // size, not by the number of values in the file.
  const TArr7MemoryKB need = Arr7MemoryKB(head.Dims, ArrElemSize(ArrElemType::kReal));
  const int64_t free_kb = har_reader_detail::FreeForReadKB(f);
  // The comparison is in KB but the message divides down to whole MB. A need of 2560 KB against
  // 2000 KB free is refused and reported as 2 MB required, 1 MB left.
  if (need.Total > free_kb) {
    return "Not enough memory for Real array size (" + DimsText(head.Dims, 7) + ") " +
           std::string(kCrLf) + "Required: " + std::to_string(need.Total / 1024) +
           " MB, left after the headers already read: " + std::to_string(free_kb / 1024) + " MB. " +
           std::string(kCrLf);
  }
  return {};
}

}  // namespace

// Hands the file's headers to `sink` one at a time in file order, each with its data read. Bad
// descriptions can be skipped, and arrays too large for memory are skipped with a report, but an
// error in a header's data or a false return from the sink ends the read. Headers delivered before
// a failure stay with whoever took them.
bool ReadHarHeaders(const std::string& file_name, bool ignore_bad_headers,
                    HarReadReporter& reporter, const HarHeaderSink& sink, std::string& msg) {
  msg.clear();
  RecFile f;
  bool fujitsu = false;
  if (!OpenHarFile(f, file_name, fujitsu, msg)) return false;
  reporter.FileOpened(!fujitsu);
  // Starts the memory account that RealArrayRefusal consults; it has to be in place before the
  // first header is read.
  har_reader_detail::BeginReadTally(f);
  const BadHeaderSeen bad_seen = [&reporter](std::string_view name, const std::string& reason) {
    reporter.BadHeaderSkipped(name, reason);
  };
  for (;;) {
    // A new record for each round, since the sink may have taken the last one. The record made for
    // the final round, which finds no header, is released when the loop ends.
    PHeadRec head;
    if (!NewHead(head, msg)) return false;
    bool found = false;
    if (!NextHeaderRecord(f, head.get(), ignore_bad_headers, fujitsu, found, bad_seen, msg)) {
      return false;
    }
    if (!found) break;
    // Tested after the description is read and before the data, the one point where the dimensions
    // are known and the array has not yet been read.
    if (IsRealArrayHeader(head.get())) {
      const std::string reason = RealArrayRefusal(f, *head);
      if (!reason.empty()) {
        // The header's data records are passed over by the search for the
        // next name record.
        har_reader_detail::DropHeaderMemory(f);
        reporter.HeaderSkipped(*head, reason);
        continue;
      }
    }
    if (!ReadHeaderData(f, head.get(), fujitsu, msg)) return false;
    if (!sink(head, msg)) return false;
    // The sink shows by emptying the variable that it took the header. A header taken stays in
    // memory and is charged to the rest of the read; one left behind is released at the end of
    // this round, so its charge is dropped.
    if (head == nullptr) {
      har_reader_detail::KeepHeaderMemory(f);
    } else {
      har_reader_detail::DropHeaderMemory(f);
    }
  }
  f.Close();
  return true;
}

// ---------------------------------------------------------------------------
// Whole files.

bool ReadHarFile(const std::string& file_name, PHarData& data, bool sort_headers,
                 bool ignore_bad_headers, bool& had_bad_headers, std::string& msg) {
  ConsoleReadReporter console(file_name);
  return ReadHarFile(file_name, data, sort_headers, ignore_bad_headers, had_bad_headers, console,
                     msg);
}

// Builds a new THarData and fills it through ReadMoreIntoHarFile. On success the caller owns the
// file record; if reading fails, the partly filled one is released, so no half-read file reaches
// the caller.
bool ReadHarFile(const std::string& file_name, PHarData& data, bool sort_headers,
                 bool ignore_bad_headers, bool& had_bad_headers, HarReadReporter& reporter,
                 std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "ReadHarFile";
  had_bad_headers = false;
  // A THarData the caller still holds is refused rather than released.
  if (data) return FailWith(msg, kMsgExpectedNil, kTag);
  if (!NewHarData(data, msg)) return Fail(msg, kTag);
  if (!ReadMoreIntoHarFile(file_name, data.get(), sort_headers, ignore_bad_headers, had_bad_headers,
                           reporter, msg)) {
    // A separate message keeps the release from overwriting the reason for the failed read in
    // `msg`.
    std::string free_msg;
    (void)FreeHarData(data, free_msg);
    return Fail(msg, kTag);
  }
  // Applies even when no sorting was asked for. After a sort it changes nothing, as the "XX"
  // headers are then in front already.
  MoveXXHeadersFirst(data.get());
  return true;
}

namespace {

// The slot of data that keeps the reserved header of that name; nullptr for
// any other name.
PHeadRec* ReservedSlot(THarData& data, std::string_view name) {
  // These five names must stay in step with kReservedHeaderNames. Another name beginning with "XX"
  // gets nullptr here and goes into the ordinary list.
  if (name == kCreationDateName) return &data.CreationDateHead;
  if (name == kCreatingProgName) return &data.CreatingProgHead;
  if (name == kHistoryName) return &data.HistoryHead;
  if (name == kCompilerName) return &data.CompilerHead;
  if (name == kXXFFName) return &data.XXFFHead;
  return nullptr;
}

// Moves a header read by ReadMoreIntoHarFile to its place in data: the
// reserved slots (a later header of the same name replaces the earlier) or
// the end of the list.
bool StoreHeader(THarData& data, PHeadRec& head, std::string& msg) {
  // Reserved headers are dealt with before the limit is tested, so they are accepted even when the
  // list is full. Moving into an occupied slot releases the header that was there.
  if (PHeadRec* slot = ReservedSlot(data, head->Name); slot != nullptr) {
    *slot = std::move(head);
    return true;
  }
  // On refusal `head` has not been moved, so the header stays with the caller.
  if (data.NHeaders >= kMaxHeaders) {
    msg = "Too many headers: max is " + std::to_string(kMaxHeaders);
    return false;
  }
  // The list is counted from 1: the first header goes to Headers[1], and NHeaders is the index of
  // the last one.
  ++data.NHeaders;
  data.Headers[data.NHeaders] = std::move(head);
  return true;
}

// Tells the caller's reporter everything and notes the bad headers passed
// over.
class NotingReporter : public HarReadReporter {
 public:
  // Holds a reference, so the outer reporter must outlive this object.
  explicit NotingReporter(HarReadReporter& outer) : outer_(outer) {}
  void FileOpened(bool lahey_layout) override {
    opened_ = true;
    lahey_layout_ = lahey_layout;
    outer_.FileOpened(lahey_layout);
  }
  void HeaderSkipped(const THeadRecz& head, const std::string& reason) override {
    outer_.HeaderSkipped(head, reason);
  }
  void BadHeaderSkipped(std::string_view name, const std::string& reason) override {
    // Only bad headers raise this flag. An array passed over for lack of memory goes through
    // HeaderSkipped and leaves it unset.
    had_bad_headers_ = true;
    outer_.BadHeaderSkipped(name, reason);
  }
  bool opened() const { return opened_; }
  bool lahey_layout() const { return lahey_layout_; }
  bool had_bad_headers() const { return had_bad_headers_; }

 private:
  HarReadReporter& outer_;
  bool opened_ = false;
  bool lahey_layout_ = false;
  bool had_bad_headers_ = false;
};

}  // namespace

bool ReadMoreIntoHarFile(const std::string& file_name, THarData* data, bool sort_headers,
                         bool ignore_bad_headers, bool& had_bad_headers, std::string& msg) {
  ConsoleReadReporter console(file_name);
  return ReadMoreIntoHarFile(file_name, data, sort_headers, ignore_bad_headers, had_bad_headers,
                             console, msg);
}

// Adds the file's headers to those already in `data`. When the read fails part-way, the headers
// stored up to then remain in `data`; ReadHarFile then discards the whole record, while a direct
// caller keeps them.
bool ReadMoreIntoHarFile(const std::string& file_name, THarData* data, bool sort_headers,
                         bool ignore_bad_headers, bool& had_bad_headers, HarReadReporter& reporter,
                         std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "ReadMoreIntoHarFile";
  had_bad_headers = false;
  if (data == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  const int64_t size_kb = FileSizeKB(file_name);
  // A negative size is the sign that the file could not be found; an empty file gives 0 and goes
  // on to be opened.
  if (size_kb < 0) return FailWith(msg, "File " + file_name + " does not exist. ", kTag);
  const int64_t available_kb = AvailableMemoryKB();
  // An early estimate that takes the file's size as the memory needed. The finer test for each
  // real array is made during the read.
  if (size_kb > available_kb) {
    return FailWith(msg,
                    "Insufficient Memory to read HAR file " + file_name + std::string(kCrLf) +
                        "  required:" + std::to_string(size_kb / 1024) +
                        "MB  available:" + std::to_string(available_kb / 1024) + "MB",
                    kTag);
  }
  NotingReporter noting(reporter);
  const bool read = ReadHarHeaders(
      file_name, ignore_bad_headers, noting,
      [data](PHeadRec& head, std::string& store_msg) {
        return StoreHeader(*data, head, store_msg);
      },
      msg);
  // Copied before the result is tested, so the caller learns of skipped headers even when the read
  // fails later.
  had_bad_headers = noting.had_bad_headers();
  // If the file never opened, its layout is unknown and the value already in `data` is kept.
  if (noting.opened()) data->LaheyLayout = noting.lahey_layout();
  if (!read) return Fail(msg, kTag);
  // Runs after the headers are stored, so that history, date and program headers from the file are
  // found in their slots and only absent ones are created.
  if (!CompleteHarFile(data, sort_headers, msg)) return Fail(msg, kTag);
  return true;
}

// Reads the first usable header of the given name. Not finding one is no error: the result is true
// with `head` still nil, so callers must test both.
bool ReadHeaderFromHarFile(const std::string& file_name, std::string_view header_name,
                           bool ignore_bad_headers, PHeadRec& head, std::string& msg) {
  msg.clear();
  const std::string tag = "ReadHeaderFromHarFile:" + DisplayText(header_name);
  if (head) return FailWith(msg, kMsgExpectedNil, tag);
  RecFile f;
  bool fujitsu = false;
  if (!OpenHarFile(f, file_name, fujitsu, msg)) return Fail(msg, tag);
  // Both the wanted name and each name in the file are put in normal form before they are
  // compared, so spellings with the same normal form match.
  const std::string target = NormalizeHeaderName(header_name);
  har_reader_detail::BeginReadTally(f);
  for (;;) {
    std::string name;
    bool found = false;
    if (!GetHead(f, fujitsu, name, found, msg)) return Fail(msg, tag);
    if (!found) {
      f.Close();
      return true;
    }
    // The description and data of a header that does not match are left unread; the next GetHead
    // searches past them.
    if (NormalizeHeaderName(name) != target) continue;
    if (!head && !NewHead(head, msg)) return Fail(msg, tag);
    bool details = false;
    const bool ok = GetHeaderDetails(f, name, fujitsu, head.get(), details, msg);
    if (ok && details) {
      // An error in the data ends the search even when bad headers are ignored; only a failing
      // description leads on to a later header of the same name.
      if (!ReadHeaderData(f, head.get(), fujitsu, msg)) return Fail(msg, tag);
      f.Close();
      return true;
    }
    // A bad header: skipped when asked, as whole-file reading skips it; a
    // later header of the same name may still be read.
    if (!ignore_bad_headers) return Fail(msg, tag);
    head.reset();
    har_reader_detail::DropHeaderMemory(f);
  }
}

// ---------------------------------------------------------------------------
// Finding and describing headers.

bool GetHeaderRecord(RecFile& f, THeadRecz* head, bool ignore_bad_headers, bool fujitsu,
                     bool& found, bool& bad_seen, std::string& msg) {
  // Set only when a bad header is passed over, which needs `ignore_bad_headers`; otherwise a bad
  // header makes the call fail and this stays false.
  bad_seen = false;
  return NextHeaderRecord(
      f, head, ignore_bad_headers, fujitsu, found,
      [&bad_seen](std::string_view, const std::string&) { bad_seen = true; }, msg);
}

namespace {

// Steps of GetHeaderDetails after the description was read; a failure is
// wrapped by the caller.
bool DescribeHeader(RecFile& f, bool fujitsu, THeadRecz& h,
                    const std::array<int32_t, 15>& ints, std::string& msg) {
  // Turns the description into the fields the data readers use and reads the labelling if there is
  // one, leaving the file at the header's data. A version-3 header is recast here as the version-1
  // type that can hold it.
  std::string v1_type;
  const HeaderKind kind = KindOf(h);
  const HeaderKindTraits& traits = Traits(kind);
  if (kind == HeaderKind::kV3Description) {
    h.IsV3 = true;
    const std::string& code = h.V3Details.V3Type;
    if (!IsV3Type(code)) {
      msg = "Unrecognized V3 Data Type " + code;
      return false;
    }
    // The original code is kept because HeadType is overwritten with the version-1 type further
    // down.
    h.OrgHeadType = code;
    if (!CouldBeV1Header(h.V3Details, h.V3Info, v1_type, msg)) {
      msg = "Cannnot yet process this V3 Data Type \"" + code + "\" at header " + h.Name +
            std::string(kCrLf) + msg + std::string(kCrLf) +
            "You may need a later program version to read this file";
      return false;
    }
  } else {
    switch (traits.layout) {
      case DataLayout::kStringList:
        h.NDim = 1;
        // ints[0] is the count of sizes that GetDesc has already checked, so the sizes themselves
        // start at ints[1].
        h.NStrings = ints[1];
        h.LenString = ints[2];
        break;
      case DataLayout::kRealArray:
        h.IsRealHead = true;
        // Dimension k goes to slot 8 - k. A 2 by 3 array is described by 7, 2, 3, 1, 1, 1, 1, 1,
        // which gives Dims[7] = 2, Dims[6] = 3 and 1 in slots 1 to 5.
        for (int s = 1; s <= 7; ++s) h.Dims[s] = ints[static_cast<size_t>(8 - s)];
        if (!FindNDim(h.Dims, h.NDim, msg)) return false;
        break;
      case DataLayout::kIntMatrix:
      case DataLayout::kRealMatrix:
        h.NRows = ints[1];
        h.NCols = ints[2];
        break;
      case DataLayout::kVersion3:
      case DataLayout::kNone:
        msg = "Unrecognized Data Type " + DisplayText(h.HeadType);
        return false;
    }
  }
  if (!h.IsV3) h.OrgHeadType = h.HeadType;

  // Version-3 sizes by slot: dimension k in slot 8 - k. The information
  // block refused sizes beyond 32 bits, so the low 32 bits are the size.
  const auto v3_sizes_to_slots = [&h] {
    for (int s = 1; s <= 7; ++s) {
      h.Dims[s] = static_cast<int32_t>(h.V3Details.V3Dims64[8 - s]);
    }
  };
  // The labelling records stand between the description and the data, so they must be consumed now
  // or the data reader would start on them.
  if (traits.layout == DataLayout::kRealArray && traits.labelled) {
    if (!GetREData(f, fujitsu, &h, msg)) return false;
  } else if (h.IsV3 && HasSetsType(h.V3Details.V3Type)) {
    // GetREData is given the whole header, so its sizes are put in place first.
    v3_sizes_to_slots();
    if (!GetREData(f, fujitsu, &h, msg)) return false;
  }
  if (h.IsV3) {
    // Changed only after the labelling is read; from here on KindOf sees the version-1 type, as
    // the test below relies on.
    h.HeadType = v1_type;
    // Version-3 types without sets did not pass through the earlier call and get their sizes here.
    v3_sizes_to_slots();
    if (KindOf(h) == HeaderKind::kIntMatrix) {
      // Rows are dimension 1 and columns dimension 2, hence slots 7 and 6.
      h.NRows = h.Dims[7];
      h.NCols = h.Dims[6];
    } else if (!HasSetsType(h.V3Details.V3Type)) {
      // An unlabelled array takes its dimension count from its sizes, so
      // that the RE form made from it describes every dimension.
      if (!FindNDim(h.Dims, h.NDim, msg)) return false;
    }
  }
  return CompleteHeaderRecord(&h, msg);
}

}  // namespace

// Callers must tell two failures apart. An unreadable description returns true with `found` false
// and the reason in `msg`; a failure after that returns false with `found` already true. Whatever
// `head` held before is wiped first.
bool GetHeaderDetails(RecFile& f, std::string_view name, bool fujitsu, THeadRecz* head,
                      bool& found, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "GetHeaderDetails";
  found = false;
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  *head = THeadRecz{};
  THeadRecz& h = *head;
  h.Name = std::string(name);
  // Taken before GetDesc moves the file on, so it marks where the description is read from, after
  // the name.
  h.FileOffset = f.Position();
  h.Dims = OnesDims7();
  std::array<int32_t, 15> ints{};
  int32_t n_ints = 0;
  if (!GetDesc(f, fujitsu, h.HeadType, h.StorageMethod, h.LongName, ints, n_ints, h.V3Info,
               h.V3Details, msg)) {
    // The header is bad; the caller decides whether that ends the read.
    (void)Fail(msg, kTag);
    return true;
  }
  found = true;
  if (!DescribeHeader(f, fujitsu, h, ints, msg)) {
    msg = "At header " + DisplayText(h.Name) + std::string(kCrLf) + msg;
    return Fail(msg, kTag);
  }
  return true;
}

bool GetDesc(RecFile& f, bool fujitsu, std::string& type, std::string& storage,
             std::string& long_name, std::array<int32_t, 15>& ints, int32_t& n_ints,
             TV3Info& v3_info, TV3Details& v3_details, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "GetDesc";
  n_ints = 0;
  RecParts parts;
  // Splits the record into the 76 fixed bytes of text and the 4-byte integers after them;
  // `parts.count` is the number of integers found.
  if (!GetRecBuf(f, fmt::kDescFixedSize, fmt::kInt32Size, fujitsu, parts, msg)) {
    return Fail(msg, kTag);
  }
  const std::string_view fixed(reinterpret_cast<const char*>(parts.fixed.data()),
                               parts.fixed.size());
  type = std::string(fixed.substr(0, fmt::kDescTypeWidth));
  // The fixed bytes are laid out as type in 0 to 1, storage in 2 to 5 and long name in 6 to 75.
  // Type and storage keep their blanks, since they are compared with codes of full width.
  storage = std::string(fixed.substr(fmt::kDescTypeWidth, fmt::kDescStorageWidth));
  long_name = har_reader_detail::TrimTrailingBlanks(
      fixed.substr(fmt::kDescTypeWidth + fmt::kDescStorageWidth, fmt::kLongNameWidth));
  const HeaderKind kind = KindOfCode(type);
  if (kind == HeaderKind::kIllegal) return FailWith(msg, "Illegal data type " + type, kTag);
  v3_info = TV3Info{};
  if (kind == HeaderKind::kV3Description) {
    // The bound is also the size of `ints`, so the copying loop below relies on it.
    if (parts.count > fmt::kMaxDescInts) {
      return FailWith(msg,
                      "Description Record has " + std::to_string(parts.count) +
                          " integers, max is " + std::to_string(fmt::kMaxDescInts),
                      kTag);
    }
  } else {
    int32_t expected = 0;
    if (!GetIntsExpected(type, storage, expected, msg)) return Fail(msg, kTag);
    if (parts.count != expected) return FailWith(msg, "Description Record wrong length", kTag);
    // The first integer counts the sizes that follow it (2 for a matrix or a
    // list, 7 for an array): redundancy a damaged description breaks.
    const int32_t first = har_reader_detail::Int32At(parts.elements, 0);
    // For "RE" 8 integers are expected and the first must be 7; for "2I" 3 are expected and the
    // first must be 2.
    const int32_t due = expected - 1;
    if (first != due) {
      return FailWith(msg,
                      "Description Record counts " + std::to_string(first) + " sizes, not " +
                          std::to_string(due),
                      kTag);
    }
  }
  // Copied out before the next record read reuses the record buffer.
  n_ints = parts.count;
  for (int32_t i = 0; i < n_ints; ++i) {
    ints[static_cast<size_t>(i)] = har_reader_detail::Int32At(parts.elements, static_cast<size_t>(i));
  }
  // The information block is in the records right after the description, so it is read here before
  // anything else moves the file on.
  if (kind == HeaderKind::kV3Description && !ReadHAV3Info(f, fujitsu, v3_info, v3_details, msg)) {
    return Fail(msg, kTag);
  }
  return true;
}

bool GetIntsExpected(std::string_view type, std::string_view storage, int32_t& n_ints,
                     std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "GetIntsExpected";
  n_ints = 0;
  const HeaderKindTraits& traits = Traits(KindOfCode(type));
  // A type without a fixed number of description integers cannot be read as a version-1 header.
  if (traits.desc_ints == 0) {
    const std::string crlf(kCrLf);
    return FailWith(msg,
                    "Unrecognized Data Type " + DisplayText(type) + crlf +
                        "You may be able to read this data using a more recent version of "
                        "this program." +
                        crlf +
                        "The Browsel option \"Ignore Bad Headers\" lets you see remaining "
                        "good headers." +
                        crlf,
                    kTag);
  }
  n_ints = traits.desc_ints;
  if (storage == fmt::kStorageFull) return true;
  // Sparse storage is accepted only for the types whose traits allow it; the others must be
  // "FULL".
  if (traits.sparse_storage && storage == fmt::kStorageSparse) return true;
  return FailWith(msg, "Unrecognized Storage Method: " + DisplayText(storage), kTag);
}

}  // namespace olsfit
