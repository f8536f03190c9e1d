// File: har/har_reader.h
//
// Reading HAR files (either record layout, version-1 and version-3 headers)
// into the in-memory model of har/har_data.h: a whole file into a THarData,
// or one named header into a THeadRecz. Every real array is held in RE form
// in single precision; "2R" matrices become two-dimensional real arrays;
// version-3 headers are converted to version-1 form (har/rdv3.h).
//
// Files come from anywhere, so every count, length and range read from a file
// is checked before it sizes an allocation or a loop, and every allocation
// sized by a file is priced against the memory the allocators plan with,
// together with what the current read already holds. Non-finite values (and
// doubles beyond the single range) are stored as BadValueMark and counted in
// HeadMat.NBadValues.
//
// Message convention of support/message.h: msg cleared on entry; on failure
// false with the text and the tag of each failing routine, innermost first.
//
// Every read of a whole file goes through one loop, ReadHarHeaders, which
// hands each header to a sink and tells a HarReadReporter what it passed
// over. The one console line is the whole-file readers' reporter's: a real
// array too large for the memory available is skipped with "Warning: ..."
// on standard output.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "har/har_data.h"
#include "recordfile/record_file.h"

namespace olsfit {

// ---------------------------------------------------------------------------
// The read loop.

// What a read of a file tells its caller besides the headers it hands over:
// the file's layout, and what it passed over. Each event has a default that
// ignores it.
class HarReadReporter {
 public:
  virtual ~HarReadReporter() = default;
  // The file was opened; lahey_layout tells its record layout.
  virtual void FileOpened(bool lahey_layout);
  // A real array the memory check refused: head holds its description, and
  // its data records are passed over. reason is the memory message.
  virtual void HeaderSkipped(const THeadRecz& head, const std::string& reason);
  // A header whose description could not be read, passed over because bad
  // headers are ignored. reason is the reader's message.
  virtual void BadHeaderSkipped(std::string_view name, const std::string& reason);
};

// The reporter of ReadHarFile and ReadMoreIntoHarFile: a skipped header is
// announced on standard output as a warning naming the header and the file.
class ConsoleReadReporter : public HarReadReporter {
 public:
  explicit ConsoleReadReporter(std::string file_name) : file_name_(std::move(file_name)) {}
  void HeaderSkipped(const THeadRecz& head, const std::string& reason) override;

