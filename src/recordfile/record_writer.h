// File: recordfile/record_writer.h
//
// Writing record files of either layout (grammar in record_format.h). The
// RecFile buffers what is written; a write error may therefore surface at a
// later write or only at CloseLaheyFile, which is the point where a written
// file is known to be complete. Message convention as in support/message.h.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "recordfile/record_file.h"

namespace olsfit {

// Creates or truncates the file for writing; in the Lahey layout writes the
// leading 0xFD byte. Fails with "Can't create file: " + name + ": " + the
// system's reason.
[[nodiscard]] bool CreateLaheyFile(RecFile& f, const std::string& name, bool fujitsu,
                                   std::string& msg);

// Writes data as one record. A length the layout cannot frame (see
// record_format.h) is refused before anything is written.
[[nodiscard]] bool WriteLaheyRec(RecFile& f, std::span<const std::byte> data, bool fujitsu,
                                 std::string& msg);

// Writes one record of RecHead, the fixed part and the elements:
// 4 + fixed.size() + elements.size() bytes.
[[nodiscard]] bool WriteRecBuf(RecFile& f, std::span<const std::byte> fixed,
                               std::span<const std::byte> elements, bool fujitsu,
                               std::string& msg);

// Flushes and closes a file being written; false with
// "cannot write to disk (probably no space) [CloseLaheyFile]" when any byte
// failed to reach the operating system or the close failed. The file is
// closed either way. On a file open for reading it closes (a failed close
// throws RuntimeFault).
[[nodiscard]] bool CloseLaheyFile(RecFile& f, std::string& msg);

}  // namespace olsfit
