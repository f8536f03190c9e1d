/*
 * Checks the reading side of the record files, from layout detection through single records to
 * header search, with files whose bytes are built in code and written to a scratch directory.
 * Detection and OpenLaheyFile find the layout themselves, while the later tests pass it in and
 * start from OpenRaw. Failures are compared by their full message, to which the layers that handle
 * an error may append their tags, innermost first. The end of the file shows differently by
 * reader: through at_eof, found, an empty message or an error.
 */
#include "recordfile/record_reader.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordfile/ptrarith.h"
#include "recordfile/record_file.h"
#include "testing/record_builder.h"

namespace olsfit {
namespace {

using test::Bytes;
using test::Layout;
using test::PayloadBuilder;

const char* LayoutName(Layout layout) { return layout == Layout::kFujitsu ? "Fujitsu" : "Lahey"; }

Bytes Name(std::string_view name) { return test::ToBytes(name); }

// A record of the HAR format: RecHead, then n filler bytes.
Bytes Body(std::size_t n) {
  // RecHead takes four bytes, so Body(96) is a record of 100 bytes and Body(0) one of 4, as long
  // as a header name.
  return PayloadBuilder().RecHead().Fill(n, std::byte{'x'}).bytes();
}

// Opens a file built in code for record reads, past the 0xFD of the Lahey
// layout.
RecFile OpenRaw(const std::string& path, Layout layout) {
  RecFile f;
  // An EXPECT, because ASSERT macros return without a value and cannot be used in a function that
  // returns a RecFile.
  EXPECT_TRUE(f.OpenForReading(path));
  if (layout == Layout::kLahey) SkipBytes(f, 1);
  return f;
}

// ---------------------------------------------------------------- detection

TEST(IsWhichLaheyFile, RecognisesEachLayout) {
  struct Case {
    const char* name;
    Bytes content;
    bool fujitsu;
  };
  // The seven records need Lahey leading markers of different sizes: 4 and 7 bytes take one, 84
  // takes two and 70004 takes three.
  const std::vector<Case> cases = {
      {"Lahey, one 4-byte record", test::FrameFile(Layout::kLahey, {Name("ABCD")}), false},
      {"Lahey, seven records",
       test::FrameFile(Layout::kLahey, {Name("ABCD"), Body(80), Body(3), Body(70000), Name("EFGH"),
                                        Body(5), Body(0)}),
       false},
      {"Fujitsu, one 4-byte record", test::FrameFile(Layout::kFujitsu, {Name("ABCD")}), true},
      {"Fujitsu, seven records",
       test::FrameFile(Layout::kFujitsu, {Name("ABCD"), Body(80), Body(3), Body(70000),
                                          Name("EFGH"), Body(5), Body(0)}),
       true},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("layout.har", c.content);
    // Starts with the wrong answer, so a detection that leaves the flag alone fails; the stale
    // message likewise has to be cleared.
    bool fujitsu = !c.fujitsu;
    std::string msg = "stale";
    EXPECT_TRUE(IsWhichLaheyFile(path, fujitsu, msg));
    EXPECT_EQ(fujitsu, c.fujitsu);
    EXPECT_EQ(msg, "");
    EXPECT_TRUE(IsLaheyFile(path, msg));
  }
}

// Detection fails when neither layout fits, and msg then comes from the Fujitsu attempt. A damaged
// Lahey file is therefore described by how its bytes read as a Fujitsu file, not by its real
// damage.
TEST(IsWhichLaheyFile, ReportsTheFujitsuAttemptWhenBothFail) {
  Bytes lahey_first_5 = test::FrameFile(Layout::kLahey, {Name("ABCDE"), Name("FGHI")});
  Bytes lahey_bad_trailer = test::FrameFile(Layout::kLahey, {Name("ABCD"), Body(10), Body(20)});
  // The third record's trailer is hit: detection must look beyond the first record to refuse this
  // file.
  lahey_bad_trailer.back() = std::byte{0x00};
  Bytes lahey_too_long = test::FrameFile(Layout::kLahey, {Name("ABCD")});
  test::Append(lahey_too_long, test::LaheyLeadingMarker(8000001));
  Bytes fuji_bad_trailer = test::FrameFile(Layout::kFujitsu, {Name("ABCD"), Body(10)});
  // The trailer is little-endian and this is its high byte, so 14 becomes 14 + 2^24.
  fuji_bad_trailer.back() = std::byte{0x01};
  Bytes fuji_cut = test::FrameFile(Layout::kFujitsu, {Name("ABCD"), Body(10)});
  // Removes the four-byte trailer and two bytes of data, so the read of the data comes up short.
  fuji_cut.resize(fuji_cut.size() - 6);
  Bytes fuji_cut_trailer = test::FrameFile(Layout::kFujitsu, {Name("ABCD")});
  fuji_cut_trailer.pop_back();

  struct Case {
    const char* name;
    Bytes content;
    std::string msg;
  };
  // A tag between [FileRead] and [IsWhichLaheyFile] names the marker routine that failed; a cut
  // inside the data has none, as no marker was being read.
  const std::vector<Case> cases = {
      {"only the byte 0xFD", {std::byte{0xFD}},
       "Unexpected end-of-file [FileRead] [FujiGetRecLen] [IsWhichLaheyFile]"},
      {"three bytes, not 0xFD", test::ToBytes("abc"),
       "Unexpected end-of-file [FileRead] [FujiGetRecLen] [IsWhichLaheyFile]"},
      // FD 14 'A' 'B' read as a Fujitsu length is far beyond the limit.
      {"Lahey, first record 5 bytes", lahey_first_5, "File record too long [IsWhichLaheyFile]"},
      {"Lahey, damaged trailer", lahey_bad_trailer, "File record too long [IsWhichLaheyFile]"},
      {"Lahey, record too long", lahey_too_long, "File record too long [IsWhichLaheyFile]"},
      {"a text file", test::ToBytes("hello world\n"), "File record too long [IsWhichLaheyFile]"},
      {"Fujitsu, first record 8 bytes", test::FrameFile(Layout::kFujitsu, {Name("ABCDEFGH")}),
       "First record not length 4 [IsWhichLaheyFile]"},
      {"Fujitsu, first record empty", test::FrameFile(Layout::kFujitsu, {Bytes{}}),
       "First record not length 4 [IsWhichLaheyFile]"},
      {"Fujitsu, negative length", PayloadBuilder().Int32(-4).Text("ABCD").Int32(-4),
       "RecLen<0 [FujiGetRecLen] [IsWhichLaheyFile]"},
      {"Fujitsu, damaged trailer", fuji_bad_trailer,
       "Bad RecLenCheck value [FujiChkRecLen] [IsWhichLaheyFile]"},
      {"Fujitsu, cut inside a record", fuji_cut,
       "Unexpected end-of-file [FileRead] [IsWhichLaheyFile]"},
      {"Fujitsu, cut inside a trailer", fuji_cut_trailer,
       "Unexpected end-of-file [FileRead] [FujiChkRecLen] [IsWhichLaheyFile]"},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("bad.har", c.content);
    bool fujitsu = false;
    std::string msg;
    EXPECT_FALSE(IsWhichLaheyFile(path, fujitsu, msg));
    EXPECT_EQ(msg, c.msg);
    // IsLaheyFile gives the same answer without the layout and adds no tag of its own.
    EXPECT_FALSE(IsLaheyFile(path, msg));
    EXPECT_EQ(msg, c.msg);
  }
}

TEST(IsWhichLaheyFile, NamesTheFileWhenItIsMissingOrEmpty) {
  test::ScratchDir dir;
  const std::string missing = dir.File("missing.har");
  const std::string empty = dir.Write("empty.har", Bytes{});
  bool fujitsu = false;
  std::string msg;
  // These cases are told apart from a bad format, and unlike the format errors their messages
  // carry the path.
  EXPECT_FALSE(IsWhichLaheyFile(missing, fujitsu, msg));
  EXPECT_EQ(msg, "No such file:" + missing + ": No such file or directory [IsWhichLaheyFile]");
  EXPECT_FALSE(IsWhichLaheyFile(empty, fujitsu, msg));
  EXPECT_EQ(msg, "Empty file:" + empty + " [IsWhichLaheyFile]");
  // A directory is no file to read records from.
  EXPECT_FALSE(IsWhichLaheyFile(dir.path(), fujitsu, msg));
  EXPECT_EQ(msg, dir.path() + " is a directory, not a file [IsWhichLaheyFile]");
}

// ------------------------------------------------------------------ opening

TEST(OpenLaheyFile, LeavesTheFileAtItsFirstRecord) {
  test::ScratchDir dir;
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const std::string path = dir.Write("open.har", test::FrameFile(layout, {Name("abcd"), Body(9)}));
    RecFile f;
    bool fujitsu = layout == Layout::kLahey;
    std::string msg;
    ASSERT_TRUE(OpenLaheyFile(f, path, fujitsu, msg)) << msg;
    EXPECT_EQ(fujitsu, layout == Layout::kFujitsu);
    EXPECT_EQ(f.mode(), RecFile::Mode::kRead);
    std::string name;
    bool found = false;
    // Reading the header at once proves the position: had the 0xFD not been passed, it would be
    // taken as part of a Lahey marker. The name comes back in upper case.
    ASSERT_TRUE(GetHead(f, fujitsu, name, found, msg)) << msg;
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "ABCD");
  }
}