 private:
  std::string file_name_;
};

// Receives each header read with its data. It may take the header over
// (move from head): a header taken is held by the caller, so its memory is
// priced into the headers that follow; one left in head is released. False,
// with the reason in msg, ends the read with that failure.
using HarHeaderSink = std::function<bool(PHeadRec& head, std::string& msg)>;

// Reads the file header by header in file order, reserved headers where the
// file holds them, checking and pricing each as the whole-file readers do.
// False with the reader's message (untagged) when the file cannot be opened,
// a header cannot be read or the sink fails; the headers before it have been
// handed over.
[[nodiscard]] bool ReadHarHeaders(const std::string& file_name, bool ignore_bad_headers,
                                  HarReadReporter& reporter, const HarHeaderSink& sink,
                                  std::string& msg);

// ---------------------------------------------------------------------------
// Reading files.

// Reads the whole file into a new THarData stored in data, which must be nil
// ("Expected Nil Pointer"). The reserved headers go to their slots, missing
// ones are added (CompleteHarFile), "XX" headers are brought forward, and the
// list is sorted when sort_headers is set. With ignore_bad_headers a header
// whose description cannot be read is skipped and had_bad_headers set.
// On failure data is nil. Tag " [ReadHarFile]".
[[nodiscard]] bool ReadHarFile(const std::string& file_name, PHarData& data, bool sort_headers,
                               bool ignore_bad_headers, bool& had_bad_headers,
                               std::string& msg);
// The same, telling reporter (in place of the console warning) what the read
// passed over.
[[nodiscard]] bool ReadHarFile(const std::string& file_name, PHarData& data, bool sort_headers,
                               bool ignore_bad_headers, bool& had_bad_headers,
                               HarReadReporter& reporter, std::string& msg);

// Adds the headers of the file to data. A real array that the memory check
// refuses is skipped with a console warning (or told to reporter). On
// failure the headers stored before the failing one stay in data. Tag
// " [ReadMoreIntoHarFile]".
[[nodiscard]] bool ReadMoreIntoHarFile(const std::string& file_name, THarData* data,
                                       bool sort_headers, bool ignore_bad_headers,
                                       bool& had_bad_headers, std::string& msg);
[[nodiscard]] bool ReadMoreIntoHarFile(const std::string& file_name, THarData* data,
                                       bool sort_headers, bool ignore_bad_headers,
                                       bool& had_bad_headers, HarReadReporter& reporter,
                                       std::string& msg);

// Reads the first header named header_name (normal forms compared, so "ctrl"
// finds "CTRL") into head, which must be nil. True with head nil when the
// file has no such header. On failure head may hold a partly filled record,
// which the caller releases. Tag " [ReadHeaderFromHarFile:" + header_name +
// "]".
[[nodiscard]] bool ReadHeaderFromHarFile(const std::string& file_name,
                                         std::string_view header_name,
                                         bool ignore_bad_headers, PHeadRec& head,
                                         std::string& msg);

// Opens a HAR file for reading (layout detection of the record layer).
[[nodiscard]] bool OpenHarFile(RecFile& f, const std::string& file_name, bool& fujitsu,
                               std::string& msg);

// ---------------------------------------------------------------------------
// The steps of reading one header, exposed for the version-3 reader and for
// tests. f is positioned where each step expects its records.

// Finds the next header name and reads its details into head (zeroed
// first). found is false at the end of the file; bad_seen when a bad header
// was skipped (ignore_bad_headers). Without ignore_bad_headers a header whose
// description cannot be read fails with "Bad details at header \"" + name +
// "\"" + CRLF + the reason. Tag " [GetHeaderRecord]".
[[nodiscard]] bool GetHeaderRecord(RecFile& f, THeadRecz* head, bool ignore_bad_headers,
                                   bool fujitsu, bool& found, bool& bad_seen,
                                   std::string& msg);

// Reads the description (and the version-3 information and the labelling
// where present) of the header whose name was just read, and completes the
// record. A description that cannot be read gives true with found false and
// the reason in msg; a failure after it gives false with "At header " + name
// + CRLF + the reason. Tag " [GetHeaderDetails]".
[[nodiscard]] bool GetHeaderDetails(RecFile& f, std::string_view name, bool fujitsu,
                                    THeadRecz* head, bool& found, std::string& msg);

// The description record: type, storage, long name (trailing blanks
// removed), its integers (n_ints of them, at most 15), and for a version-3
// header its information block. v3_info is reset to its defaults first.
// Tag " [GetDesc]".
[[nodiscard]] bool GetDesc(RecFile& f, bool fujitsu, std::string& type, std::string& storage,
                           std::string& long_name, std::array<int32_t, 15>& ints,
                           int32_t& n_ints, TV3Info& v3_info, TV3Details& v3_details,
                           std::string& msg);

// Number of description integers of a version-1 type with its storage
// method. Tag " [GetIntsExpected]".
[[nodiscard]] bool GetIntsExpected(std::string_view type, std::string_view storage,
                                   int32_t& n_ints, std::string& msg);

// The labelling record and element-name lists of a labelled real array
// (GetOrgREData), then the set names blanked and moved to their slots
// (TransferREData). Widths come from head->V3Info; a version-3 header
// (head->IsV3) reads 64-bit element numbers and version-3 string lists.
[[nodiscard]] bool GetREData(RecFile& f, bool fujitsu, THeadRecz* head, std::string& msg);
[[nodiscard]] bool GetOrgREData(RecFile& f, bool fujitsu, THeadRecz* head, std::string& msg);
void TransferREData(THeadRecz* head);

// Reads the data records of the header described in head. Tag
// " [ReadHeaderData:" + Name + "]".
[[nodiscard]] bool ReadHeaderData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg);

// Readers of each kind.
[[nodiscard]] bool Get1CData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg);
[[nodiscard]] bool Get2IData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg);
// Reads a "2R" matrix. The real array block is laid out as the matrix is
// stored (row index fastest), so the values go straight into HeadMat, shaped
// as Turn2RtoRL shapes it; Turn2RtoRL then completes the header.
[[nodiscard]] bool Get2RData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg);
[[nodiscard]] bool GetRLData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg);
[[nodiscard]] bool GetRLSparseData(RecFile& f, THeadRecz* head, bool fujitsu,
                                   std::string& msg);

// Reads a string list of count strings of the given width into list (which
// must be nil): slots 1..count, each string at most 255 characters with
// trailing blanks and control characters removed. version3 selects the
// version-3 records. On failure list is nil. Tag " [GetHarStrings]".
[[nodiscard]] bool GetHarStrings(RecFile& f, PStrVec& list, int32_t count, int32_t width,
                                 bool version3, bool fujitsu, std::string& msg);

// Gives a header whose HeadMat holds an NRows × NCols matrix (from
// Get2RData) the sizes, NDim and type "RL" of a real array, replacing and
// counting bad values. Tag " [Turn2RtoRL]".
[[nodiscard]] bool Turn2RtoRL(THeadRecz* head, std::string& msg);

}  // namespace olsfit
