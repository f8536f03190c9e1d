// `har show`: one header's contents with their labels.
#include <algorithm>
#include <vector>

#include "har/har_reader.h"
#include "support/display_text.h"
#include "tools/har/commands.h"
#include "tools/har/har_view.h"
#include "tools/har/text_format.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

// ---------------------------------------------------------------------------
// Text.

void PrintCaption(const THeadRecz& head, std::ostream& out) {
  // Two spaces part the caption's fields, and an empty line parts it from the values that follow.
  out << DisplayText(HeaderName(head)) << "  " << DisplayText(StoredType(head)) << "  "
      << DisplayText(head.StorageMethod) << "  " << DimensionsText(head) << "  "
      << DisplayText(head.LongName, kMaxLongName) << "\n\n";
}

// The table of dimensions 1 (rows) and 2 (columns) at the given offset of the
// higher dimensions; a single dimension gives a list of label and value.
void PrintTable(const std::vector<DimView>& dims, std::span<const float> values, int64_t base,
                std::ostream& out) {
  // With a single dimension the values are read one after another from base, without using the
  // stride, so this branch relies on dimension 1 being stored contiguously.
  if (dims.size() == 1) {
    TextTable table({false, true});
    for (int32_t i = 1; i <= dims[0].size; ++i) {
      table.AddRow({dims[0].Label(i), ShortestFloat(values[static_cast<size_t>(base + i - 1)])});
    }
    table.Print(out);
    return;
  }
  const DimView& rows = dims[0];
  const DimView& cols = dims[1];
  // One flag per printed column: column 0 holds the row labels and is left-aligned, the value
  // columns are right-aligned. Hence the size of cols.size + 1.
  std::vector<bool> right(static_cast<size_t>(cols.size) + 1, true);
  right[0] = false;
  TextTable table(std::move(right));
  // The empty corner cell keeps the column labels above their values, since each data row starts
  // with its own label.
  std::vector<std::string> cells{""};
  for (int32_t j = 1; j <= cols.size; ++j) cells.push_back(cols.Label(j));
  table.AddRow(std::move(cells));
  for (int32_t i = 1; i <= rows.size; ++i) {
    // cells was moved from by the last AddRow; assigning a new list gives it a known content again
    // before values are appended.
    cells = {rows.Label(i)};
    for (int32_t j = 1; j <= cols.size; ++j) {
      // Labels count from 1, offsets from 0. In a 3 by 4 table with strides 1 and 3 and base 0,
      // row 2, column 3 is at 0 + 1 * 1 + 2 * 3 = 7.
      const int64_t at = base + (i - 1) * rows.stride + (j - 1) * cols.stride;
      cells.push_back(ShortestFloat(values[static_cast<size_t>(at)]));
    }
    table.AddRow(std::move(cells));
  }
  table.Print(out);
}

void PrintRealText(const std::vector<DimView>& dims, std::span<const float> values,
                   std::ostream& out) {
  // This test must come first, because the scalar case below reads values[0].
  if (values.empty()) {
    out << "(no values)\n";
    return;
  }
  // A header without dimensions is a single number and is printed without a label.
  if (dims.empty()) {
    out << ShortestFloat(values[0]) << '\n';
    return;
  }
  if (dims.size() <= 2) {
    PrintTable(dims, values, 0, out);
    return;
  }
  // One table per combination of the indexes of dimensions 3.., the lowest
  // of them varying fastest, as the file holds them.
  int64_t blocks = 1;
  for (size_t k = 2; k < dims.size(); ++k) blocks *= dims[k].size;
  for (int64_t b = 0; b < blocks; ++b) {
    // The block number b is taken apart digit by digit, the size of each higher dimension being
    // the base of its digit. For a 4 by 3 by 2 by 3 array with strides 1, 4, 12 and 24, block 3
    // gives index 3 % 2 + 1 = 2 in dimension 3, leaves rest 1, and gives index 2 in dimension 4;
    // base is then 12 + 24 = 36.
    int64_t rest = b;
    int64_t base = 0;
    std::string heading;
    for (size_t k = 2; k < dims.size(); ++k) {
      const auto index = static_cast<int32_t>(rest % dims[k].size) + 1;
      rest /= dims[k].size;
      base += (index - 1) * dims[k].stride;
      if (!heading.empty()) heading += ", ";
      // k counts from 0, so a dimension without a set name is shown by its position plus one: the
      // first one here is "dimension 3".
      heading += (dims[k].set.empty() ? "dimension " + std::to_string(k + 1) : dims[k].set) +
                 " = " + dims[k].Label(index);
    }
    if (b > 0) out << '\n';
    out << heading << '\n';
    PrintTable(dims, values, base, out);
  }
}

