// Large-page advice is only a hint: whatever the system does with it, a
// vector filled through ResizeFresh holds exactly its value-initialised
// elements, and advice on blocks too small or empty does nothing at all.
#include "support/large_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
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
  // Neither end on a page boundary: the advice covers the end pages too,
  // and changes no byte of the block or of its neighbours.
  AdviseLargeBlock(block.data() + 1, block.size() - 1);
  AdviseLargeBlock(block.data(), 100);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 7; }));
}

TEST(LargeBlockCapacity, MakesALargeBlocksMappingWholeLargePages) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::size_t sizes[] = {0, 1, kLargeBlockBytes - 1, kLargeBlockBytes,
                               kLargeBlockBytes + 1, 3 * kLargePage - 4096, 3 * kLargePage - 4095,
                               std::size_t{88} << 20};
  for (std::size_t bytes : sizes) {
    SCOPED_TRACE(bytes);
    const std::size_t capacity = LargeBlockCapacity(bytes);
    if (bytes < kLargeBlockBytes) {
      EXPECT_EQ(capacity, bytes);
      continue;
    }
    // Room for the block, with its header inside the same whole large pages,
    // and less than one large page to spare.
    EXPECT_GE(capacity, bytes);
    EXPECT_EQ((capacity + 4096) % kLargePage, 0u);
    EXPECT_LT(capacity - bytes, kLargePage);
  }
}

TEST(LargeVector, HoldsItsValuesAndPutsLargeBlocksOnLargePageBoundaries) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::size_t counts[] = {0, 1, kLargeBlockBytes / sizeof(float) - 1,
                                kLargeBlockBytes / sizeof(float),
                                5 * kLargePage / sizeof(float) + 7};
  for (std::size_t count : counts) {
    SCOPED_TRACE(count);
    LargeVector<float> v;
    ResizeFresh(v, count);
    ASSERT_EQ(v.size(), count);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; }));
    if (count * sizeof(float) >= kLargeBlockBytes) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % kLargePage, 0u);
    }
    for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<float>(i % 1000);
    // Copies, growth and moves go through the same allocator.
    LargeVector<float> copy = v;
    copy.push_back(1.5f);
    const LargeVector<float> moved = std::move(copy);
    ASSERT_EQ(moved.size(), count + 1);
    EXPECT_TRUE(std::equal(v.begin(), v.end(), moved.begin()));
    EXPECT_EQ(moved.back(), 1.5f);
  }
}

// A block the system cannot give is refused with std::bad_alloc, whether the
// size cannot be rounded to whole large pages or the mapping fails, and an
// element count whose bytes overflow is refused before any size is formed.
TEST(LargeBlockAllocator, RefusesWhatTheSystemCannotGive) {
  const std::size_t refused[] = {static_cast<std::size_t>(-1), std::size_t{1} << 62};
  for (std::size_t bytes : refused) {
    SCOPED_TRACE(bytes);
    EXPECT_THROW((void)AllocateLargeBlock(bytes), std::bad_alloc);
  }
  LargeBlockAllocator<double> allocator;
  EXPECT_THROW((void)allocator.allocate(static_cast<std::size_t>(-1) / 4),
               std::bad_array_new_length);
}

}  // namespace
}  // namespace olsfit
