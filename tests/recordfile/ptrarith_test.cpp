/*
 * Exercises the two cursors over plain byte buffers. The read tests take bytes from
 * test::PayloadBuilder and check values, offset and remaining count; the write tests compare the
 * result with the same builder or look into the buffer. Running out of room is reported through
 * Overrun() and not by the call itself, so it has to be asked for afterwards.
 */
#include "recordfile/ptrarith.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "testing/record_builder.h"

namespace olsfit {
namespace {

using test::Bytes;

TEST(ReadCursor, ReadsEachWidthAndAdvancesByIt) {
  const Bytes buf = test::PayloadBuilder()
                        .Int32(-123456)
                        .Int64(std::numeric_limits<std::int64_t>::min() + 5)
                        .Int32(0)
                        .Int32(0x00010000)  // a logical with only a high byte set
                        .Char('k')
                        .Float(0.1F)
                        .Double(-1e300)
                        .Text("SET1  ");
  // Start one byte in, so that no wider read is aligned.
  Bytes shifted{std::byte{0}};
  test::Append(shifted, buf);
  ReadCursor c(std::span<const std::byte>(shifted).subspan(1));
  EXPECT_EQ(c.ReadInt32(), -123456);
  EXPECT_EQ(c.ReadInt64(), std::numeric_limits<std::int64_t>::min() + 5);
  EXPECT_FALSE(c.ReadLogical());
  EXPECT_TRUE(c.ReadLogical());
  EXPECT_EQ(c.ReadChar(), 'k');
  EXPECT_EQ(c.ReadSingle(), 0.1F);
  EXPECT_EQ(c.ReadDouble(), -1e300);
  // 4+8+4+4+1+4+8 = 33, counted from the start of the span and not from the padding byte in front
  // of it.
  EXPECT_EQ(c.Offset(), 33U);
  c.Advance(2);
  EXPECT_EQ(c.ReadText(4), "T1  ");
  EXPECT_EQ(c.Remaining(), 0U);
  EXPECT_FALSE(c.Overrun());
}

TEST(ReadCursor, AReadPastTheEndYieldsZeroAndIsFlagged) {
  const Bytes buf = test::PayloadBuilder().Int32(9).Char('a').Char('b');
  ReadCursor c(buf);
  EXPECT_EQ(c.ReadInt32(), 9);
  // Two bytes are left, too few for an integer. The failed read still moves to the end, so the
  // ReadChar below gets '\0' and not the 'a'.
  EXPECT_EQ(c.ReadInt32(), 0);
  EXPECT_TRUE(c.Overrun());
  EXPECT_EQ(c.Remaining(), 0U);
  EXPECT_EQ(c.ReadChar(), '\0');
}

TEST(WriteCursor, BuildsTheSameBytesAsTheFixtureBuilder) {
  std::array<std::byte, 48> buf{};
  WriteCursor c(buf);
  c.WriteInt32(-7);
  c.WriteLogical(true);
  c.WriteLogical(false);
  c.WriteChar('k');
  // Text is fitted to the given width: 16 characters are cut to 12, and "ab" is padded with two
  // blanks.
  c.WriteText("COEFFICIENT_NAME", 12);
  c.WriteText("ab", 4);
  c.WriteInt64(1LL << 40);
  c.WriteSingle(2.5F);
  EXPECT_FALSE(c.Overrun());
  const Bytes expected = test::PayloadBuilder()
                             .Int32(-7)
                             .Int32(-1)
                             .Int32(0)
                             .Char('k')
                             .Text("COEFFICIENT_")
                             .Text("ab  ")
                             .Int64(1LL << 40)
                             .Float(2.5F);
  EXPECT_EQ(Bytes(c.Written().begin(), c.Written().end()), expected);
  EXPECT_EQ(c.Offset(), expected.size());
}

TEST(WriteCursor, AWritePastTheEndIsDroppedAndFlagged) {
  std::array<std::byte, 6> buf{};
  WriteCursor c(buf);
  // Takes four of the six bytes, which leaves two for the eight-byte double.
  c.WriteInt32(1);
  c.WriteDouble(3.0);
  EXPECT_TRUE(c.Overrun());
  EXPECT_EQ(buf[4], std::byte{0});
  EXPECT_EQ(buf[5], std::byte{0});
}

}  // namespace
}  // namespace olsfit