TEST(OpenLaheyFile, PassesOnTheDetectionFailureAndLeavesTheFileClosed) {
  test::ScratchDir dir;
  const std::string path = dir.WriteText("notes.txt", "just text");
  RecFile f;
  ASSERT_TRUE(f.OpenForReading(path));  // open before: OpenLaheyFile must close it
  bool fujitsu = false;
  std::string msg;
  EXPECT_FALSE(OpenLaheyFile(f, path, fujitsu, msg));
  EXPECT_EQ(msg, "File record too long [IsWhichLaheyFile] [OpenLaheyFile]");
  EXPECT_FALSE(f.IsOpen());
}

// ------------------------------------------------------------------ reading

// Where a file cut at a given length stops a reader: the records before the
// cut read cleanly, then the piece the cut falls in decides the message.
struct Framing {
  std::size_t lead;
  std::size_t data;
  std::size_t trail;
};

// cut is the number of bytes kept, and whole_records receives how many records lie before it. For
// a Lahey file starting with ABCD, the pieces end at offsets 2, 6 and 7: a cut at 5 falls in the
// data, at 6 it loses the trailer, and at 7 it is a clean end after one record.
std::string ExpectedAfterCut(Layout layout, const std::vector<Framing>& records, std::size_t cut,
                             std::size_t& whole_records) {
  const bool fujitsu = layout == Layout::kFujitsu;
  // The Lahey file starts with the 0xFD, so its first record is at offset 1.
  std::size_t at = fujitsu ? 0 : 1;
  whole_records = 0;
  for (const Framing& r : records) {
    // Has to come first: a cut between two records also passes the next test, but there the reader
    // finds a normal end and no error.
    if (cut == at) return "";
    if (cut < at + r.lead) {
      return std::string("Unexpected end-of-file [FileRead] ") +
             (fujitsu ? "[FujiGetRecLen]" : "[GetRecLenA]") + " [GetLaheyRecA]";
    }
    // GetLaheyRecA reads the data itself, so no marker routine appears in the message.
    if (cut < at + r.lead + r.data) return "Unexpected end-of-file [FileRead] [GetLaheyRecA]";
    if (cut < at + r.lead + r.data + r.trail) {
      return std::string("Unexpected end-of-file [FileRead] ") +
             (fujitsu ? "[FujiChkRecLen]" : "[ChkRecLen]") + " [GetLaheyRecA]";
    }
    at += r.lead + r.data + r.trail;
    ++whole_records;
  }
  return "";
}

