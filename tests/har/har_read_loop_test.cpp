// The read loop every whole-file read goes through: what it hands the sink,
// what it tells the reporter, and how a header the sink keeps is priced into
// the ones after it. Nothing of this may reach the console: only the
// whole-file readers' reporter prints.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "har/har_reader.h"
#include "support/memory_status.h"
#include "har/har_reader_test_util.h"

namespace olsfit::test {
namespace {

// Everything the reporter is told, in order.
struct RecordingReporter : HarReadReporter {
  // One line for each call. The wording of a reason is left out and only its absence is marked, so
  // tests can compare whole lists and still notice a missing reason.
  std::vector<std::string> events;
  void FileOpened(bool lahey_layout) override {
    events.push_back(lahey_layout ? "opened Lahey" : "opened Fujitsu");
  }
  void HeaderSkipped(const THeadRecz& head, const std::string& reason) override {
    events.push_back("skipped " + head.Name + (reason.empty() ? " without a reason" : ""));
  }
  void BadHeaderSkipped(std::string_view name, const std::string& reason) override {
    events.push_back("bad " + std::string(name) + (reason.empty() ? " without a reason" : ""));
  }
};

// Runs the read loop with a sink that notes names and, if asked, keeps the headers, while standard
// output is captured to show that nothing was printed.
class HarReadLoopTest : public HarReaderTest {
 protected:
  // Reads path, the sink keeping every header when keep is set; returns the
  // names handed to the sink.
  std::vector<std::string> Read(const std::string& path, bool keep, RecordingReporter& reporter,
                                bool ignore_bad = false) {
    std::vector<std::string> names;
    // Kept headers live until Read returns, so they count as memory in use for the whole rest of
    // the file.
    std::vector<PHeadRec> kept;
    std::string msg;
    ::testing::internal::CaptureStdout();
    const bool read = ReadHarHeaders(path, ignore_bad, reporter,
                                     [&](PHeadRec& head, std::string&) {
                                       // The name has to be copied before the move, which leaves
                                       // head null. A head that is not moved away stays with the
                                       // loop.
                                       names.push_back(head->Name);
                                       if (keep) kept.push_back(std::move(head));
                                       return true;
                                     },
                                     msg);
    // Fetching the text also ends the capture, so it must happen before Read returns, whether or
    // not the read succeeded.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(read) << msg;
    return names;
  }
};

TEST_F(HarReadLoopTest, HandsOverEveryHeaderInFileOrderReservedOnesIncluded) {
  HarFile file;
  file.Add1C("FRST", {"a"}, 1).Add1C("XXHS", {"history"}, 60).Add1C("LAST", {"b"}, 1);
  for (const Layout layout : kLayouts) {
    SCOPED_TRACE(LayoutName(layout));
    RecordingReporter reporter;
    EXPECT_EQ(Read(Write(file, layout), false, reporter),
              (std::vector<std::string>{"FRST", "XXHS", "LAST"}));
    EXPECT_EQ(reporter.events, std::vector<std::string>{layout == Layout::kLahey
                                                            ? "opened Lahey"
                                                            : "opened Fujitsu"});
  }
}

TEST_F(HarReadLoopTest, AHeaderTheSinkKeepsIsPricedIntoTheHeadersAfterIt) {
  const std::string path = Write(TwoSixMegabyteArrays(), Layout::kLahey);
  // 10 MB available. Each array has 1,500,000 values of 4 bytes, about 5.7 MB, so one fits but two
  // together do not.
  const ScopedMemFigures memory(10 * 1024, 0);
  {
    RecordingReporter reporter;
    // A header skipped for lack of memory is not a failure: the read still returns true and the
    // sink simply never sees "TWO ".
    EXPECT_EQ(Read(path, /*keep=*/true, reporter), std::vector<std::string>{"ONE "});
    EXPECT_EQ(reporter.events, (std::vector<std::string>{"opened Lahey", "skipped TWO "}));
  }
  {
    // Headers released by the sink leave their memory to the next ones.
    RecordingReporter reporter;
    EXPECT_EQ(Read(path, /*keep=*/false, reporter), (std::vector<std::string>{"ONE ", "TWO "}));
    EXPECT_EQ(reporter.events, std::vector<std::string>{"opened Lahey"});
  }
}

TEST_F(HarReadLoopTest, BadHeadersArePassedOverOnlyWhenAsked) {
  HarFile file;
  // ODD stands between two good headers, so finding LAST shows that the loop picks up again at the
  // right place after passing it over.
  file.Add1C("FRST", {"a"}, 1)
      .Add(HarName("ODD"))
      .Add(HarDesc("ZZ", "FULL", "unknown type", {2, 1, 1}))
      .Add1C("LAST", {"b"}, 1);
  const std::string path = Write(file, Layout::kFujitsu);
  RecordingReporter reporter;
  EXPECT_EQ(Read(path, false, reporter, /*ignore_bad=*/true),
            (std::vector<std::string>{"FRST", "LAST"}));
  EXPECT_EQ(reporter.events, (std::vector<std::string>{"opened Fujitsu", "bad ODD "}));

  // The same file without permission to ignore bad headers: the read fails, and what would have
  // been an event becomes the message.
  RecordingReporter strict;
  std::string msg;
  EXPECT_FALSE(ReadHarHeaders(path, false, strict, [](PHeadRec&, std::string&) { return true; },
                              msg));
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(msg.rfind("Bad details at header \"ODD \"", 0), 0U) << msg;
}

TEST_F(HarReadLoopTest, ASinkThatFailsEndsTheReadWithItsReason) {
  HarFile file;
  file.Add1C("FRST", {"a"}, 1).Add1C("LAST", {"b"}, 1);
  const std::string path = Write(file, Layout::kLahey);
  RecordingReporter reporter;
  std::vector<std::string> names;
  std::string msg;
  EXPECT_FALSE(ReadHarHeaders(path, false, reporter,
                              [&](PHeadRec& head, std::string& why) {
                                names.push_back(head->Name);
                                // The sink's reason must arrive in msg unchanged, with no function
                                // tags added.
                                why = "no room for " + head->Name;
                                return false;
                              },
                              msg));
  EXPECT_EQ(msg, "no room for FRST");
  // LAST is missing because the loop stops at the first false from the sink.
  EXPECT_EQ(names, std::vector<std::string>{"FRST"});
}

TEST_F(HarReadLoopTest, AnOwnReporterReplacesTheConsoleWarningOfAWholeFileRead) {
  const std::string path = Write(TwoSixMegabyteArrays(), Layout::kFujitsu);
  const ScopedMemFigures memory(10 * 1024, 0);
  RecordingReporter reporter;
  PHarData data;
  bool had_bad = false;
  std::string msg;
  ::testing::internal::CaptureStdout();
  // This overload takes the reporter from the caller, so the skipped array becomes an event and
  // the captured output stays empty. The read still succeeds with the one header that fitted.
  EXPECT_TRUE(ReadHarFile(path, data, false, false, had_bad, reporter, msg)) << msg;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reporter.events, (std::vector<std::string>{"opened Fujitsu", "skipped TWO "}));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->NHeaders, 1);
  EXPECT_FALSE(data->LaheyLayout);
}

}  // namespace
}  // namespace olsfit::test
