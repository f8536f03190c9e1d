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
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace olsfit::written {

using Bytes = std::vector<std::byte>;

// One written header: its name and the records after the name record.
struct WrittenHeader {
  std::string name;
  std::vector<Bytes> records;
};

inline Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Bytes out(chars.size());
  if (!chars.empty()) std::memcpy(out.data(), chars.data(), chars.size());
  return out;
}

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
  return SplitHeaders(SplitFujitsuRecords(ReadWholeFile(path)));
}

inline std::vector<std::string> HeaderNames(const std::vector<WrittenHeader>& headers) {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(h.name);
  return names;
}

// The written header of that (4-character) name; fails the test when absent.
inline const WrittenHeader& FindWritten(const std::vector<WrittenHeader>& headers,
                                        std::string_view name) {
  for (const auto& h : headers) {
    if (h.name == name) return h;
  }
  ADD_FAILURE() << "no header \"" << name << "\" written";
  static const WrittenHeader kNone;
  return kNone;
}

// Builds the expected contents of one record, field by field. Records other
// than the header-name record start with the 4 blanks of the record head.
class Payload {
 public:
  static Payload Record() { return Payload().Text("    ", 4); }

  Payload& I32(int32_t v) { return Raw(&v, 4); }
  Payload& Ints(std::initializer_list<int32_t> vs) {
    for (int32_t v : vs) I32(v);
    return *this;
  }
  Payload& F32(float v) { return Raw(&v, 4); }
  Payload& F64(double v) { return Raw(&v, 8); }
  Payload& Logical(bool v) { return I32(v ? -1 : 0); }
  Payload& Text(std::string_view s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
      bytes_.push_back(static_cast<std::byte>(i < s.size() ? s[i] : ' '));
    }
    return *this;
  }
  Payload& Blanks(std::size_t n) { return Text("", n); }

  const Bytes& bytes() const { return bytes_; }
  operator const Bytes&() const { return bytes_; }  // NOLINT: reads naturally in EXPECT_EQ

 private:
  Payload& Raw(const void* p, std::size_t n) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + n);
    std::memcpy(bytes_.data() + at, p, n);
    return *this;
  }
  Bytes bytes_;
};

// Description record of a real array of sizes d1..d7 (file order).
inline Bytes RealDesc(std::string_view type, std::string_view storage, std::string_view long_name,
                      const std::vector<int32_t>& dims) {
  Payload p = Payload::Record();
  p.Text(type, 2).Text(storage, 4).Text(long_name, 70).I32(7);
  for (int k = 0; k < 7; ++k) p.I32(k < static_cast<int>(dims.size()) ? dims[k] : 1);
  return p.bytes();
}

}  // namespace olsfit::written
