// Large-page advice is only a hint: whatever the system does with it, a
// vector filled through ResizeFresh holds exactly its value-initialised
// elements, and advice on blocks too small or empty does nothing at all.
#include "support/large_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace olsfit {
namespace {

TEST(ResizeFresh, GivesValueInitialisedElementsOfAnySize) {
  const std::size_t counts[] = {0, 1, 1000, kLargeBlockBytes / sizeof(double) + 3,
                                3 * kLargeBlockBytes / sizeof(double)};
  for (std::size_t count : counts) {
    SCOPED_TRACE(count);
    std::vector<double> v;
    ResizeFresh(v, count);
    ASSERT_EQ(v.size(), count);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; }));
    // The block is ordinary memory: written and read back like any other.
    for (std::size_t i = 0; i < count; i += 4096) v[i] = static_cast<double>(i);
    for (std::size_t i = 0; i < count; i += 4096) EXPECT_EQ(v[i], static_cast<double>(i));
  }
  std::vector<std::string> names;
  ResizeFresh(names, kLargeBlockBytes / sizeof(std::string) + 1);
  EXPECT_TRUE(
      std::all_of(names.begin(), names.end(), [](const std::string& s) { return s.empty(); }));
}

TEST(AdviseLargeBlock, LeavesSmallUnalignedAndEmptyBlocksAlone) {
  AdviseLargeBlock(nullptr, 0);
  AdviseLargeBlock(nullptr, 2 * kLargeBlockBytes);
  std::vector<std::uint8_t> block(kLargeBlockBytes + 1, 7);
  // Neither end on a page boundary: only the whole pages inside are advised.
  AdviseLargeBlock(block.data() + 1, block.size() - 1);
  AdviseLargeBlock(block.data(), 100);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 7; }));
}

}  // namespace
}  // namespace olsfit
