// File: har/har_writer.h
//
// Writing a whole THarData as a HAR file: version-1 headers in the Fujitsu
// layout, the reserved headers first, each real array in FULL or SPSE form by
// its share of zeros (HarWriteOptions). Record layouts are those
// of har_format.h.
//
// The file is replaced as a whole or not at all: the records go to a
// temporary file beside the target, which takes the target's place only after
// the last record was written and the data synced. So a failed write leaves an
// existing file of that name exactly as it was, even when it is the file the
// data was read from.
#pragma once

#include <cstdint>
#include <string>

#include "har/har_data.h"

namespace olsfit {

// How WriteHarFile writes; a plain value the caller owns, so that two writes
// with different options never disturb one another.
struct HarWriteOptions {
  // Percentage of zero elements above which a real array is written in SPSE
  // form; 100 or more: never; 0 or less: whenever it has elements.
  int32_t sparse_threshold_percent = 60;
};

// The options the per-user settings ask for: the threshold is 60 when
// "UseSparse" is true (its default) and 100 when it is false; the setting is
// read once (LoadUseSparseSetting at start-up, or the first use).
HarWriteOptions HarWriteOptionsFromSettings();
// The threshold of HarWriteOptionsFromSettings().
int32_t SparseThreshold();

// Writes every header of data to file_name (replacing a file of that name),
// real arrays in the form options choose:
// "XXCD" (the string "at " + time_text), "XXCR" (program_name and the library
// version), "XXCP", "XXHS" when it holds lines, then the other headers whose
// names begin with "XX" and last all others, each group in list order; an
// "XXFF" header is never written.
//
// data is completed and checked first and stays changed whatever the outcome:
// missing reserved headers are created and "XXCD"/"XXCR"/"XXCP" replaced, names
// are in normal form, blank set names of labelled arrays hold their "Unk" +
// size placeholders with StKnow true, each real array's StorageMethod is the
// form chosen for it, LaheyLayout is false.
//
// False with the message of the first failure (tags up to " [WriteHarFile]");
// the file named is then as it was before the call (absent if it was absent).
// Errors the operating system reports other than while creating or writing
// the file throw RuntimeFault; the temporary file is removed then as well.
[[nodiscard]] bool WriteHarFile(const std::string& file_name, const std::string& program_name,
                                const std::string& time_text, std::string& msg, THarData* data,
                                const HarWriteOptions& options = HarWriteOptionsFromSettings());

}  // namespace olsfit
