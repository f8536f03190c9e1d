/*
 * Checks record writing against bytes framed independently by the test helpers, in both the Lahey
 * and the Fujitsu layout. Files are created, filled record by record and closed before their bytes
 * are compared, because data may still be buffered until the close. The larger round trip then
 * reopens the file and reads the same payloads back. Other cases cover failures to create, to
 * write and to frame a record, each with its exact message, and the handover of an open file by
 * move.
 */
#include "recordfile/record_writer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include "recordfile/record_file.h"
#include "recordfile/record_format.h"
#include "recordfile/record_reader.h"
#include "testing/record_builder.h"

namespace olsfit {
namespace {

using test::Bytes;
using test::Layout;
using test::PayloadBuilder;

const char* LayoutName(Layout layout) { return layout == Layout::kFujitsu ? "Fujitsu" : "Lahey"; }

TEST(WriteRecBuf, WritesRecHeadFixedPartAndElementsInOneRecord) {
  test::ScratchDir dir;
  const Bytes fixed = PayloadBuilder().Text("RE").Text("FULL").Text("a description", 70);
  const Bytes elements = PayloadBuilder().Int32(7).Int32(3).Int32(2);
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const bool fujitsu = layout == Layout::kFujitsu;
    const std::string path = dir.File("written.har");
    RecFile f;
    std::string msg;
    ASSERT_TRUE(CreateLaheyFile(f, path, fujitsu, msg)) << msg;
    ASSERT_TRUE(WriteLaheyRec(f, test::ToBytes("CTRL"), fujitsu, msg)) << msg;
    ASSERT_TRUE(WriteRecBuf(f, fixed, elements, fujitsu, msg)) << msg;
    // With both parts empty the record still carries its head, so the expected list ends with a
    // payload of RecHead alone.
    ASSERT_TRUE(WriteRecBuf(f, {}, {}, fujitsu, msg)) << msg;
    ASSERT_TRUE(CloseLaheyFile(f, msg)) << msg;
    EXPECT_FALSE(f.IsOpen());

    // WriteLaheyRec stores its payload as given, so CTRL has no head here, while the two
    // WriteRecBuf records begin with one.
    const Bytes expected = test::FrameFile(
        layout, {test::ToBytes("CTRL"), PayloadBuilder().RecHead().Raw(fixed).Raw(elements),
                 PayloadBuilder().RecHead()});
    EXPECT_EQ(test::ReadFileBytes(path), expected);
  }
}

// Many records of mixed sizes, crossing the read and write buffers at every
// kind of boundary, come back intact.
TEST(RecordRoundTrip, MixedSizesComeBackIntact) {
  // Past 8 MB in all, so that the writer also asks for the early write-back
  // of what it wrote, which must change no byte.
  std::vector<Bytes> payloads;
  // The sizes sit one below, at and one above 65536 and 1048576, with tiny and empty records
  // between them so that later records start at uneven offsets. Together they come to about 13.5
  // million bytes.
  const std::size_t sizes[] = {4,       0,       1,       63,      64, 65535, 65536,
                               65537,   3,       1048575, 1048576, 1048577, 2500000, 4,
                               12,      200000,  4000000, 3500000};
  for (std::size_t n : sizes) {
    Bytes p(n);
    // Since 31 is odd, each run of 256 bytes holds every value once, so data shifted by a few
    // bytes cannot match. Adding n varies the start: for n = 63 the first bytes are 63 and 94.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::byte>((i * 31 + n) % 256);
    payloads.push_back(std::move(p));
  }
  test::ScratchDir dir;
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const bool fujitsu = layout == Layout::kFujitsu;
    const std::string path = dir.File("round.har");
    RecFile out;
    std::string msg;
    ASSERT_TRUE(CreateLaheyFile(out, path, fujitsu, msg)) << msg;
    for (const Bytes& p : payloads) ASSERT_TRUE(WriteLaheyRec(out, p, fujitsu, msg)) << msg;
    ASSERT_TRUE(out.Sync());
    ASSERT_TRUE(CloseLaheyFile(out, msg)) << msg;
    EXPECT_TRUE(test::ReadFileBytes(path) == test::FrameFile(layout, payloads));

    RecFile in;
    // Starts as the opposite of the true layout, so the check below passes only if OpenLaheyFile
    // sets it from the file.
    bool detected = !fujitsu;
    ASSERT_TRUE(OpenLaheyFile(in, path, detected, msg)) << msg;
    EXPECT_EQ(detected, fujitsu);
    for (const Bytes& p : payloads) {
      std::int32_t l = 0;
      ASSERT_TRUE(GetLaheyRec(in, RecBuffer(in), fujitsu, l, msg)) << msg;
      ASSERT_EQ(static_cast<std::size_t>(l), p.size());
      EXPECT_TRUE(std::equal(p.begin(), p.end(), RecBuffer(in).begin()));
    }
    // Reading past the last record also returns false; the empty message is what tells the end of
    // the file from a read error.
    std::int32_t l = 0;
    EXPECT_FALSE(GetLaheyRec(in, RecBuffer(in), fujitsu, l, msg));
    EXPECT_EQ(msg, "");
  }
}

