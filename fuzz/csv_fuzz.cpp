// Fuzz target: the CSV importer on arbitrary text: the separator found from
// the header row, the parse, and the preparation of the regression input
// with the first column explained and the second categorical or not, then
// the headers built in memory. The first byte chooses the options. Any
// result is fine; a crash, a hang, a sanitizer report or a refusal without a
// reason is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input_file.h"
#include "har/har_data.h"
#include "tools/har/csv.h"
#include "tools/har/regression_input.h"

using olsfit::fuzz::RequireReason;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  namespace tool = olsfit::hartool;
  tool::RegressionInputOptions chosen;
  chosen.csv_path = "fuzz.csv";
  chosen.output_path = "fuzz.har";
  chosen.separator = (options & 1) != 0 ? tool::DetectSeparator(text) : ',';
  chosen.decimal_comma = (options & 2) != 0 && chosen.separator != ',';
  chosen.drop_missing = (options & 4) != 0;
  chosen.constant = (options & 8) == 0;

  tool::CsvTable table;
  std::string msg;
  if (!tool::ParseCsv(text, chosen.csv_path, table, msg, chosen.separator)) {
    RequireReason(msg, "ParseCsv");
    return 0;
  }
  if (table.header.empty()) return 0;
  chosen.y = table.header[0];
  if ((options & 16) != 0 && table.header.size() > 1) {
    chosen.categorical.push_back(table.header[1]);
  }
  if ((options & 32) != 0 && table.header.size() > 2) {
    chosen.x = {table.header[2], table.header[1]};
  }
  tool::RegressionInput input;
  if (!tool::PrepareRegressionInput(table, chosen, input, msg)) {
    RequireReason(msg, "PrepareRegressionInput");
    return 0;
  }
  olsfit::PHarData har;
  if (!tool::BuildRegressionInputHar(input, chosen, har, msg)) {
    RequireReason(msg, "BuildRegressionInputHar");
  }
  return 0;
}
