// Fuzz target: the whole Olsfit run in-process on a file of arbitrary bytes,
// from the checks of the input through the fit to the output written beside
// it (in a scratch directory that is the current directory, where the text
// report goes too). Exit status 0 or 1 is fine; a crash, a hang, a sanitizer
// report, memory beyond the budget or a fatal error without a reason is a
// finding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input_file.h"
#include "regression/olsfit_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const olsfit::fuzz::ScratchDirectory& dir = olsfit::fuzz::Scratch();
  // The run works in the scratch directory (the report goes to the current
  // one); the fuzzer's own directory is restored after it, so that corpus
  // and artifact paths given relative to it still resolve.
  static const std::filesystem::path home = std::filesystem::current_path();
  if (!olsfit::fuzz::WriteFile(dir.File("in.har"), data, size)) return 0;
  const std::vector<std::string> args = {"in.har", "out.har"};
  std::ostringstream out;
  std::istringstream in;
  std::filesystem::current_path(dir.path());
  const int status = olsfit::RunOlsfit(args, out, in);
  std::filesystem::current_path(home);
  if (status != 0) {
    const std::string transcript = out.str();
    constexpr std::string_view kFatal = "\nFatal Error: ";
    const size_t at = transcript.find(kFatal);
    if (at == std::string::npos) {
      olsfit::fuzz::RequireReason("", "Olsfit (exit status " + std::to_string(status) +
                                          " without a fatal error)");
    } else {
      olsfit::fuzz::RequireReason(std::string_view(transcript).substr(at + kFatal.size()),
                                  "Olsfit");
    }
  }
  return 0;
}
