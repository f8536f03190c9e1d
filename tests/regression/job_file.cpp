/*
 * Builds HAR headers as lists of unframed record payloads and joins them into the bytes of a file.
 * Each builder puts the name record first, then the description, then the data, and framing waits
 * until HarFileBytes, so one set of headers can serve either layout. JobHeaders makes a complete
 * job, which a test can alter by name with Put and Remove before asking for the bytes.
 */
#include "regression/job_file.h"

#include <algorithm>
#include <utility>

#include "testing/har_builder.h"

namespace olsfit::test {

namespace {

// Every description carries the same long name; the program never shows it.
std::string LongName(std::string_view type) {
  return std::string("Test header ") + std::string(type);
}

// The seven sizes of an array: the given ones, then 1.
std::vector<int32_t> SevenSizes(const std::vector<int32_t>& sizes) {
  std::vector<int32_t> seven = sizes;
  // {4, 2} becomes {4, 2, 1, 1, 1, 1, 1}, which leaves the element count at 8. More than seven
  // sizes would be cut off.
  seven.resize(7, 1);
  return seven;
}

Bytes ArrayDesc(std::string_view storage, const std::vector<int32_t>& sizes) {
  return HarArrayDesc("RL", storage, LongName("RL"), SevenSizes(sizes));
}

}  // namespace

HeaderRecords RealHeader(std::string_view name, const std::vector<int32_t>& sizes,
                         const std::vector<float>& values) {
  const std::vector<int32_t> seven = SevenSizes(sizes);
  std::vector<int32_t> start = {3, 7};
  start.insert(start.end(), seven.begin(), seven.end());
  std::vector<std::pair<int32_t, int32_t>> ranges;
  // Each range runs from 1 to the full size, so the single values record covers the whole array.
  for (int32_t size : seven) ranges.emplace_back(1, size);
  return {std::string(name),
          {HarName(name), ArrayDesc("FULL", sizes), HarInts(start), HarRange(2, ranges),
           HarFullSingles(1, values)}};
}

HeaderRecords SparseRealHeader(std::string_view name, const std::vector<int32_t>& sizes,
                               const std::vector<float>& values) {
  std::vector<int32_t> positions;
  std::vector<float> nonzero;
  for (size_t i = 0; i < values.size(); ++i) {
    // Negative zero compares equal to zero and is dropped too, while a NaN is kept.
    if (values[i] == 0.0f) continue;
    // Positions count from 1 in the order of values: {0, 5, 0, 7} gives positions 2 and 4.
    positions.push_back(static_cast<int32_t>(i + 1));
    nonzero.push_back(values[i]);
  }
  // The count goes into both the start record and the values record, so it is taken once, after
  // the filtering. An array of zeros gives 0 and empty lists.
  const auto nnz = static_cast<int32_t>(nonzero.size());
  PayloadBuilder start;
  start.RecHead().Int32(nnz).Int32(4).Int32(4).Fill(80, std::byte{' '});
  return {std::string(name),
          {HarName(name), ArrayDesc("SPSE", sizes), start.bytes(),
           HarSparseSingles(1, nnz, positions, nonzero)}};
}

HeaderRecords RealMatrix2R(std::string_view name, int32_t rows, int32_t cols,
                           const std::vector<float>& values) {
  return {std::string(name),
          {HarName(name), HarDesc("2R", "FULL", LongName("2R"), {2, rows, cols}),
           HarMatrixSingles(1, rows, cols, 1, rows, 1, cols, values)}};
}

HeaderRecords IntHeader(std::string_view name, int32_t rows, int32_t cols,
                        const std::vector<int32_t>& values) {
  return {std::string(name),
          {HarName(name), HarDesc("2I", "FULL", LongName("2I"), {2, rows, cols}),
           HarMatrixInts(1, rows, cols, 1, rows, 1, cols, values)}};
}

HeaderRecords StringHeader(std::string_view name, const std::vector<std::string>& strings,
                           int32_t width) {
  // The count comes from the list itself, so RVAR follows job.names and not job.nvar.
  const auto n = static_cast<int32_t>(strings.size());
  return {std::string(name),
          {HarName(name), HarDesc("1C", "FULL", LongName("1C"), {2, n, width}),
           HarStrings(1, n, strings, static_cast<size_t>(width))}};
}
std::vector<HeaderRecords> JobHeaders(const Job& job) {
  // The counts are stored as singles, exact for whole numbers up to 2^24. The array sizes come
  // from nobs and nvar, not from the vectors' lengths, so the caller keeps them in step.
  return {
      RealHeader("CTRL", {3},
                 {static_cast<float>(job.nobs), static_cast<float>(job.nvar),
                  static_cast<float>(job.constant)}),
      RealHeader("VSIZ", {job.nvar}, job.vsiz),
      RealHeader("RHS", {job.nobs, job.nvar}, job.rhs),
      StringHeader("RVAR", job.names),
      RealHeader("LHS", {job.nobs}, job.lhs),
  };
}

void Put(std::vector<HeaderRecords>& headers, HeaderRecords header) {
  for (HeaderRecords& h : headers) {
    if (h.name == header.name) {
      // Replacing in place keeps the header's position in the file; only the first match is
      // replaced.
      h = std::move(header);
      return;
    }
  }
  headers.push_back(std::move(header));
}

void Remove(std::vector<HeaderRecords>& headers, std::string_view name) {
  // Drops every header of that name and does nothing if there is none.
  std::erase_if(headers, [&](const HeaderRecords& h) { return h.name == name; });
}

Bytes HarFileBytes(const std::vector<HeaderRecords>& headers, Layout layout) {
  std::vector<Bytes> records;
  for (const HeaderRecords& h : headers) {
    // Only the payloads reach the file. The name member serves for lookup, so changing it alone
    // leaves the name record as it was.
    records.insert(records.end(), h.records.begin(), h.records.end());
  }
  return FrameFile(layout, records);
}

}  // namespace olsfit::test
