// File: regression/run_fixture.h
//
// Runs of the whole program in this process, each in a fresh scratch
// directory that is the current directory for the test (the text report
// goes there), with the console transcript captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "regression/job_file.h"
#include "testing/record_builder.h"

namespace olsfit::test {

struct RunResult {
  int status = -1;
  // The console transcript with the elapsed time replaced by "#.##" (the
  // time must be written with exactly two decimals to be replaced).
  std::string transcript;
};

class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the job's file as name in the scratch directory.
  void WriteJob(const std::string& name, const std::vector<HeaderRecords>& headers,
                Layout layout = Layout::kFujitsu);
  RunResult Run(const std::vector<std::string>& args);
  // The text of a file of the scratch directory ("" when it does not exist).
  std::string ReadText(const std::string& name) const;
  bool Exists(const std::string& name) const;

  ScratchDir scratch_;

 private:
  std::filesystem::path previous_dir_;
};

// The transcript with the seconds of its "Time taken = " line replaced by
// "#.##" when they are written with exactly two decimals.
std::string MaskElapsedTime(const std::string& transcript);

// The text of an expected-output file of tests/regression/expected.
std::string ExpectedText(const std::string& name);

}  // namespace olsfit::test
