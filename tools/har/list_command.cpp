// `har list`: the headers of a file in file order.
#include <vector>

#include "har/har_data.h"
#include "har/har_reader.h"
#include "support/display_text.h"
#include "tools/har/commands.h"
#include "tools/har/har_view.h"
#include "tools/har/text_format.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

// One line of the listing, held as text copied out of the header, so that a row stays valid once
// the header itself is gone.
struct ListRow {
  std::string name;
  std::string type;
  std::string storage;
  std::string dimensions;
  std::string long_name;
};

// Needs only the header's description, never its data: DimensionsText works from the sizes, so
// this also serves a header whose values were not read.
ListRow Describe(const THeadRecz& head) {
  return {HeaderName(head), StoredType(head), head.StorageMethod, DimensionsText(head),
          head.LongName};
}

void PrintText(const std::vector<ListRow>& rows, std::ostream& out) {
  TextTable table({true, false, false, false, false, false});
  table.AddRow({"#", "Name", "Type", "Storage", "Dimensions", "Long name"});
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // The text goes to a terminal: bytes from the file are shown escaped.
    table.AddRow({std::to_string(i + 1), DisplayText(r.name), DisplayText(r.type),
                  DisplayText(r.storage), r.dimensions, DisplayText(r.long_name, kMaxLongName)});
  }
  table.Print(out);
}

// Writes an array with one object per header. Text fields go through JsonString, and number is the
// position in the listing, counted from 1 as in the text table.
void PrintJson(const std::vector<ListRow>& rows, std::ostream& out) {
  out << "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // The separator comes before each object, so no comma follows the last one.
    out << (i == 0 ? "\n" : ",\n") << "  {\"number\": " << i + 1
        << ", \"name\": " << JsonString(r.name) << ", \"type\": " << JsonString(r.type)
        << ", \"storage\": " << JsonString(r.storage)
        << ", \"dimensions\": " << JsonString(r.dimensions)
        << ", \"long_name\": " << JsonString(r.long_name) << "}";
  }
  // An empty list closes on the same line and gives "[]"; otherwise the bracket gets a line of its
  // own.
  out << (rows.empty() ? "]\n" : "\n]\n");
}

}  // namespace

int RunList(const ListOptions& options, std::ostream& out, std::ostream& err) {
  std::vector<ListRow> rows;
  // A header too large to read here is still listed: its description is all
  // a list needs.
  struct ListingReporter : HarReadReporter {
    // A local struct cannot use RunList's variables directly, so it holds a pointer, which must be
    // set before the read starts. Skipped and read headers go into the same vector, which keeps
    // them in the order they are reported.
    std::vector<ListRow>* rows = nullptr;
    void HeaderSkipped(const THeadRecz& head, const std::string&) override {
      rows->push_back(Describe(head));
    }
  } reporter;
  reporter.rows = &rows;
  const auto list = [&](PHeadRec& head, std::string&) {
    rows.push_back(Describe(*head));
    return true;
  };
  std::string msg;
  if (!ReadHarHeaders(options.file, /*ignore_bad_headers=*/false, reporter, list, msg)) {
    return ReportError(err, msg);
  }

  // The output is opened only once the whole file has been read, so a read that fails returns
  // before touching it.
  OutputTarget target(options.output, out);
  if (!target.Open(msg)) return ReportError(err, msg);
  if (options.format == OutputFormat::kJson) {
    PrintJson(rows, target.stream());
  } else {
    PrintText(rows, target.stream());
  }
  if (!target.Commit(msg)) return ReportError(err, msg);
  return kExitOk;
}

}  // namespace olsfit::hartool