void PrintText(const THeadRecz& head, std::ostream& out) {
  PrintCaption(head, out);
  if (IsStringHeader(head)) {
    // StringRec is indexed from 1, unlike IntData, whose At takes indexes from 0.
    for (int32_t i = 1; i <= head.NStrings; ++i)
      out << DisplayText((*head.StringRec)[static_cast<size_t>(i)], kMaxShortString) << '\n';
    return;
  }
  if (IsIntHeader(head)) {
    // The count is held at 0 or above before the cast, as a negative one would turn into a huge
    // size_t.
    std::vector<bool> right(static_cast<size_t>(std::max(head.NCols, 0)) + 1, true);
    TextTable table(std::move(right));
    std::vector<std::string> cells{""};
    for (int32_t j = 1; j <= head.NCols; ++j) cells.push_back(std::to_string(j));
    table.AddRow(std::move(cells));
    for (int32_t i = 1; i <= head.NRows; ++i) {
      cells = {std::to_string(i)};
      for (int32_t j = 1; j <= head.NCols; ++j) {
        cells.push_back(std::to_string(head.IntData->At(i - 1, j - 1)));
      }
      table.AddRow(std::move(cells));
    }
    table.Print(out);
    return;
  }
  // Whatever is neither a string nor an integer header is handled as real; PrintJson and PrintCsv
  // make the same choice in the same order.
  PrintRealText(RealDims(head), RealValues(head), out);
}

// ---------------------------------------------------------------------------
// JSON.

// Nested arrays, dimension 1 outermost: values[i1][i2]...; the innermost
// arrays on one line each, the levels above one element per line.
void PrintJsonNested(const std::vector<DimView>& dims, std::span<const float> values, size_t d,
                     int64_t base, const std::string& indent, std::ostream& out) {
  // d is the dimension being written and base the summed offset of the indexes chosen for the
  // dimensions before it. For a 2 by 3 array with strides 1 and 2, the first row starts at base 0
  // and takes offsets 0, 2, 4, the second starts at 1 and takes 1, 3, 5. d must be below
  // dims.size(), so the caller deals with a header without dimensions.
  const DimView& dim = dims[d];
  if (d + 1 == dims.size()) {
    out << '[';
    for (int32_t i = 0; i < dim.size; ++i) {
      out << (i > 0 ? ", " : "") << JsonFloat(values[static_cast<size_t>(base + i * dim.stride)]);
    }
    out << ']';
    return;
  }
  const std::string inner = indent + "  ";
  out << '[';
  for (int32_t i = 0; i < dim.size; ++i) {
    // The separator goes before an element, not after it, so that no comma follows the last one,
    // which JSON forbids.
    out << (i > 0 ? ",\n" : "\n") << inner;
    PrintJsonNested(dims, values, d + 1, base + i * dim.stride, inner, out);
  }
  // An empty dimension closes on the same line and gives "[]".
  out << (dim.size > 0 ? "\n" + indent + "]" : "]");
}

void PrintJson(const THeadRecz& head, std::ostream& out) {
  // These four members are common to all header types. Each later member writes its own leading
  // comma, so the branches below can add different members and the closing brace still follows a
  // complete one.
  out << "{\n  \"name\": " << JsonString(HeaderName(head))
      << ",\n  \"long_name\": " << JsonString(head.LongName)
      << ",\n  \"type\": " << JsonString(StoredType(head))
      << ",\n  \"storage\": " << JsonString(head.StorageMethod);
  if (IsStringHeader(head)) {
    out << ",\n  \"length\": " << head.LenString << ",\n  \"strings\": [";
    for (int32_t i = 1; i <= head.NStrings; ++i) {
      out << (i > 1 ? ",\n    " : "\n    ")
          << JsonString((*head.StringRec)[static_cast<size_t>(i)]);
    }
    out << (head.NStrings > 0 ? "\n  ]" : "]");
  } else if (IsIntHeader(head)) {
    out << ",\n  \"rows\": " << head.NRows << ",\n  \"columns\": " << head.NCols
        << ",\n  \"values\": [";
    // Written row by row, so that values[i][j] has the row outermost, as the nested arrays of real
    // headers have dimension 1 outermost.
    for (int32_t i = 1; i <= head.NRows; ++i) {
      out << (i > 1 ? ",\n    [" : "\n    [");
      for (int32_t j = 1; j <= head.NCols; ++j) {
        out << (j > 1 ? ", " : "") << head.IntData->At(i - 1, j - 1);
      }
      out << ']';
    }
    out << (head.NRows > 0 ? "\n  ]" : "]");
  } else {
    const auto dims = RealDims(head);
    const auto values = RealValues(head);
    out << ",\n  \"coefficient\": " << JsonString(head.REDetails.CoefName)
        << ",\n  \"dimensions\": [";
    for (size_t k = 0; k < dims.size(); ++k) {
      const DimView& dim = dims[k];
      // An unknown set name becomes a JSON null without quotes, which a reader can tell from a set
      // that is called "null".
      out << (k > 0 ? ",\n    " : "\n    ")
          << "{\"set\": " << (dim.set.empty() ? "null" : JsonString(dim.set))
          << ", \"size\": " << dim.size << ", \"elements\": ";
      // Element names are listed only when the dimension has them; otherwise null says so and size
      // still gives the extent.
      if (dim.HasElementNames()) {
        out << '[';
        for (int32_t i = 1; i <= dim.size; ++i)
          out << (i > 1 ? ", " : "") << JsonString(dim.Label(i));
        out << ']';
      } else {
        out << "null";
      }
      out << '}';
    }
    out << (dims.empty() ? "]" : "\n  ]") << ",\n  \"values\": ";
    // Without dimensions the value is a bare number, or null when there is none; PrintJsonNested
    // cannot be called here, as it reads dims[0] at once.
    if (dims.empty()) {
      out << (values.empty() ? "null" : JsonFloat(values[0]));
    } else {
      PrintJsonNested(dims, values, 0, 0, "  ", out);
    }
  }
  out << "\n}\n";
}