TEST(GetLaheyRecA, AFileCutAtEveryLengthReadsWhatIsWholeThenFailsExactly) {
  test::ScratchDir dir;
  // Records of 4, 100 and 16384 bytes, whose Lahey markers take one, two and three bytes at either
  // end, so cuts also fall inside a marker.
  const std::vector<Bytes> payloads = {Name("ABCD"), Body(96), Body(16380)};
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    const bool fujitsu = layout == Layout::kFujitsu;
    std::vector<Framing> framing;
    for (const Bytes& p : payloads) {
      const auto len = static_cast<std::uint32_t>(p.size());
      framing.push_back(fujitsu ? Framing{4, p.size(), 4}
                                : Framing{test::LaheyLeadingMarker(len).size(), p.size(),
                                          test::LaheyTrailingMarker(len).size()});
    }
    const Bytes whole = test::FrameFile(layout, payloads);
    // Every cut, except that the inside of a long record's data is sampled.
    std::vector<std::size_t> cuts;
    std::size_t at = fujitsu ? 0 : 1;
    // A file without any record is the shortest case. For Lahey it keeps the 0xFD, which OpenRaw
    // needs to skip.
    cuts.push_back(at);
    for (const Framing& r : framing) {
      const std::size_t data_start = at + r.lead;
      // Runs through the record's end, which is also the start of the next one, so starting at + 1
      // in the next round adds no cut twice.
      for (std::size_t cut = at + 1; cut <= data_start + r.data + r.trail; ++cut) {
        // Interior means more than 16 bytes from both ends of the data. There one cut in 97 is
        // kept, about 170 for the longest record instead of over 16000, each of which writes and
        // reads a file.
        const bool interior = cut > data_start + 16 && cut + 16 < data_start + r.data;
        if (!interior || cut % 97 == 0) cuts.push_back(cut);
      }
      at = data_start + r.data + r.trail;
    }
    ASSERT_EQ(at, whole.size());
    for (std::size_t cut : cuts) {
      SCOPED_TRACE(std::string(LayoutName(layout)) + " cut at " + std::to_string(cut));
      std::size_t expected_records = 0;
      const std::string expected = ExpectedAfterCut(layout, framing, cut, expected_records);
      const std::string path = dir.Write("cut.har", Bytes(whole.begin(), whole.begin() + cut));
      RecFile f = OpenRaw(path, layout);
      std::size_t records = 0;
      std::string msg;
      for (;;) {
        std::int32_t l = 0;
        bool at_eof = false;
        // A failure and the end of the file both leave the loop; the message compared afterwards
        // tells them apart, being empty at the end.
        if (!GetLaheyRecA(f, RecBuffer(f), fujitsu, l, at_eof, msg) || at_eof) break;
        ASSERT_LT(records, payloads.size());
        EXPECT_EQ(static_cast<std::size_t>(l), payloads[records].size());
        ++records;
      }
      EXPECT_EQ(records, expected_records);
      ASSERT_EQ(msg, expected);
    }
  }
}

