#include "regression/job_file.h"

#include <algorithm>

namespace olsfit::test {

namespace {

Bytes Name(std::string_view name) { return PayloadBuilder().Text(name, 4).bytes(); }

Bytes Desc(std::string_view type, std::string_view storage, const std::vector<int32_t>& ints) {
  PayloadBuilder p;
  p.RecHead()
      .Text(type, 2)
      .Text(storage, 4)
      .Text(std::string("Test header ") + std::string(type), 70);
  for (int32_t v : ints) p.Int32(v);
  return p.bytes();
}

// The seven sizes of an array: the given ones, then 1.
std::vector<int32_t> SevenSizes(const std::vector<int32_t>& sizes) {
  std::vector<int32_t> seven = sizes;
  seven.resize(7, 1);
  return seven;
}

Bytes ArrayDesc(std::string_view storage, const std::vector<int32_t>& sizes) {
  std::vector<int32_t> ints = {7};
  const std::vector<int32_t> seven = SevenSizes(sizes);
  ints.insert(ints.end(), seven.begin(), seven.end());
  return Desc("RL", storage, ints);
}

Bytes Ints(const std::vector<int32_t>& ints) {
  PayloadBuilder p;
  p.RecHead();
  for (int32_t v : ints) p.Int32(v);
  return p.bytes();
}

}  // namespace

HeaderRecords RealHeader(std::string_view name, const std::vector<int32_t>& sizes,
                         const std::vector<float>& values) {
  const std::vector<int32_t> seven = SevenSizes(sizes);
  std::vector<int32_t> start = {3, 7};
  start.insert(start.end(), seven.begin(), seven.end());
  std::vector<int32_t> range = {2};
  for (int32_t size : seven) {
    range.push_back(1);
    range.push_back(size);
  }
  PayloadBuilder block;
  block.RecHead().Int32(1);
  for (float v : values) block.Float(v);
  return {std::string(name),
          {Name(name), ArrayDesc("FULL", sizes), Ints(start), Ints(range), block.bytes()}};
}

HeaderRecords SparseRealHeader(std::string_view name, const std::vector<int32_t>& sizes,
                               const std::vector<float>& values) {
  std::vector<int32_t> positions;
  std::vector<float> nonzero;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i] == 0.0f) continue;
    positions.push_back(static_cast<int32_t>(i + 1));
    nonzero.push_back(values[i]);
  }
  const auto nnz = static_cast<int32_t>(nonzero.size());
  PayloadBuilder start;
  start.RecHead().Int32(nnz).Int32(4).Int32(4).Fill(80, std::byte{' '});
  PayloadBuilder data;
  data.RecHead().Int32(1).Int32(nnz).Int32(nnz);
  for (int32_t p : positions) data.Int32(p);
  for (float v : nonzero) data.Float(v);
  return {std::string(name), {Name(name), ArrayDesc("SPSE", sizes), start.bytes(), data.bytes()}};
}

HeaderRecords RealMatrix2R(std::string_view name, int32_t rows, int32_t cols,
                           const std::vector<float>& values) {
  PayloadBuilder data;
  data.RecHead().Int32(1).Int32(rows).Int32(cols).Int32(1).Int32(rows).Int32(1).Int32(cols);
  for (float v : values) data.Float(v);
  return {std::string(name), {Name(name), Desc("2R", "FULL", {2, rows, cols}), data.bytes()}};
}

HeaderRecords IntHeader(std::string_view name, int32_t rows, int32_t cols,
                        const std::vector<int32_t>& values) {
  PayloadBuilder data;
  data.RecHead().Int32(1).Int32(rows).Int32(cols).Int32(1).Int32(rows).Int32(1).Int32(cols);
  for (int32_t v : values) data.Int32(v);
  return {std::string(name), {Name(name), Desc("2I", "FULL", {2, rows, cols}), data.bytes()}};
}

HeaderRecords StringHeader(std::string_view name, const std::vector<std::string>& strings,
                           int32_t width) {
  const auto n = static_cast<int32_t>(strings.size());
  PayloadBuilder data;
  data.RecHead().Int32(1).Int32(n).Int32(n);
  for (const std::string& s : strings) data.Text(s, static_cast<size_t>(width));
  return {std::string(name), {Name(name), Desc("1C", "FULL", {2, n, width}), data.bytes()}};
}

std::vector<HeaderRecords> JobHeaders(const Job& job) {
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
      h = std::move(header);
      return;
    }
  }
  headers.push_back(std::move(header));
}

void Remove(std::vector<HeaderRecords>& headers, std::string_view name) {
  std::erase_if(headers, [&](const HeaderRecords& h) { return h.name == name; });
}

Bytes HarFileBytes(const std::vector<HeaderRecords>& headers, Layout layout) {
  std::vector<Bytes> records;
  for (const HeaderRecords& h : headers) {
    records.insert(records.end(), h.records.begin(), h.records.end());
  }
  return FrameFile(layout, records);
}

}  // namespace olsfit::test