TEST(CreateLaheyFile, NamesTheFileItCannotCreate) {
  test::ScratchDir dir;
  const std::string path = dir.File("no-such-dir/out.har");
  RecFile f;
  std::string msg;
  EXPECT_FALSE(CreateLaheyFile(f, path, true, msg));
  // The parent directory does not exist, so the system's own error text appears between the path
  // and the routine's name.
  EXPECT_EQ(msg, "Can't create file: " + path + ": No such file or directory [CreateLaheyFile]");
  EXPECT_FALSE(f.IsOpen());
}

// /dev/full accepts the open and refuses every byte with "no space".
TEST(RecordWriting, AFullDiskIsReportedByTheWriteOrTheClose) {
  std::string msg;
  RecFile small;
  ASSERT_TRUE(CreateLaheyFile(small, "/dev/full", false, msg)) << msg;
  // Four bytes fit in the write buffer, so this call succeeds and the device's refusal first shows
  // when the close flushes them.
  ASSERT_TRUE(WriteLaheyRec(small, test::ToBytes("ABCD"), false, msg)) << msg;
  EXPECT_FALSE(CloseLaheyFile(small, msg));
  EXPECT_EQ(msg, "cannot write to disk (probably no space) [CloseLaheyFile]");
  // A failed close must still release the file.
  EXPECT_FALSE(small.IsOpen());

  RecFile large;
  ASSERT_TRUE(CreateLaheyFile(large, "/dev/full", true, msg)) << msg;
  // Three megabytes are more than the writer holds back, so here the write itself meets the error.
  const Bytes big(3 * 1024 * 1024, std::byte{1});
  EXPECT_FALSE(WriteRecBuf(large, {}, big, true, msg));
  EXPECT_EQ(msg, "cannot write to disk (probably no space) [WriteRecBuf]");
  // After a failed write even a four-byte record is refused, unlike on the fresh file above, and
  // the close reports failure as well.
  EXPECT_FALSE(WriteLaheyRec(large, test::ToBytes("ABCD"), true, msg));
  EXPECT_EQ(msg, "cannot write to disk (probably no space) [WriteLaheyRec]");
  EXPECT_FALSE(CloseLaheyFile(large, msg));
}

// Address space reserved but never touched stands in for a record too large
// to frame; the writer must refuse it before reading a byte of it.
class Reserved {
 public:
  // PROT_READ and MAP_NORESERVE let 2 GB be mapped without committing memory. A failed mapping
  // leaves data_ null, which ok() reports.
  explicit Reserved(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) data_ = static_cast<std::byte*>(p);
  }
  ~Reserved() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  // A copy would unmap the same range a second time.
  Reserved(const Reserved&) = delete;
  Reserved& operator=(const Reserved&) = delete;
  // n must not exceed the mapped size; it is not checked here.
  std::span<const std::byte> first(std::size_t n) const { return {data_, n}; }
  bool ok() const { return data_ != nullptr; }

 private:
  std::size_t size_;
  std::byte* data_ = nullptr;
};

