/*
 * Prices, checks and builds seven-dimensional arrays of singles, releases them and counts their
 * nonzero elements. An allocation empties the record first, then compares an estimate with the
 * memory at hand, and only then builds the block; sizes and root flag are set once the block is
 * obtained. Size arithmetic saturates at the 64-bit limits, so a huge product cannot wrap round to
 * a small one that would pass the check. Failures come back as false with a message that gains
 * tags on the way out.
 */
#include "support/memory_mat7.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "support/memory_status.h"
#include "support/message.h"
#include "support/wide_clones.h"

namespace olsfit {
namespace {

// Estimates work with sizes from files, whose products can exceed 64 bits;
// they saturate instead, which still refuses the array.
int64_t SatMul(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  // An overflowing product has two nonzero factors, so comparing their signs tells which limit was
  // passed.
  return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min()
                              : std::numeric_limits<int64_t>::max();
}

int64_t SatAdd(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  // A sum overflows only when both terms have the same sign, so the sign of a decides the limit.
  return a < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

std::string AllocArr7Tag(ArrElemType type) {
  return "AllocArr7UK (" + std::string(ArrElemTypeName(type)) + ")";
}

std::string AllocMat7Tag(ArrElemType type) {
  return "AllocMat7UK (" + std::string(ArrElemTypeName(type)) + ")";
}

}  // namespace

TDims7 OnesDims7() {
  TDims7 dims;
  dims.Items.fill(1);
  return dims;
}

TDims7 MakeDims7(std::initializer_list<int32_t> file_order_sizes) {
  TDims7 dims = OnesDims7();
  int k = 1;
  for (const int32_t size : file_order_sizes) {
    // An eighth size would land in slot 0, before the array, so further sizes are ignored.
    if (k > 7) break;
    dims[8 - k] = size;
    ++k;
  }
  return dims;
}

// ---------------------------------------------------------------------------

bool TMat7::Build(const TDims7& dims, std::string& msg, std::string_view tag) {
  Reset();
  if (dims[1] < 0) return FailWith(msg, "Size<0", tag);
  int64_t count = 1;
  // One size of 0 keeps the count at 0 through the later factors; the record then has a root but
  // no elements.
  for (const int32_t d : dims) count = d > 0 ? SatMul(count, d) : 0;
  if (!SafeGetSlots(values_, count, msg, tag)) return false;
  // Set only after the block is obtained, so a failed request still shows no root and sizes of 0.
  Dims = dims;
  has_root_ = true;
  return true;
}

void TMat7::Reset() {
  // Swapping with an empty temporary gives the storage back at the end of the statement; clearing
  // would keep the capacity.
  LargeVector<float>().swap(values_);
  has_root_ = false;
  Dims = TDims7{};
  NBadValues = 0;
  NNonZero = 0;
  NTotal = 0;
}

size_t TMat7::Offset(const TDims7& idx) const {
  size_t offset = 0;
  for (int s = 1; s <= 7; ++s) {
    // Nested form of the row-major sum, with no range check. With D6 = 3, D7 = 10 and the other
    // sizes 1, index 2 in slot 6 and 4 in slot 7 give 1 * 10 + 3 = 13.
    offset = offset * static_cast<size_t>(Dims[s]) + static_cast<size_t>(idx[s] - 1);
  }
  return offset;
}

size_t TMat7::ElemOffset(const std::array<int32_t, 7>& file_order) const {
  TDims7 idx;
  for (int k = 1; k <= 7; ++k) idx[8 - k] = file_order[static_cast<size_t>(k - 1)];
  return Offset(idx);
}

// ---------------------------------------------------------------------------

int64_t Arr7ElementCount(const TDims7& dims) {
  int64_t product = 1;
  for (const int32_t d : dims) product = SatMul(product, d);
  return product;
}

std::string DimsText(const TDims7& dims, int count) {
  if (count <= 0) return "1";
  std::string text;
  // Counts above 7 stop at slot 1. Sizes (1,1,1,1,1,3,10) with count 2 give "10*3".
  for (int s = 7; s > 7 - count && s >= 1; --s) {
    if (!text.empty()) text += '*';
    text += std::to_string(dims[s]);
  }
  return text;
}

TArr7MemoryKB Arr7MemoryKB(const TDims7& dims, int32_t elem_size) {
  // The pointer entries of a tree of blocks: P1 + ... + P6, Pk = D1·…·Dk,
  // which is also the number of blocks below the root.
  int64_t product = 1;
  int64_t pointers = 0;
  // With D6 = 20, D7 = 300000 and the other sizes 1, the products are 1 five times and then 20: 25
  // pointers, and 6000000 elements.
  for (int s = 1; s <= 6; ++s) {
    product = SatMul(product, dims[s]);
    pointers = SatAdd(pointers, product);
  }
  const int64_t elements = SatMul(product, dims[7]);
  TArr7MemoryKB kb;
  kb.Data = RoundBytesToKB(SatMul(elements, elem_size));
  kb.Pointers = RoundBytesToKB(SatMul(pointers, 4));
  kb.Overhead = RoundBytesToKB(SatMul(pointers, dims[7] == 1 ? 8 : 4));
  kb.Total = SatAdd(SatAdd(kb.Data, kb.Pointers), kb.Overhead);
  return kb;
}

bool CheckArr7Memory(const TDims7& dims, ArrElemType type, std::string& msg) {
  msg.clear();
  // This test comes before the estimate, so an oversized dimension gets its own message even when
  // memory would suffice.
  for (const int32_t d : dims) {
    if (d > kMaxArr7Dim) {
      msg = "Dimension too large(" + std::to_string(d) + "), max is " +
            std::to_string(kMaxArr7Dim);
      return false;
    }
  }
  const TArr7MemoryKB need = Arr7MemoryKB(dims, ArrElemSize(type));
  const int64_t available = AvailableMemoryKB();
  if (available >= need.Total) return true;
  const std::string name(ArrElemTypeName(type));
  const std::string crlf(kMsgBreak);
  // Each figure is cut to whole MB separately, so 1023 KB reads as 0 and the parts need not add up
  // to the total.
  msg = "Not enough memory for " + name + " array size (" + DimsText(dims, 7) + ") " + crlf +
        "Required: " + std::to_string(need.Total / 1024) + " MB, " + "[" + name +
        "s:" + std::to_string(need.Data / 1024) + "MB, " +
        "Pointers:" + std::to_string(need.Pointers / 1024) + "MB, " +
        "Heap overhead:" + std::to_string(need.Overhead / 1024) + "MB]" + crlf +
        "Available: " + std::to_string(available / 1024) +
        " MB.   Already used: " + std::to_string(UsedMemoryKB() / 1024) + " MB. " + crlf;
  return false;
}

bool CheckRealArr7Memory(const TDims7& dims, std::string& msg) {
  return CheckArr7Memory(dims, ArrElemType::kReal, msg);
}

bool AllocMat7UK(TMat7& mat, const TDims7& dims, ArrElemType type, std::string& msg) {
  msg.clear();
  // The old array goes before the check, so its contents are lost even when the new request is
  // refused.
  mat.Reset();
  bool ok = CheckArr7Memory(dims, type, msg);
  if (ok) {
    // Skipped after a failed check, because Build could overwrite the message that explains the
    // refusal.
    ok = mat.Build(dims, msg, "SafeGetMem2");
  }
  if (!ok) {
    mat.Reset();
    (void)Fail(msg, AllocArr7Tag(type));
    return Fail(msg, AllocMat7Tag(type));
  }
  return true;
}

bool FreeMat7UK(TMat7& mat, ArrElemType /*type*/, std::string& msg) {
  msg.clear();
  mat.Reset();
  return true;
}

bool AllocRealMat7(TMat7& mat, const TDims7& dims, std::string& msg) {
  return AllocMat7UK(mat, dims, ArrElemType::kReal, msg);
}

bool FreeRealMat7(TMat7& mat, std::string& msg) { return FreeMat7UK(mat, ArrElemType::kReal, msg); }

bool FreeBoolMat7(TBoolArr7& root, const TDims7& /*dims*/, std::string& msg) {
  msg.clear();
  TBoolArr7().swap(root);
  return true;
}

namespace {

// Every array the writer stores is counted whole to choose its storage:
// built for wide vectors too (support/wide_clones.h).
OLSFIT_WIDE_CLONES int64_t NonZeroCount(const float* values, std::size_t count) {
  int64_t nonzero = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // A NaN is neither above nor below zero, so it is not counted. Both
    // comparisons are taken, without a branch: on values of random sign the
    // branch of a short-circuit test was mispredicted half the time and kept
    // the loop scalar, 35 times slower.
    nonzero += static_cast<int64_t>((values[i] > 0.0f) | (values[i] < 0.0f));
  }
  return nonzero;
}

}  // namespace

bool CountNonZeroes(TMat7& mat, std::string& msg) {
  msg.clear();
  // An array with a size of 0 has a root and passes with both counts 0; without a root the old
  // counts stay as they were.
  if (!mat.HasRoot()) return FailWith(msg, kMsgUnexpectedNil, "CountNonZeroes");
  const int64_t nonzero = NonZeroCount(mat.Values().data(), mat.Values().size());
  mat.NTotal = Arr7ElementCount(mat.Dims);
  mat.NNonZero = nonzero;
  return true;
}

}  // namespace olsfit
