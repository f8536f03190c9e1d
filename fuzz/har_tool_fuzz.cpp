// Fuzz target: the har tool's views of a damaged HAR file, in-process
// through RunHarTool: list (text and JSON), check, show of a header in each
// output form, and diff of the file against itself and against a small
// intact file. Any exit status is fine; a crash, a hang, a sanitizer report,
// memory beyond the budget or an error line without a reason is a finding.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_input_file.h"
#include "tools/har/cli.h"

namespace {

using olsfit::fuzz::RequireReason;
using olsfit::fuzz::Scratch;

// A small intact file to compare with: one real header (Fujitsu layout).
const std::string& IntactFile() {
  static const std::string path = [] {
    const std::string file = Scratch().File("intact.har");
    // Name record "VALS"; a description of RL FULL 2; the start, range and
    // value records.
    const unsigned char bytes[] = {
        4,   0,   0,   0,   'V', 'A', 'L', 'S', 4,   0,   0,   0,   112, 0,   0,   0,   ' ',
        ' ', ' ', ' ', 'R', 'L', 'F', 'U', 'L', 'L'};
    std::string content(reinterpret_cast<const char*>(bytes), sizeof bytes);
    content.append(70, ' ');
    const auto int32 = [&content](int32_t v) {
      for (int k = 0; k < 4; ++k) content += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    for (const int32_t v : {7, 2, 1, 1, 1, 1, 1, 1}) int32(v);
    int32(112);
    const auto record = [&](const std::vector<int32_t>& ints) {
      int32(static_cast<int32_t>(4 + 4 * ints.size()));
      content += "    ";
      for (const int32_t v : ints) int32(v);
      int32(static_cast<int32_t>(4 + 4 * ints.size()));
    };
    record({3, 7, 2, 1, 1, 1, 1, 1, 1});
    record({2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    record({1, 0x3f800000, 0x40000000});
    (void)olsfit::fuzz::WriteFile(file, reinterpret_cast<const uint8_t*>(content.data()),
                                  content.size());
    return file;
  }();
  return path;
}

// The header to show: the name the first record would hold in either layout,
// which the fuzzer learns to keep, else RHS.
std::string HeaderToShow(const uint8_t* data, size_t size, size_t offset) {
  if (size < offset + 4) return "RHS";
  std::string name(reinterpret_cast<const char*>(data) + offset, 4);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "RHS" : name;
}

void Run(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int status = olsfit::hartool::RunHarTool(args, out, err);
  if (status == 0) return;
  // Every error line is "har: " and the message.
  std::istringstream lines(err.str());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("har: ", 0) == 0) RequireReason(line.substr(5), "har " + args.front());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Scratch().File("input.har");
  if (!olsfit::fuzz::WriteFile(path, data, size)) return 0;
  Run({"list", path});
  Run({"list", "--json", path});
  Run({"check", path});
  const std::string name = HeaderToShow(data, size, size > 0 && data[0] == 0xFD ? 2 : 4);
  Run({"show", path, name});
  Run({"show", "--json", path, name});
  Run({"show", "--csv", path, name});
  Run({"diff", path, path});
  Run({"diff", "--rel", "0.001", path, IntactFile()});
  return 0;
}