TEST(GetLaheyRecA, DamagedMarkersAreReportedByTheirCheck) {
  Bytes lahey_nextra = test::FrameFile(Layout::kLahey, {Body(96)});  // trailer 01 99 (T=102)
  lahey_nextra.back() = std::byte{0x98};                             // extra count 0, not 1
  Bytes lahey_value = test::FrameFile(Layout::kLahey, {Body(96)});
  lahey_value.back() = std::byte{0x9D};  // T=103
  Bytes fuji_value = test::FrameFile(Layout::kFujitsu, {Body(96)});
  // The low byte of the little-endian trailer: 100 becomes 99.
  fuji_value[fuji_value.size() - 4] = std::byte{99};

  struct Case {
    const char* name;
    Layout layout;
    Bytes content;
    std::string msg;
  };
  const std::vector<Case> cases = {
      {"Lahey extra count", Layout::kLahey, lahey_nextra,
       "Bad NExtraCheck value [ChkRecLen] [GetLaheyRecA]"},
      {"Lahey value", Layout::kLahey, lahey_value, "Bad RecLenCheck value [ChkRecLen] [GetLaheyRecA]"},
      {"Fujitsu value", Layout::kFujitsu, fuji_value,
       "Bad RecLenCheck value [FujiChkRecLen] [GetLaheyRecA]"},
      {"Fujitsu negative", Layout::kFujitsu, PayloadBuilder().Int32(-1).Int32(-1),
       "RecLen<0 [FujiGetRecLen] [GetLaheyRecA]"},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecFile f = OpenRaw(dir.Write("damaged.har", c.content), c.layout);
    std::int32_t l = 0;
    bool at_eof = false;
    std::string msg;
    EXPECT_FALSE(GetLaheyRecA(f, RecBuffer(f), c.layout == Layout::kFujitsu, l, at_eof, msg));
    EXPECT_EQ(msg, c.msg);
  }
}

