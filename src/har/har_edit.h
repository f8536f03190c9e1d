// File: har/har_edit.h
//
// Building and changing headers and whole files in memory: creating a header
// of each kind, labelling the dimensions of a real array, appending headers,
// the library's reserved headers (history, creation date, creating program
// and toolchain), completing a file before it is written, ordering the header
// list, checking header names, and releasing headers and files.
//
// Ownership moves with these operations: Create1C takes the caller's string
// list, LabelDimension hands the element-name list to the header, AddHeaderNil
// takes the header from the caller. Creating a reserved header replaces the
// one in its slot.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "har/har_data.h"

namespace olsfit {

// Reserved headers.
inline constexpr std::string_view kHistoryName = "XXHS";
inline constexpr std::string_view kHistoryLongName = "File History";
inline constexpr std::string_view kCreationDateName = "XXCD";
inline constexpr std::string_view kCreationDateLongName = "Creation Date and Time";
inline constexpr std::string_view kCreatingProgName = "XXCR";
inline constexpr std::string_view kCreatingProgLongName = "Creating Program";
inline constexpr std::string_view kCompilerName = "XXCP";
inline constexpr std::string_view kCompilerLongName =
    "compiler used to make EXE which created this file";
inline constexpr std::string_view kXXFFName = "XXFF";
// Every name a file keeps in a reserved slot of THarData rather than in its
// list of headers: they record how and when the file was made.
inline constexpr std::array<std::string_view, 5> kReservedHeaderNames = {
    kCreationDateName, kCreatingProgName, kCompilerName, kHistoryName, kXXFFName};
inline bool IsReservedHeaderName(std::string_view name) {
  for (const std::string_view reserved : kReservedHeaderNames) {
    if (name == reserved) return true;
  }
  return false;
}
// Library version stored in "XXCR".
inline constexpr std::string_view kHarLibVersion = "HARFILE 11/Jan/2016";
// Placeholders when no time text / program name was given.
inline constexpr std::string_view kUnknownTime = "unknown time";
inline constexpr std::string_view kUnknownProgram = "unknown";
// Width of the history strings and the prefix of a continuation.
inline constexpr int32_t kHistoryWidth = 60;
inline constexpr std::string_view kHistoryContinuation = "   ";

// Short upper-case word naming the toolchain that built this program ("GCC",
// "CLANG"), stored in "XXCP".
std::string_view ToolchainWord();

// Releases the header and all it owns; the variable becomes nil; nil is
// accepted. Always true in practice (tag " [FreeHead]").
bool FreeHead(PHeadRec& head, std::string& msg);
// Releases every header and the file record; the variable becomes nil.
bool FreeHarData(PHarData& data, std::string& msg);

// New "1C" header (name cut to 4, long name to 70, then completed) that takes
// over the list (slots 0..NStrings, strings in 1..NStrings); the list
// variable becomes nil. A header already in the variable is released first.
// Tag " [Create1C]".
[[nodiscard]] bool Create1C(PHeadRec& head, std::string_view name, std::string_view long_name,
                            PStrVec& list, int32_t nstrings, int32_t len_string,
                            std::string& msg);
// New "2I" header with a zero-filled NRows × NCols matrix; the variable must
// be nil. Not completed (AddHeaderNil does that). Tag " [Create2I]".
[[nodiscard]] bool Create2I(PHeadRec& head, std::string_view name, std::string_view long_name,
                            int32_t nrows, int32_t ncols, std::string& msg);
// New "RE" header, every dimension unlabelled; dims by slot, the first 7 -
// NDim of them 1; the zero-filled array is allocated when allocate is set.
// The variable must be nil. Failures end with " at header \"" + name + "\"
// [CreateUnLabelledRE]".
[[nodiscard]] bool CreateUnLabelledRE(PHeadRec& head, std::string_view name,
                                      std::string_view long_name, int32_t ndim,
                                      const TDims7& dims, bool allocate, std::string& msg);
// REDetails.CoefName := text cut to 15 characters.
void SetCoefName(THeadRecz& head, std::string_view text);
// Labels dimension d (1..7) with a set name (cut to 12) and its element names
// (slots 1..size); the header takes over the list, which may label several
// dimensions. Status 'k' with a list, 'u' without (an 'e' stays 'e').
void LabelDimension(THeadRecz& head, int32_t d, std::string_view set_name, PStrVec list);
// Completes the header and appends it to Headers; the variable becomes nil.
// A full list ("Too many headers: max is 10050") leaves the header with the
// caller. Tag " [AddHeaderNil]".
[[nodiscard]] bool AddHeaderNil(THarData* data, PHeadRec& head, std::string& msg);

// Creates "XXHS" (no lines, width 60) when HistoryHead is nil.
[[nodiscard]] bool CreateHistoryHeader(THarData* data, std::string& msg);
// Appends the line (leading and trailing blanks and control characters
// removed) in pieces of at most 60 characters, split after the last blank,
// comma or backslash; continuations start with three blanks. An empty line
// adds nothing.
[[nodiscard]] bool AddHistLine(THeadRecz* history, std::string_view line, std::string& msg);
// CreateHistoryHeader, then AddHistLine for each line in order.
[[nodiscard]] bool AddHistoryLines(THarData* data, const std::vector<std::string>& lines,
                                   std::string& msg);
// Replaces "XXCD" with the string "at " + time_text.
[[nodiscard]] bool SetCreationDateHeader(THarData* data, std::string_view time_text,
                                         std::string& msg);
// Replaces "XXCR" (program name, library version) and "XXCP" (toolchain);
// all "unknown" when the name is exactly "unknown".
[[nodiscard]] bool SetCreatingProgHeader(THarData* data, std::string_view program_name,
                                         std::string& msg);
// Makes sure "XXHS", "XXCD" and "XXCR" exist; sorts the headers when asked.
[[nodiscard]] bool CompleteHarFile(THarData* data, bool sort, std::string& msg);

// Moves the headers of Headers whose Name begins with "XX" to the front:
// those already at the front stay, the others follow them in the reverse of
// their relative order, the rest keep theirs. Nil entries are skipped (they
// move with the non-"XX" headers).
void MoveXXHeadersFirst(THarData* data);
// "XX" headers first, then the rest by Name (unsigned bytes, a prefix first).
// Nil file: exactly "Error in [sortheaders]".
[[nodiscard]] bool sortheaders(THarData* data, std::string& msg);

// Checks the names of Headers: true with an empty message when all is well,
// true with a message for the first illegal or doubled name (the writer
// treats a message as failure), false only for a nil file. Legal names are
// written back in normal form.
[[nodiscard]] bool CheckHarFile(THarData* data, std::string& msg);
// Blanks removed, normal form, then only digits, 'A'-'Z', '@', '_' and padding
// blanks; names beginning with "XX" are refused. On success the variable
// holds the normal form.
[[nodiscard]] bool ValidateHeaderName(std::string& name, std::string& msg);

}  // namespace olsfit
