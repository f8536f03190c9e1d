// File: testing/har_builder.h
//
// Builds the records of HAR files byte by byte, straight from the layout and
// without the library's writer, so that a fault the reader and the writer
// share cannot hide behind a round trip. Each Har* helper returns the
// payload of one record (record head included where the layout has one);
// HarFile collects them and frames the whole file in either layout through
// testing/record_builder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/record_builder.h"

namespace olsfit::test {

// The 4-byte header-name record (no record head).
Bytes HarName(std::string_view name);
// Description: type(2), storage(4), long name(70), the integers.
Bytes HarDesc(std::string_view type, std::string_view storage, std::string_view long_name,
              const std::vector<std::int32_t>& ints);
// The description of a version-1 real array of sizes d1.. (padded with 1 to 7).
Bytes HarArrayDesc(std::string_view type, std::string_view storage,
                   std::string_view long_name, const std::vector<std::int32_t>& dims);
// A string-list record: counter, total, here = strings.size(), the strings
// blank-padded to width.
Bytes HarStrings(std::int32_t counter, std::int32_t total,
                 const std::vector<std::string>& strings, std::size_t width);
// A "2I" record; values row index fastest.
Bytes HarMatrixInts(std::int32_t counter, std::int32_t rows, std::int32_t cols,
                    std::int32_t row1, std::int32_t row2, std::int32_t col1, std::int32_t col2,
                    const std::vector<std::int32_t>& values);
// A "2R" record.
Bytes HarMatrixSingles(std::int32_t counter, std::int32_t rows, std::int32_t cols,
                       std::int32_t row1, std::int32_t row2, std::int32_t col1,
                       std::int32_t col2, const std::vector<float>& values);
// The record head and plain int32 values (FULL start and range records, SPSE
// start records).
Bytes HarInts(const std::vector<std::int32_t>& ints);
// FULL range record: counter and (first, last) of dimensions 1.. (padded
// with (1, 1) to 7).
Bytes HarRange(std::int32_t counter,
               const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges);
// FULL value records.
Bytes HarFullSingles(std::int32_t counter, const std::vector<float>& values);
Bytes HarFullDoubles(std::int32_t counter, const std::vector<double>& values);
// SPSE data records: counter, NNZ, here, the positions, the values.
Bytes HarSparseSingles(std::int32_t counter, std::int32_t nnz,
                       const std::vector<std::int32_t>& positions,
                       const std::vector<float>& values);
Bytes HarSparseDoubles(std::int32_t counter, std::int32_t nnz,
                       const std::vector<std::int32_t>& positions,
                       const std::vector<double>& values);

// The labelling record of a labelled real array.
struct HarLabels {
  std::int32_t sets_to_read = 0;
  bool dims_known = true;
  std::int32_t ac_dim = 0;
  std::string coef_name;
  bool sets_known = true;
  std::vector<std::string> set_names;         // ac_dim entries
  std::string status;                         // ac_dim characters
  std::vector<std::int64_t> element_numbers;  // ac_dim entries
  std::int32_t n_eltrd = 0;
  std::vector<std::string> element_names;     // n_eltrd entries
  // Version-1 widths; a version-3 header takes them from its information block.
  std::size_t coef_width = 12;
  std::size_t set_width = 12;
  std::size_t element_width = 12;
  bool int64_numbers = false;
};
Bytes HarLabelling(const HarLabels& labels);

// A version-3 description record "03" and its information block.
struct HarV3Info {
  std::int32_t first = 5;  // count of the lengths that follow, at least 5
  std::int32_t header_name_len = 4;
  std::int32_t long_name_len = 70;
  std::int32_t set_name_len = 12;
  std::int32_t element_name_len = 12;
  std::int32_t coef_name_len = 12;
  std::int32_t info_records = 1;  // R of the third record
  std::string name;
  std::string type;
  std::string storage = "FULL";
  std::vector<std::int64_t> dims;
  std::string long_name;
};
std::vector<Bytes> HarV3Head(const HarV3Info& info);
// A version-3 string list: the 4-byte start, the sizes record, one data
// record of strings blank-padded to width.
std::vector<Bytes> HarV3Strings(const std::vector<std::string>& strings, std::size_t width);
// Version-3 data: the 4-byte start, the sizes record, data records of at most
// per_record values each, the counter falling to 1.
std::vector<Bytes> HarV3Singles(const std::vector<std::int64_t>& dims,
                                const std::vector<float>& values, std::size_t per_record);
std::vector<Bytes> HarV3Doubles(const std::vector<std::int64_t>& dims,
                                const std::vector<double>& values, std::size_t per_record);
std::vector<Bytes> HarV3Ints(const std::vector<std::int64_t>& dims,
                             const std::vector<std::int32_t>& values, std::size_t per_record);

// The records of a whole file, in order.
class HarFile {
 public:
  HarFile& Add(const Bytes& record);
  HarFile& Add(const std::vector<Bytes>& records);
  // A whole "1C" header in one data record.
  HarFile& Add1C(std::string_view name, const std::vector<std::string>& strings,
                 std::int32_t width, std::string_view long_name = "strings");
  // A whole unlabelled FULL "RL" header in one block.
  HarFile& AddRL(std::string_view name, const std::vector<std::int32_t>& dims,
                 const std::vector<float>& values, std::string_view long_name = "reals");
  const std::vector<Bytes>& records() const { return records_; }
  // The framed file.
  Bytes Build(Layout layout) const { return FrameFile(layout, records_); }

 private:
  std::vector<Bytes> records_;
};

}  // namespace olsfit::test