TEST(GetLaheyRecA, AcceptsARecordOfTheLimitAndRefusesOneByteMore) {
  test::ScratchDir dir;
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const bool fujitsu = layout == Layout::kFujitsu;
    Bytes at_limit(static_cast<std::size_t>(kMaxRecLen), std::byte{'q'});
    // A different last byte shows whether the read reached the very end.
    at_limit.back() = std::byte{'z'};
    RecFile f = OpenRaw(dir.Write("limit.har", test::FrameFile(layout, {at_limit})), layout);
    std::int32_t l = 0;
    std::string msg;
    ASSERT_TRUE(GetLaheyRec(f, RecBuffer(f), fujitsu, l, msg)) << msg;
    EXPECT_EQ(l, kMaxRecLen);
    EXPECT_EQ(RecBuffer(f)[static_cast<std::size_t>(kMaxRecLen) - 1], std::byte{'z'});

    // Only the leading marker is needed: the length is refused before the
    // data is read.
    Bytes over = fujitsu ? PayloadBuilder().Int32(kMaxRecLen + 1).bytes()
                         : test::LaheyLeadingMarker(kMaxRecLen + 1);
    // OpenRaw skips one byte, and the marker alone has no 0xFD in front.
    if (!fujitsu) over.insert(over.begin(), std::byte{0xFD});
    RecFile g = OpenRaw(dir.Write("over.har", over), layout);
    EXPECT_FALSE(GetLaheyRec(g, RecBuffer(g), fujitsu, l, msg));
    // The Fujitsu message gives the length and the limit, the Lahey one does not. GetLaheyRec adds
    // no tag in either case.
    EXPECT_EQ(msg, fujitsu ? "File record too long: is 8000001; max is 8000000 [GetLaheyRecA]"
                           : "File record too long [GetLaheyRecA]");
  }
}

TEST(GetLaheyRec, TheEndOfTheFileIsFalseWithAnEmptyMessage) {
  test::ScratchDir dir;
  RecFile f = OpenRaw(dir.Write("one.har", test::FrameFile(Layout::kFujitsu, {Name("ABCD")})),
                      Layout::kFujitsu);
  std::int32_t l = 0;
  std::string msg;
  ASSERT_TRUE(GetLaheyRec(f, RecBuffer(f), true, l, msg));
  // GetLaheyRec has no at_eof argument, so callers tell the end of the file from a failure by the
  // empty message.
  EXPECT_FALSE(GetLaheyRec(f, RecBuffer(f), true, l, msg));
  EXPECT_EQ(msg, "");
}

// ---------------------------------------------------------------- splitting