// ---------------------------------------------------------------------------
// CSV, long format.

void PrintCsv(const THeadRecz& head, std::ostream& out) {
  if (IsStringHeader(head)) {
    out << "index,value\n";
    for (int32_t i = 1; i <= head.NStrings; ++i) {
      // The text is passed on without DisplayText, quoted only as CSV needs, so that the consumer
      // gets the stored string.
      out << i << ',' << CsvField((*head.StringRec)[static_cast<size_t>(i)]) << '\n';
    }
    return;
  }
  if (IsIntHeader(head)) {
    out << "row,column,value\n";
    // The column loop is outside, so the row index varies fastest, as in the rows written for a
    // real array with dimension 1 of stride 1.
    for (int32_t j = 1; j <= head.NCols; ++j) {
      for (int32_t i = 1; i <= head.NRows; ++i) {
        out << i << ',' << j << ',' << head.IntData->At(i - 1, j - 1) << '\n';
      }
    }
    return;
  }
  const auto dims = RealDims(head);
  const auto values = RealValues(head);
  // A column is named by its set when that name is known and unique among
  // the dimensions (a covariance matrix has the same set twice).
  std::string line;
  for (size_t k = 0; k < dims.size(); ++k) {
    // The count includes dimension k itself, so 1 means that no other dimension has this set.
    const auto same = std::count_if(dims.begin(), dims.end(),
                                    [&](const DimView& d) { return d.set == dims[k].set; });
    // A set called "value" would give the same column name as the last column, so it too falls
    // back to "dim" and its position. A matrix with one set on both sides gets dim1 and dim2.
    const bool usable = !dims[k].set.empty() && same == 1 && dims[k].set != "value";
    line += CsvField(usable ? dims[k].set : "dim" + std::to_string(k + 1)) + ',';
  }
  out << line << "value\n";
  for (size_t at = 0; at < values.size(); ++at) {
    line.clear();
    for (const DimView& dim : dims) {
      // This undoes the offset calculation: dividing by the stride drops the faster dimensions,
      // the remainder drops the slower ones. With sizes 3 and 4 and strides 1 and 3, offset 7
      // gives 7 % 3 + 1 = 2 and (7 / 3) % 4 + 1 = 3. Without dimensions the row is the value
      // alone.
      const auto index =
          static_cast<int32_t>((static_cast<int64_t>(at) / dim.stride) % dim.size) + 1;
      line += CsvField(dim.Label(index)) + ',';
    }
    out << line << ShortestFloat(values[at]) << '\n';
  }
}

}  // namespace

int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err) {
  std::string msg;
  // The name is checked before the file is touched, and a bad one has its own exit status, that of
  // wrong usage.
  if (options.header.empty() || options.header.size() > 4) {
    return ReportError(err,
                       "\"" + options.header + "\" is no header name: names have 1 to 4 characters",
                       kExitUsage);
  }
  PHeadRec head;
  if (!ReadHeaderFromHarFile(options.file, options.header, false, head, msg)) {
    return ReportError(err, msg);
  }
  // A successful read can still leave head null: that is how a header absent from the file is told
  // from a file that cannot be read.
  if (head == nullptr) {
    return ReportError(err, options.file + " has no header \"" + options.header + "\"");
  }
  // The printers index the header's arrays by its own counts and strides without bounds checks, so
  // the shape has to be checked before any of them runs.
  if (!CheckHeaderShape(*head, msg)) return ReportError(err, msg);

  OutputTarget target(options.output, out);
  // The target is opened only after the header has been read and checked, so a failure up to here
  // does not touch the output.
  if (!target.Open(msg)) return ReportError(err, msg);
  switch (options.format) {
    case OutputFormat::kText:
      PrintText(*head, target.stream());
      break;
    case OutputFormat::kJson:
      PrintJson(*head, target.stream());
      break;
    case OutputFormat::kCsv:
      PrintCsv(*head, target.stream());
      break;
  }
  // Success is reported only after Commit, so an output that could not be completed ends with an
  // error status.
  if (!target.Commit(msg)) return ReportError(err, msg);
  return kExitOk;
}

}  // namespace olsfit::hartool
