/*
 * Pins the record layouts down to single bytes. Fixed marker examples check both EncodeRecLen and
 * the test builder, and the builder's framing then serves as the reference for files made by
 * CreateLaheyFile and WriteLaheyRec. Those files are read back with GetLaheyRecA from the same
 * scratch path, so each one is closed before its bytes are compared.
 */
#include "recordfile/record_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "recordfile/record_file.h"
#include "recordfile/record_reader.h"
#include "recordfile/record_writer.h"
#include "testing/record_builder.h"

namespace olsfit {
namespace {

using test::Bytes;

Bytes Hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// The marker examples of the Lahey layout, as stored.
struct MarkerCase {
  std::int32_t len;
  Bytes lead;
  Bytes trail;
};

const std::vector<MarkerCase>& MarkerTable() {
  // A marker holds 4·value + extra bytes, low byte first in the lead and high byte first in the
  // trail. The trail's value is len plus the lead's size: for 100 the lead is 4·100 + 1 = 0x191,
  // stored 91 01, and the trail is 4·102 + 1 = 0x199, stored 01 99.
  static const std::vector<MarkerCase> table = {
      {4, Hex({0x10}), Hex({0x14})},
      {63, Hex({0xFC}), Hex({0x01, 0x01})},
      {64, Hex({0x01, 0x01}), Hex({0x01, 0x09})},
      {100, Hex({0x91, 0x01}), Hex({0x01, 0x99})},
      {16384, Hex({0x02, 0x00, 0x01}), Hex({0x01, 0x00, 0x0E})},
      {8000000, Hex({0x03, 0x48, 0xE8, 0x01}), Hex({0x01, 0xE8, 0x48, 0x13})},
  };
  return table;
}

TEST(RecordFormat, EncodeRecLenAndTheBuilderMatchTheMarkerTable) {
  for (const MarkerCase& c : MarkerTable()) {
    SCOPED_TRACE("L=" + std::to_string(c.len));
    const auto encoded = EncodeRecLen(c.len);
    EXPECT_EQ(static_cast<std::size_t>(RecLenBytes(c.len)), c.lead.size());
    // EncodeRecLen returns four bytes whatever the length; the first RecLenBytes of them are the
    // marker.
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + RecLenBytes(c.len)), c.lead);
    EXPECT_EQ(test::LaheyLeadingMarker(static_cast<std::uint32_t>(c.len)), c.lead);
    EXPECT_EQ(test::LaheyTrailingMarker(static_cast<std::uint32_t>(c.len)), c.trail);
  }
}

TEST(RecordFormat, ARecordOfABCDIsStoredAsTheLayoutsShow) {
  const Bytes abcd = test::ToBytes("ABCD");
  EXPECT_EQ(test::FrameRecord(test::Layout::kLahey, abcd), Hex({0x10, 'A', 'B', 'C', 'D', 0x14}));
  EXPECT_EQ(test::FrameRecord(test::Layout::kFujitsu, abcd),
            Hex({4, 0, 0, 0, 'A', 'B', 'C', 'D', 4, 0, 0, 0}));
}

TEST(RecordFormat, RecLenBytesChangesAtEachBoundary) {
  struct Case {
    std::int64_t value;
    int bytes;
  };
  // Two bits of the marker hold the extra count, so the limits are 2^6, 2^14 and 2^22.
  const Case cases[] = {{0, 1},       {63, 1},      {64, 2},       {16383, 2},
                        {16384, 3},   {4194303, 3}, {4194304, 4},  {kMaxLaheyMarkerValue, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RecLenBytes(c.value), c.bytes);
  }
  // 4·(2^30 - 1) + 3 fills all 32 bits.
  const auto top = EncodeRecLen(kMaxLaheyMarkerValue);
  EXPECT_EQ(top, (std::array<std::byte, 4>{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF},
                                           std::byte{0xFF}}));
}

// Lengths around every place where the leading or the trailing marker grows
// a byte: written by the writer they must give the builder's bytes, and read
// back they must give the record.
TEST(RecordFormat, BoundaryLengthsFrameAndReadBackInBothLayouts) {
  // The trailer grows earlier than the lead, since its value includes the lead's size: 62+1 fits
  // one byte but 63+1 does not, 16381+2 fits two but 16382+2 does not, and 4194300+3 fits three
  // but 4194301+3 does not.
  const std::int32_t lengths[] = {0,     1,     4,     5,     62,      63,      64,     65,
                                  100,   16381, 16382, 16383, 16384,   16385,   4194300,
                                  4194301, 4194302, 4194303, 4194304, 4194305, 8000000};
  test::ScratchDir dir;
  for (test::Layout layout : {test::Layout::kLahey, test::Layout::kFujitsu}) {
    const bool fujitsu = layout == test::Layout::kFujitsu;
    for (std::int32_t len : lengths) {
      SCOPED_TRACE(std::string(fujitsu ? "Fujitsu" : "Lahey") + " L=" + std::to_string(len));
      Bytes payload(static_cast<std::size_t>(len));
      for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::byte>((i * 7 + 3) % 251);
      }
      const Bytes expected = test::FrameFile(layout, {payload});

      const std::string path = dir.File("boundary.rec");
      std::string msg;
      RecFile out;
      ASSERT_TRUE(CreateLaheyFile(out, path, fujitsu, msg)) << msg;
      ASSERT_TRUE(WriteLaheyRec(out, payload, fujitsu, msg)) << msg;
      ASSERT_TRUE(CloseLaheyFile(out, msg)) << msg;
      EXPECT_TRUE(test::ReadFileBytes(path) == expected);

      RecFile in;
      ASSERT_TRUE(in.OpenForReading(path));
      if (!fujitsu) SkipBytes(in, 1);
      // Both start with values the read must replace.
      std::int32_t l = -1;
      bool at_eof = true;
      ASSERT_TRUE(GetLaheyRecA(in, RecBuffer(in), fujitsu, l, at_eof, msg)) << msg;
      EXPECT_FALSE(at_eof);
      ASSERT_EQ(l, len);
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), RecBuffer(in).begin()));
      // At the end the read still returns true; at_eof is what tells it from a record.
      ASSERT_TRUE(GetLaheyRecA(in, RecBuffer(in), fujitsu, l, at_eof, msg)) << msg;
      EXPECT_TRUE(at_eof);
    }
  }
}

}  // namespace
}  // namespace olsfit