TEST(GetRecBuf, SplitsAFixedPartAndWholeElements) {
  test::ScratchDir dir;
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const Bytes record =
        PayloadBuilder().RecHead().Int32(3).Text("FULL").Float(1.5F).Float(-2.0F).Float(8.25F);
    RecFile f = OpenRaw(dir.Write("split.har", test::FrameFile(layout, {record})), layout);
    RecParts parts;
    std::string msg;
    // RecHead is passed over and belongs to neither part: of 24 bytes, 4 are RecHead, 8 are fixed,
    // and the remaining 12 make three elements of 4.
    ASSERT_TRUE(GetRecBuf(f, 8, 4, layout == Layout::kFujitsu, parts, msg)) << msg;
    ASSERT_EQ(parts.fixed.size(), 8U);
    ReadCursor fixed(parts.fixed);
    EXPECT_EQ(fixed.ReadInt32(), 3);
    EXPECT_EQ(fixed.ReadText(4), "FULL");
    ASSERT_EQ(parts.count, 3);
    ReadCursor elements(parts.elements);
    EXPECT_EQ(elements.ReadSingle(), 1.5F);
    EXPECT_EQ(elements.ReadSingle(), -2.0F);
    EXPECT_EQ(elements.ReadSingle(), 8.25F);
    EXPECT_EQ(elements.Remaining(), 0U);
  }
}

// The file's record buffer grows with the records: a long record after short
// ones, and short ones after it, each come back whole.
TEST(GetRecBuf, RecordsOfGrowingAndShrinkingLengthComeBackWhole) {
  test::ScratchDir dir;
  // The last length plus the four bytes of RecHead is exactly kMaxRecLen.
  const std::vector<std::size_t> lengths = {8,      5000, 3,
                                            300000, 16,   static_cast<std::size_t>(kMaxRecLen) - 4};
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    std::vector<Bytes> records;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      // Each record has its own letter, so bytes left over from an earlier, longer one would be
      // noticed.
      records.push_back(PayloadBuilder()
                            .RecHead()
                            .Fill(lengths[k], static_cast<std::byte>('a' + k))
                            .bytes());
    }
    RecFile f = OpenRaw(dir.Write("lengths.har", test::FrameFile(layout, records)), layout);
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      RecParts parts;
      std::string msg;
      ASSERT_TRUE(GetRecBuf(f, 0, 1, layout == Layout::kFujitsu, parts, msg)) << msg;
      ASSERT_EQ(parts.elements.size(), lengths[k]);
      EXPECT_TRUE(std::all_of(parts.elements.begin(), parts.elements.end(), [k](std::byte b) {
        return b == static_cast<std::byte>('a' + k);
      })) << "record " << k;
    }
  }
}

TEST(GetRecBuf, RefusesRecordsThatDoNotSplit) {
  struct Case {
    const char* name;
    Bytes record;
    std::size_t fixed;
    std::size_t elem;
    bool ok;
    std::int32_t count;
    std::string msg;
  };
  // A record must hold RecHead and the fixed part, and the message shows its length over that
  // minimum: 4/8 is 4 bytes where 4+4 are needed. The rest must divide evenly: 10 bytes make no
  // whole number of 4-byte elements, but after 3 fixed bytes they leave 7 of size 1. No rest at
  // all is valid and counts 0.
  const std::vector<Case> cases = {
      {"4-byte record, no fixed part", Name("    "), 0, 4, true, 0, ""},
      {"4-byte record, fixed part 4", Name("    "), 4, 1, false, 0,
       "Record too Short 4/8 [GetRecBuf]"},
      {"shorter than RecHead", Name("ab"), 0, 1, false, 0, "Record too Short 2/4 [GetRecBuf]"},
      {"element size 0", Body(8), 0, 0, false, 0, "sizelms=0 [GetRecBuf]"},
      {"half an element", Body(10), 0, 4, false, 0, "Non-Unit Record Length [GetRecBuf]"},
      {"bytes as elements", Body(10), 3, 1, true, 7, ""},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecFile f = OpenRaw(dir.Write("split.har", test::FrameFile(Layout::kFujitsu, {c.record})),
                        Layout::kFujitsu);
    RecParts parts;
    std::string msg;
    EXPECT_EQ(GetRecBuf(f, c.fixed, c.elem, true, parts, msg), c.ok);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(parts.count, c.count);
  }
}

