// Fuzz target: the HAR reader over a file of arbitrary bytes, read whole
// (stopping at a bad header, and skipping bad headers) and header by header.
// Any result is fine; a crash, a hang, a sanitizer report or memory beyond
// the budget is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input_file.h"
#include "har/har_data.h"
#include "har/har_reader.h"

namespace {

// The file each input is written to (the reader reads files by name),
// removed when the process ends.
struct InputFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("olsfit-har-fuzz-" + std::to_string(::getpid()) + ".har"))
                         .string();
  ~InputFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const std::string& InputPath() {
  static const InputFile file;
  // The bound on arrays the file does not fill is lowered, as for the other
  // targets (fuzz/fuzz_input_file.h), by the settings of a scratch directory.
  (void)olsfit::fuzz::Scratch();
  return file.path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(InputPath().c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

// The four bytes of the first record in either layout, as a header name to
// look for.
std::string FirstName(const uint8_t* data, size_t size, size_t offset) {
  if (size < offset + 4) return "RHS";
  return std::string(reinterpret_cast<const char*>(data) + offset, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) return 0;
  const std::string& path = InputPath();
  std::string msg;
  bool had_bad = false;
  for (const bool ignore_bad : {false, true}) {
    olsfit::PHarData file;
    (void)olsfit::ReadHarFile(path, file, ignore_bad, ignore_bad, had_bad, msg);
  }
  for (const size_t offset : {size_t{2}, size_t{4}}) {
    olsfit::PHeadRec head;
    (void)olsfit::ReadHeaderFromHarFile(path, FirstName(data, size, offset), offset == 2, head,
                                        msg);
  }
  return 0;
}
