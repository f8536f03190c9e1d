/*
 * Wraps the reader's results for tests, reporting failures through EXPECT so that a value can
 * still be returned.
 */
#include "testing/har_files.h"

#include <gtest/gtest.h>

#include "har/har_reader.h"

namespace olsfit::test {

PHarData ReadHarBack(const std::string& path, bool ignore_bad_headers, std::string* message) {
  PHarData data;
  bool had_bad = false;
  std::string msg;
  EXPECT_TRUE(ReadHarFile(path, data, /*sort_headers=*/false, ignore_bad_headers, had_bad, msg))
      << msg;
  if (message != nullptr) *message = msg;
  return data;
}

const THeadRecz& HeaderNamed(const THarData& data, std::string_view name) {
  // Headers count from 1, so an index of 0 or less means not found.
  const std::int32_t i = FindHeader(&data, name);
  EXPECT_GT(i, 0) << name;
  return *data.Headers[i > 0 ? i : 1];
}

std::vector<std::string> StringsOf(const PStrVec& list, std::int32_t n) {
  if (list == nullptr) return {};
  // Element 0 is skipped because strings start at 1; n must not exceed the number of strings.
  const auto last = n < 0 ? list->end() : list->begin() + 1 + n;
  return {list->begin() + 1, last};
}

std::vector<float> ValuesOf(const THeadRecz& head) {
  const auto values = head.HeadMat.Values();
  return {values.begin(), values.end()};
}

}  // namespace olsfit::test