TEST(GetRecBuf, CarriesTheRecordLayersTagsAndCountsTheEndAsFailure) {
  test::ScratchDir dir;
  Bytes cut = test::FrameFile(Layout::kLahey, {Body(96)});
  // Leaves one byte of the two-byte trailer, so the length check is what fails and each caller up
  // to GetRecBuf adds its tag.
  cut.pop_back();
  RecFile f = OpenRaw(dir.Write("cut.har", cut), Layout::kLahey);
  RecParts parts;
  std::string msg;
  EXPECT_FALSE(GetRecBuf(f, 0, 1, false, parts, msg));
  EXPECT_EQ(msg, "Unexpected end-of-file [FileRead] [ChkRecLen] [GetLaheyRecA] [GetRecBuf]");

  RecFile g = OpenRaw(dir.Write("empty.har", Bytes{}), Layout::kFujitsu);
  // GetRecBuf treats a record as required, so the end of the file is an error with text here,
  // unlike the empty message of GetLaheyRec.
  EXPECT_FALSE(GetRecBuf(g, 0, 1, true, parts, msg));
  EXPECT_EQ(msg, "Unexpected end of file: a record is missing [GetRecBuf]");
}

TEST(GetRecBufInts, DecodesLeadingIntegersAndIgnoresTheRest) {
  test::ScratchDir dir;
  const Bytes record = PayloadBuilder().RecHead().Int32(7).Int32(-3).Int32(100000).Text("tail");
  const Bytes short_record = PayloadBuilder().RecHead().Int32(7);
  const std::string path =
      dir.Write("ints.har", test::FrameFile(Layout::kFujitsu, {record, short_record}));
  RecFile f = OpenRaw(path, Layout::kFujitsu);
  // Zeroed first, so ints[3] below shows that the four bytes of "tail" were not decoded as a
  // fourth integer.
  std::array<std::int32_t, kLenIntsArr> ints{};
  std::string msg;
  ASSERT_TRUE(GetRecBufInts(f, 3, true, ints, msg)) << msg;
  EXPECT_EQ(ints[0], 7);
  EXPECT_EQ(ints[1], -3);
  EXPECT_EQ(ints[2], 100000);
  EXPECT_EQ(ints[3], 0);
  // A failure of the record read passes through without this routine's tag.
  EXPECT_FALSE(GetRecBufInts(f, 2, true, ints, msg));
  EXPECT_EQ(msg, "Record too Short 8/12 [GetRecBuf]");
  // Both records are used up by now, yet the message is about the count: it is checked against the
  // array's 15 places before a record is read.
  EXPECT_FALSE(GetRecBufInts(f, 16, true, ints, msg));
  EXPECT_EQ(msg, "NumInt(16)>LenIntsArr(15) [GetRecBufInts]");
}

// ------------------------------------------------------------------ headers

TEST(GetHead, SkipsToEachHeaderNameAndEndsWithBlanks) {
  test::ScratchDir dir;
  // Body(1) is five bytes long, one more than a header name, and must still be skipped.
  const std::vector<Bytes> records = {Name("abc1"), Body(76), Body(200000), Name("x_@ "),
                                      Body(16380), Body(1)};
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const bool fujitsu = layout == Layout::kFujitsu;
    RecFile f = OpenRaw(dir.Write("heads.har", test::FrameFile(layout, records)), layout);
    std::string name;
    bool found = false;
    std::string msg;
    ASSERT_TRUE(GetHead(f, fujitsu, name, found, msg)) << msg;
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "ABC1");
    ASSERT_TRUE(GetHead(f, fujitsu, name, found, msg)) << msg;
    EXPECT_TRUE(found);
    EXPECT_EQ(name, "X_@ ");
    // Running out of headers is no failure: the call returns true with found false and a blank
    // name, and calling again gives the same.
    for (int again = 0; again < 2; ++again) {
      ASSERT_TRUE(GetHead(f, fujitsu, name, found, msg)) << msg;
      EXPECT_FALSE(found);
      EXPECT_EQ(name, "    ");
      EXPECT_EQ(msg, "");
    }
  }
}

