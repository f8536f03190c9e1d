/*
 * Lays out HAR records by chaining PayloadBuilder calls, so the order of the calls is the order of
 * the bytes. Counters, totals and sizes passed by the caller are written as given, without a check
 * against the values beside them. The version-3 number functions share V3Data, which cuts the
 * values into records. HarFile gathers the payloads in order and leaves the framing to Build.
 */
#include "testing/har_builder.h"

#include <algorithm>
#include <utility>

namespace olsfit::test {

Bytes HarName(std::string_view name) { return PayloadBuilder().Text(name, 4).bytes(); }

// Head, type, storage and long name take 4 + 2 + 4 + 70 = 80 bytes whatever the texts' lengths, so
// the integers start at offset 80.
Bytes HarDesc(std::string_view type, std::string_view storage, std::string_view long_name,
              const std::vector<std::int32_t>& ints) {
  PayloadBuilder p;
  p.RecHead().Text(type, 2).Text(storage, 4).Text(long_name, 70);
  for (std::int32_t v : ints) p.Int32(v);
  return p.bytes();
}

Bytes HarArrayDesc(std::string_view type, std::string_view storage, std::string_view long_name,
                   const std::vector<std::int32_t>& dims) {
  std::vector<std::int32_t> ints{7};
  ints.insert(ints.end(), dims.begin(), dims.end());
  // The leading 7 announces seven sizes, so resize pads with 1 and drops any beyond the seventh.
  // Sizes {3, 2} give 7, 3, 2, 1, 1, 1, 1, 1.
  ints.resize(8, 1);
  return HarDesc(type, storage, long_name, ints);
}

Bytes HarStrings(std::int32_t counter, std::int32_t total,
                 const std::vector<std::string>& strings, std::size_t width) {
  PayloadBuilder p;
  // The third integer counts this record's strings only, so a list can be spread over several
  // calls that pass the same total.
  p.RecHead().Int32(counter).Int32(total).Int32(static_cast<std::int32_t>(strings.size()));
  for (const auto& s : strings) p.Text(s, width);
  return p.bytes();
}

namespace {

PayloadBuilder MatrixHead(std::int32_t counter, std::int32_t rows, std::int32_t cols,
                          std::int32_t row1, std::int32_t row2, std::int32_t col1,
                          std::int32_t col2) {
  PayloadBuilder p;
  p.RecHead().Int32(counter).Int32(rows).Int32(cols).Int32(row1).Int32(row2).Int32(col1).Int32(
      col2);
  return p;
}

}  // namespace

Bytes HarMatrixInts(std::int32_t counter, std::int32_t rows, std::int32_t cols,
                    std::int32_t row1, std::int32_t row2, std::int32_t col1, std::int32_t col2,
                    const std::vector<std::int32_t>& values) {
  PayloadBuilder p = MatrixHead(counter, rows, cols, row1, row2, col1, col2);
  for (std::int32_t v : values) p.Int32(v);
  return p.bytes();
}

Bytes HarMatrixSingles(std::int32_t counter, std::int32_t rows, std::int32_t cols,
                       std::int32_t row1, std::int32_t row2, std::int32_t col1,
                       std::int32_t col2, const std::vector<float>& values) {
  PayloadBuilder p = MatrixHead(counter, rows, cols, row1, row2, col1, col2);
  for (float v : values) p.Float(v);
  return p.bytes();
}

Bytes HarInts(const std::vector<std::int32_t>& ints) {
  PayloadBuilder p;
  p.RecHead();
  for (std::int32_t v : ints) p.Int32(v);
  return p.bytes();
}

Bytes HarRange(std::int32_t counter,
               const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges) {
  PayloadBuilder p;
  p.RecHead().Int32(counter);
  // Seven pairs are written every time, which fixes the record at 4 + 4 + 7 * 8 = 64 bytes; pairs
  // past the seventh are left out.
  for (std::size_t k = 0; k < 7; ++k) {
    const auto range = k < ranges.size() ? ranges[k] : std::pair<std::int32_t, std::int32_t>{1, 1};
    p.Int32(range.first).Int32(range.second);
  }
  return p.bytes();
}

Bytes HarFullSingles(std::int32_t counter, const std::vector<float>& values) {
  PayloadBuilder p;
  p.RecHead().Int32(counter);
  for (float v : values) p.Float(v);
  return p.bytes();
}

Bytes HarFullDoubles(std::int32_t counter, const std::vector<double>& values) {
  PayloadBuilder p;
  p.RecHead().Int32(counter);
  for (double v : values) p.Double(v);
  return p.bytes();
}

Bytes HarSparseSingles(std::int32_t counter, std::int32_t nnz,
                       const std::vector<std::int32_t>& positions,
                       const std::vector<float>& values) {
  PayloadBuilder p;
  // The count comes from positions alone; a values vector of another length is still written in
  // full.
  p.RecHead().Int32(counter).Int32(nnz).Int32(static_cast<std::int32_t>(positions.size()));
  for (std::int32_t v : positions) p.Int32(v);
  for (float v : values) p.Float(v);
  return p.bytes();
}

Bytes HarSparseDoubles(std::int32_t counter, std::int32_t nnz,
                       const std::vector<std::int32_t>& positions,
                       const std::vector<double>& values) {
  PayloadBuilder p;
  p.RecHead().Int32(counter).Int32(nnz).Int32(static_cast<std::int32_t>(positions.size()));
  for (std::int32_t v : positions) p.Int32(v);
  for (double v : values) p.Double(v);
  return p.bytes();
}

Bytes HarLabelling(const HarLabels& labels) {
  PayloadBuilder p;
  p.RecHead()
      .Int32(labels.sets_to_read)
      .Logical(labels.dims_known)
      .Int32(labels.ac_dim)
      .Text(labels.coef_name, labels.coef_width)
      .Logical(labels.sets_known);
  // The set names, status and element numbers are written at their own lengths and not cut to
  // ac_dim, so the caller must keep them in step.
  for (const auto& s : labels.set_names) p.Text(s, labels.set_width);
  for (char c : labels.status) p.Char(c);
  for (std::int64_t n : labels.element_numbers) {
    // The choice of 8 or 4 bytes shifts every field that follows. In the 4-byte form a number has
    // to fit int32.
    if (labels.int64_numbers) {
      p.Int64(n);
    } else {
      p.Int32(static_cast<std::int32_t>(n));
    }
  }
  p.Int32(labels.n_eltrd);
  for (const auto& s : labels.element_names) p.Text(s, labels.element_width);
  return p.bytes();
}

std::vector<Bytes> HarV3Head(const HarV3Info& info) {
  std::vector<Bytes> out;
  // The storage here is FULL whatever info.storage says; the array's own type and storage come
  // later, in the record with its sizes.
  out.push_back(HarDesc("03", "FULL", "version 3", {0, 0, 0}));
  out.push_back(HarInts({info.first, info.header_name_len, info.long_name_len,
                         info.set_name_len, info.element_name_len, info.coef_name_len}));
  out.push_back(PayloadBuilder().RecHead().Logical(true).Int32(0).Int32(3).Int64(0x100000002LL));
  out.push_back(HarInts({info.info_records, 0}));
  out.push_back(HarInts({0}));
  // The {0} record above counts as the first of R: R = 3 adds {1, 1} and {2, 2}, and R = 1 adds
  // nothing.
  for (std::int32_t i = 1; i < info.info_records; ++i) out.push_back(HarInts({i, i}));
  // A negative length stays as it is in the information block, but as a text width it must become
  // 0: cast to size_t it would be huge, and Fill would try to append that many blanks.
  const auto width = [](std::int32_t len) { return static_cast<std::size_t>(std::max(len, 0)); };
  out.push_back(PayloadBuilder().RecHead().Text(info.name, width(info.header_name_len)).bytes());
  PayloadBuilder f;
  f.RecHead().Text(info.type, 2).Text(info.storage, 4).Int32(
      static_cast<std::int32_t>(info.dims.size()));
  for (std::int64_t d : info.dims) f.Int64(d);
  out.push_back(f.bytes());
  out.push_back(
      PayloadBuilder().RecHead().Text(info.long_name, width(info.long_name_len)).bytes());
  out.push_back(HarInts({-1}));
  return out;
}

namespace {

Bytes V3Start() { return PayloadBuilder().RecHead().Int32(0).bytes(); }

Bytes V3Sizes(const std::vector<std::int64_t>& dims) {
  PayloadBuilder p;
  p.RecHead().Int64(0).Int32(static_cast<std::int32_t>(dims.size()));
  for (std::int64_t d : dims) p.Int64(d);
  return p.bytes();
}

// Put appends one value, so the same routine serves float, double and int32. The number of records
// is a division rounded up: 5 values at 2 per record make (5 + 1) / 2 = 3 records, holding 2, 2
// and 1 values under counters 3, 2 and 1.
template <typename T, typename Put>
std::vector<Bytes> V3Data(const std::vector<std::int64_t>& dims, const std::vector<T>& values,
                          std::size_t per_record, Put put) {
  std::vector<Bytes> out{V3Start(), V3Sizes(dims)};
  // Zero would divide by zero below, so it is taken as 1.
  per_record = std::max<std::size_t>(per_record, 1);
  // An empty array still gets one data record, with counter 1 and a value count of 0.
  const std::size_t records =
      values.empty() ? 1 : (values.size() + per_record - 1) / per_record;
  for (std::size_t r = 0; r < records; ++r) {
    const std::size_t first = r * per_record;
    const std::size_t last = std::min(values.size(), first + per_record);
    PayloadBuilder p;
    p.RecHead()
        .Int64(static_cast<std::int64_t>(records - r))
        .Int64(static_cast<std::int64_t>(last - first))
        .Int64(0);
    for (std::size_t i = first; i < last; ++i) put(p, values[i]);
    out.push_back(p.bytes());
  }
  return out;
}

}  // namespace

std::vector<Bytes> HarV3Strings(const std::vector<std::string>& strings, std::size_t width) {
  std::vector<Bytes> out{V3Start(), V3Sizes({static_cast<std::int64_t>(strings.size())})};
  PayloadBuilder p;
  // The second count is in characters, not strings: 3 strings of width 12 give 36, while the sizes
  // record holds the 3.
  p.RecHead().Int64(1).Int64(static_cast<std::int64_t>(strings.size() * width)).Int64(0);
  for (const auto& s : strings) p.Text(s, width);
  out.push_back(p.bytes());
  return out;
}

std::vector<Bytes> HarV3Singles(const std::vector<std::int64_t>& dims,
                                const std::vector<float>& values, std::size_t per_record) {
  return V3Data(dims, values, per_record, [](PayloadBuilder& p, float v) { p.Float(v); });
}

std::vector<Bytes> HarV3Doubles(const std::vector<std::int64_t>& dims,
                                const std::vector<double>& values, std::size_t per_record) {
  return V3Data(dims, values, per_record, [](PayloadBuilder& p, double v) { p.Double(v); });
}

std::vector<Bytes> HarV3Ints(const std::vector<std::int64_t>& dims,
                             const std::vector<std::int32_t>& values, std::size_t per_record) {
  return V3Data(dims, values, per_record,
                [](PayloadBuilder& p, std::int32_t v) { p.Int32(v); });
}

HarFile& HarFile::Add(const Bytes& record) {
  records_.push_back(record);
  return *this;
}

HarFile& HarFile::Add(const std::vector<Bytes>& records) {
  records_.insert(records_.end(), records.begin(), records.end());
  return *this;
}

HarFile& HarFile::Add1C(std::string_view name, const std::vector<std::string>& strings,
                        std::int32_t width, std::string_view long_name) {
  const auto n = static_cast<std::int32_t>(strings.size());
  return Add(HarName(name))
      .Add(HarDesc("1C", "FULL", long_name, {2, n, width}))
      .Add(HarStrings(1, n, strings, static_cast<std::size_t>(width)));
}

HarFile& HarFile::AddRL(std::string_view name, const std::vector<std::int32_t>& dims,
                        const std::vector<float>& values, std::string_view long_name) {
  // The counter falls over the last three records: 3 here, 2 with the ranges, 1 with the values.
  // Sizes {3, 2} give 3, 7, 3, 2, 1, 1, 1, 1, 1 here and the ranges (1, 3), (1, 2), then (1, 1)
  // five times; values should then hold 3 * 2 = 6 entries.
  std::vector<std::int32_t> start{3, 7};
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  for (std::size_t k = 0; k < 7; ++k) {
    const std::int32_t d = k < dims.size() ? dims[k] : 1;
    start.push_back(d);
    ranges.emplace_back(1, d);
  }
  return Add(HarName(name))
      .Add(HarArrayDesc("RL", "FULL", long_name, dims))
      .Add(HarInts(start))
      .Add(HarRange(2, ranges))
      .Add(HarFullSingles(1, values));
}

}  // namespace olsfit::test