TEST(RecordWriting, RefusesLengthsTheLayoutCannotFrame) {
  Reserved space(std::size_t{1} << 31);
  ASSERT_TRUE(space.ok());
  test::ScratchDir dir;
  const std::string path = dir.File("huge.har");
  std::string msg;
  RecFile lahey;
  ASSERT_TRUE(CreateLaheyFile(lahey, path, false, msg)) << msg;
  // L + 1 + 3 must stay below 2^30 for the trailing marker.
  EXPECT_FALSE(WriteLaheyRec(lahey, space.first((std::size_t{1} << 30) - 4), false, msg));
  EXPECT_EQ(msg, "Record too long to write: 1073741820 bytes; max is 1073741819 [WriteLaheyRec]");
  // The four-byte record head counts towards the length: 2^30 - 8 + 4 = 1073741820, the same
  // one-too-many as above.
  EXPECT_FALSE(WriteRecBuf(lahey, {}, space.first((std::size_t{1} << 30) - 8), false, msg));
  EXPECT_EQ(msg, "Record too long to write: 1073741820 bytes; max is 1073741819 [WriteRecBuf]");
  ASSERT_TRUE(CloseLaheyFile(lahey, msg)) << msg;
  // The refused records left nothing behind; only the byte that opens a Lahey file is there.
  EXPECT_EQ(test::ReadFileBytes(path), Bytes{std::byte{0xFD}});

  RecFile fuji;
  ASSERT_TRUE(CreateLaheyFile(fuji, path, true, msg)) << msg;
  // 2^31 is one more than the largest signed 32-bit integer, 2147483647.
  EXPECT_FALSE(WriteLaheyRec(fuji, space.first(std::size_t{1} << 31), true, msg));
  EXPECT_EQ(msg, "Record too long to write: 2147483648 bytes; max is 2147483647 [WriteLaheyRec]");
  // Head, fixed part and elements are summed: 4 + 4 + (2^31 - 8) = 2^31.
  EXPECT_FALSE(WriteRecBuf(fuji, space.first(4), space.first((std::size_t{1} << 31) - 8), true,
                           msg));
  EXPECT_EQ(msg, "Record too long to write: 2147483648 bytes; max is 2147483647 [WriteRecBuf]");
  ASSERT_TRUE(CloseLaheyFile(fuji, msg)) << msg;
  EXPECT_TRUE(test::ReadFileBytes(path).empty());
}

// Each GetHead call goes through a different owner, so the position and any bytes already buffered
// must travel with the move, by construction first and then by assignment.
TEST(RecFile, AMovedFileReadsOnWhereTheOtherStopped) {
  test::ScratchDir dir;
  const std::string path = dir.Write(
      "two.har", test::FrameFile(Layout::kFujitsu, {test::ToBytes("ABCD"), test::ToBytes("EFGH")}));
  RecFile a;
  bool fujitsu = false;
  std::string msg;
  ASSERT_TRUE(OpenLaheyFile(a, path, fujitsu, msg)) << msg;
  std::string name;
  bool found = false;
  ASSERT_TRUE(GetHead(a, fujitsu, name, found, msg));
  RecFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  ASSERT_TRUE(GetHead(b, fujitsu, name, found, msg));
  EXPECT_EQ(name, "EFGH");
  RecFile c;
  c = std::move(b);
  ASSERT_TRUE(GetHead(c, fujitsu, name, found, msg));
  // The end of the file is no error for GetHead: it returns true and reports the end through
  // found.
  EXPECT_FALSE(found);
  EXPECT_TRUE(c.Close());
}

}  // namespace
}  // namespace olsfit