// Skipping checks less than reading. In the Lahey layout the trailer is stepped over unchecked,
// with its size known from the leading marker, so NEXT is still found; the Fujitsu layout compares
// it and stops.
TEST(SkipHead, ADamagedSkippedTrailerFailsOnlyInTheFujitsuLayout) {
  test::ScratchDir dir;
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const bool fujitsu = layout == Layout::kFujitsu;
    Bytes content = test::FrameFile(layout, {Body(96)});
    content.back() = std::byte{0x77};  // the trailer's last byte
    // FrameRecord and not FrameFile, which would put a second 0xFD in the middle.
    test::Append(content, test::FrameRecord(layout, Name("NEXT")));
    RecFile f = OpenRaw(dir.Write("skip.har", content), layout);
    std::array<std::byte, 4> name{};
    bool found = false;
    std::string msg;
    if (fujitsu) {
      EXPECT_FALSE(SkipHead(f, name, fujitsu, found, msg));
      EXPECT_EQ(msg, "Bad RecLenCheck value [FujiChkRecLen] [SkipHead]");
    } else {
      ASSERT_TRUE(SkipHead(f, name, fujitsu, found, msg)) << msg;
      EXPECT_TRUE(found);
      EXPECT_EQ(name, (std::array<std::byte, 4>{std::byte{'N'}, std::byte{'E'}, std::byte{'X'},
                                               std::byte{'T'}}));
    }
  }
}

// Skipping does not apply the kMaxRecLen limit. Moving beyond the end is not noticed by itself:
// Fujitsu fails at the trailer it then reads, while Lahey, which does not check the trailer, sees
// the end where the next marker should be and reports no header.
TEST(SkipHead, ARecordLongerThanTheFileEndsItOrFailsTheTrailerRead) {
  test::ScratchDir dir;
  for (Layout layout : {Layout::kLahey, Layout::kFujitsu}) {
    SCOPED_TRACE(LayoutName(layout));
    const bool fujitsu = layout == Layout::kFujitsu;
    // A marker claiming about 1 GiB, far more than the file or RecBuffer.
    Bytes content = fujitsu ? PayloadBuilder().Int32(1 << 30).bytes()
                            : test::LaheyLeadingMarker((1U << 30) - 1);
    if (!fujitsu) content.insert(content.begin(), std::byte{0xFD});
    test::Append(content, Body(20));
    RecFile f = OpenRaw(dir.Write("huge.har", content), layout);
    std::array<std::byte, 4> name{};
    bool found = true;
    std::string msg;
    if (fujitsu) {
      EXPECT_FALSE(SkipHead(f, name, fujitsu, found, msg));
      EXPECT_EQ(msg, "Unexpected end-of-file [FileRead] [FujiChkRecLen] [SkipHead]");
    } else {
      EXPECT_TRUE(SkipHead(f, name, fujitsu, found, msg)) << msg;
      EXPECT_FALSE(found);
    }
  }
}

TEST(SkipHead, AFailedLeadingMarkerCarriesTheTags) {
  test::ScratchDir dir;
  // Two bytes of a four-byte Fujitsu length.
  RecFile f = OpenRaw(dir.Write("cut.har", PayloadBuilder().Char(0x04).Char(0x00).bytes()),
                      Layout::kFujitsu);
  std::string name;
  bool found = true;
  std::string msg;
  // GetHead works through SkipHead, whose tag comes before its own.
  EXPECT_FALSE(GetHead(f, true, name, found, msg));
  EXPECT_EQ(msg, "Unexpected end-of-file [FileRead] [FujiGetRecLen] [SkipHead] [GetHead]");
}

}  // namespace
}  // namespace olsfit
