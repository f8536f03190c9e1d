// File: har/written_file.h (tests)
//
// Reads back what the HAR writer produced at the level of bytes, without the
// library's reader: a Fujitsu-layout file is split into records and the
// records into headers (each starting at a 4-byte record), and expected record
// contents are built field by field. So a test states the exact bytes of a
// record and a fault shared by writer and reader cannot hide.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "testing/record_builder.h"

namespace olsfit::written {

using test::Bytes;

// One written header: its name and the records after the name record.
struct WrittenHeader {
  std::string name;
  std::vector<Bytes> records;
};

inline int32_t Int32At(const Bytes& b, std::size_t offset) {
  int32_t v = 0;
  if (offset + 4 <= b.size()) std::memcpy(&v, b.data() + offset, 4);
  return v;
}

// Splits Fujitsu framing; a framing fault fails the calling test and ends the
// list where the fault is.
inline std::vector<Bytes> SplitFujitsuRecords(const Bytes& file) {
  std::vector<Bytes> records;
  std::size_t pos = 0;
  while (pos < file.size()) {
    if (pos + 4 > file.size()) {
      ADD_FAILURE() << "cut length at " << pos;
      break;
    }
    const int32_t len = Int32At(file, pos);
    if (len < 0 || pos + 8 + static_cast<std::size_t>(len) > file.size() ||
        Int32At(file, pos + 4 + static_cast<std::size_t>(len)) != len) {
      ADD_FAILURE() << "bad framing at " << pos;
      break;
    }
    records.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                         file.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len));
    pos += 8 + static_cast<std::size_t>(len);
  }
  return records;
}

inline std::vector<WrittenHeader> SplitHeaders(const std::vector<Bytes>& records) {
  std::vector<WrittenHeader> headers;
  for (const Bytes& r : records) {
    if (r.size() == 4) {
      WrittenHeader h;
      for (std::byte c : r) h.name.push_back(static_cast<char>(c));
      headers.push_back(std::move(h));
    } else if (headers.empty()) {
      ADD_FAILURE() << "record before the first header name";
    } else {
      headers.back().records.push_back(r);
    }
  }
  return headers;
}

inline std::vector<WrittenHeader> ReadWrittenHeaders(const std::string& path) {
  return SplitHeaders(SplitFujitsuRecords(test::ReadFileBytes(path)));
}

inline std::vector<std::string> HeaderNames(const std::vector<WrittenHeader>& headers) {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.name);
  return names;
}

// A copy of the written header of that (4-character) name (so that it may
// be taken from a temporary list); fails the test when absent.
inline WrittenHeader FindWritten(const std::vector<WrittenHeader>& headers,
                                 std::string_view name) {
  for (const auto& h : headers) {
    if (h.name == name) return h;
  }
  ADD_FAILURE() << "no header \"" << name << "\" written";
  return {};
}

// Description record of a real array of sizes d1..d7 (file order; missing
// ones 1).
inline Bytes RealDesc(std::string_view type, std::string_view storage, std::string_view long_name,
                      const std::vector<int32_t>& dims) {
  test::PayloadBuilder p;
  p.RecHead().Text(type, 2).Text(storage, 4).Text(long_name, 70).Int32(7);
  for (size_t k = 0; k < 7; ++k) p.Int32(k < dims.size() ? dims[k] : 1);
  return p.bytes();
}

// A record of int32 fields only, after the record head.
inline Bytes IntsRecord(std::initializer_list<int32_t> ints) {
  test::PayloadBuilder p;
  p.RecHead();
  for (int32_t v : ints) p.Int32(v);
  return p.bytes();
}

}  // namespace olsfit::written
