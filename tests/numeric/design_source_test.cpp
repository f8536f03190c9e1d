#include "numeric/design_source.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace olsfit {
namespace {

// A row's position is 1 + the offset of its dummy column, the column whose
// value is 1: level L (an exact integer from 2 to the levels) gives L − 1;
// the first level, a fraction, a code out of range or not a number gives 0.
// Both ways to the positions (a scan per level for few levels, a test per
// code for many) must give the same, at any offset and block length.
TEST(CategoryPositions, GiveEachRowItsDummyColumnOrNone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    float code;
    std::uint32_t few;   // of 5 levels
    std::uint32_t many;  // of 40 levels
  };
  const Row rows[] = {
      {nan, 0, 0},  {-inf, 0, 0}, {inf, 0, 0},   {-1.0f, 0, 0},      {-0.0f, 0, 0},
      {0.0f, 0, 0}, {0.5f, 0, 0}, {1.0f, 0, 0},  {1.5f, 0, 0},       {2.0f, 1, 1},
      {2.5f, 0, 0}, {5.0f, 4, 4}, {5.5f, 0, 0},  {6.0f, 0, 5},       {40.0f, 0, 39},
      {41.0f, 0, 0}, {1e30f, 0, 0}, {3e9f, 0, 0}, {4.9999995f, 0, 0}, {3.0f, 2, 2},
  };
  constexpr std::size_t kFirst = 3;  // rows of the block start here
  std::vector<float> codes(kFirst, 2.0f);
  for (const Row& row : rows) codes.push_back(row.code);

  for (const int levels : {5, 40}) {
    SCOPED_TRACE(::testing::Message() << levels << " levels");
    const CategoryColumns category{1, levels, codes};
    // Every length up to the whole block: the vector bodies and their tails.
    for (std::size_t count = 1; count <= std::size(rows); ++count) {
      std::vector<std::uint32_t> positions(count, 99);
      CategoryPositions(category, kFirst, positions);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t expected = levels == 5 ? rows[i].few : rows[i].many;
        EXPECT_EQ(positions[i], expected) << "code " << rows[i].code << ", length " << count;
      }
    }
  }
}

}  // namespace
}  // namespace olsfit
