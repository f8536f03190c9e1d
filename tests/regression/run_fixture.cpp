/*
 * Runs the program inside the test process and collects its exit status and console text. SetUp
 * moves the process into the scratch directory and TearDown moves it back, so files written under
 * relative names during a run are found by the helpers that read through scratch_.
 */
#include "regression/run_fixture.h"

#include <fstream>
#include <sstream>

#include "regression/olsfit_run.h"

namespace olsfit::test {

std::string MaskElapsedTime(const std::string& transcript) {
  const std::string head = "Time taken = ";
  const std::string tail = " seconds\n";
  // The last occurrence is taken, so an earlier line with the same words stays as it was.
  const size_t at = transcript.rfind(head);
  if (at == std::string::npos) return transcript;
  const size_t number = at + head.size();
  const size_t end = transcript.find(tail, number);
  if (end == std::string::npos) return transcript;
  const std::string seconds = transcript.substr(number, end - number);
  const size_t point = seconds.find('.');
  // For "12.34" point is 2 and the size 5, which passes; "12.3" and ".50" fail, and the transcript
  // then comes back unchanged.
  const bool two_decimals = point != std::string::npos && point > 0 &&
                            seconds.size() == point + 3 &&
                            seconds.find_first_not_of("0123456789.") == std::string::npos;
  if (!two_decimals) return transcript;
  return transcript.substr(0, number) + "#.##" + transcript.substr(end);
}

void RunFixture::SetUp() {
  previous_dir_ = std::filesystem::current_path();
  std::filesystem::current_path(scratch_.path());
}

void RunFixture::TearDown() { std::filesystem::current_path(previous_dir_); }

void RunFixture::WriteJob(const std::string& name, const std::vector<HeaderRecords>& headers,
                          Layout layout) {
  scratch_.Write(name, HarFileBytes(headers, layout));
}

RunResult RunFixture::Run(const std::vector<std::string>& args) {
  std::ostringstream out;
  // The program reads from an empty stream, so a prompt meets end of file at once instead of
  // waiting.
  std::istringstream in;
  RunResult result;
  result.status = RunOlsfit(args, out, in);
  result.transcript = MaskElapsedTime(out.str());
  return result;
}

std::string RunFixture::ReadText(const std::string& name) const {
  std::ifstream in(scratch_.File(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool RunFixture::Exists(const std::string& name) const {
  return std::filesystem::exists(scratch_.File(name));
}

std::string ExpectedText(const std::string& name) {
  std::ifstream in(std::string(REGRESSION_EXPECTED_DIR) + "/" + name, std::ios::binary);
  // A missing file fails the test without stopping it; the text returned is then empty.
  EXPECT_TRUE(in.good()) << "missing expected file " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace olsfit::test
