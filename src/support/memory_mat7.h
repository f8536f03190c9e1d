// File: support/memory_mat7.h
//
// Seven-dimensional real arrays (TMat7) with their memory estimate, check,
// allocation and release, and the nonzero count the HAR writer uses.
//
// The seven sizes D1..D7 are kept in a 1-based TDims7 (slot s = D_s). The HAR
// library keeps a header's dimension k in slot 8 - k, so unused dimensions are
// the leading slots and hold 1. The array is one zero-filled block in which
// slot 7 varies fastest and slot 1 slowest: for a HAR header that is exactly
// the file's column-major order (dimension 1 fastest), so readers and writers
// can move whole runs with Values().
//
// The memory estimate and report still price the array as the classic tree of
// pointer blocks (4 bytes per pointer entry, 4 or 8 bytes of heap overhead per
// block): those figures are part of the messages users see.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/memory.h"

namespace olsfit {

// A fixed array indexed from 1 to N, as the HAR model's lists are.
template <class T, int N>
struct OneBasedArray {
  std::array<T, N> Items{};

  T& operator[](int i) { return Items[static_cast<size_t>(i - 1)]; }
  const T& operator[](int i) const { return Items[static_cast<size_t>(i - 1)]; }
  static constexpr int Size() { return N; }
  auto begin() { return Items.begin(); }
  auto end() { return Items.end(); }
  auto begin() const { return Items.begin(); }
  auto end() const { return Items.end(); }
  friend bool operator==(const OneBasedArray&, const OneBasedArray&) = default;
};

// Seven sizes by slot, [1..7].
using TDims7 = OneBasedArray<int32_t, 7>;
// All seven sizes 1.
TDims7 OnesDims7();
// Sizes of a header of dimensions d1, d2, ... in file order: slot 8 - k holds
// dimension k, unused slots 1. Example: MakeDims7({10, 3}) = (1,1,1,1,1,3,10).
TDims7 MakeDims7(std::initializer_list<int32_t> file_order_sizes);

// A seven-dimensional array of singles with its bookkeeping. An all-zero
// record (no array, sizes and counts 0) is the empty state.
class TMat7 {
 public:
  // D1..D7 of the array held (all 0 when none).
  TDims7 Dims{};
  // Non-finite values the HAR reader replaced while filling the array.
  int64_t NBadValues = 0;
  // Set by CountNonZeroes.
  int64_t NNonZero = 0;
  int64_t NTotal = 0;

  // True when an array is held (the "Root" is not nil), even one with a size 0.
  bool HasRoot() const { return has_root_; }
  // The whole block, slot 7 fastest (a header's file order); empty when a size
  // is 0 or no array is held.
  std::span<float> Values() { return values_; }
  std::span<const float> Values() const { return values_; }
  // Element by 1-based index per slot: idx[s] indexes slot s.
  float& AtSlots(const TDims7& idx) { return values_[Offset(idx)]; }
  float AtSlots(const TDims7& idx) const { return values_[Offset(idx)]; }
  // Element (i1, ..., i7) of a HAR header, 1-based, ik the index in dimension
  // k (slot 8 - k); unused dimensions default to 1.
  float& Elem(int32_t i1, int32_t i2 = 1, int32_t i3 = 1, int32_t i4 = 1, int32_t i5 = 1,
              int32_t i6 = 1, int32_t i7 = 1) {
    return values_[ElemOffset({i1, i2, i3, i4, i5, i6, i7})];
  }
  float Elem(int32_t i1, int32_t i2 = 1, int32_t i3 = 1, int32_t i4 = 1, int32_t i5 = 1,
             int32_t i6 = 1, int32_t i7 = 1) const {
    return values_[ElemOffset({i1, i2, i3, i4, i5, i6, i7})];
  }

  // Used by the allocators: builds a zero-filled block for dims (the record
  // must be empty) or releases everything back to the empty state.
  [[nodiscard]] bool Build(const TDims7& dims, std::string& msg, std::string_view tag);
  void Reset();

 private:
  size_t Offset(const TDims7& idx) const;
  size_t ElemOffset(const std::array<int32_t, 7>& file_order) const;

  bool has_root_ = false;
  LargeVector<float> values_;
};

// Product of the seven sizes, in 64 bits.
int64_t Arr7ElementCount(const TDims7& dims);
// D7, D6, ... joined by "*": the last `count` slots from D7 downwards ("1"
// for count 0). DimsText(300000,20,1,1,1,1,1; 7) = "1*1*1*1*1*20*300000".
std::string DimsText(const TDims7& dims, int count);

// Tree-model estimate in KB; each part rounded to KB separately (halves to
// even). total = data + pointers + overhead.
struct TArr7MemoryKB {
  int64_t Total = 0;
  int64_t Data = 0;
  int64_t Pointers = 0;
  int64_t Overhead = 0;
};
TArr7MemoryKB Arr7MemoryKB(const TDims7& dims, int32_t elem_size);

// True when the array may be built: no size above 268435454 ("Dimension too
// large(" ...) and the estimate within AvailableMemoryKB (else the memory
// report: "Not enough memory for Real array size (...) " ...). No tag.
[[nodiscard]] bool CheckArr7Memory(const TDims7& dims, ArrElemType type, std::string& msg);
[[nodiscard]] bool CheckRealArr7Memory(const TDims7& dims, std::string& msg);

// Releases the record's array (FreeMat7UK) and builds a zero-filled array of
// dims; on success Dims = dims. Failures carry " [AllocArr7UK (" + type + ")]
// [AllocMat7UK (" + type + ")]" and leave the record empty. Only "Real" arrays
// are held in a TMat7.
[[nodiscard]] bool AllocMat7UK(TMat7& mat, const TDims7& dims, ArrElemType type,
                               std::string& msg);
// Releases the array and zeroes the whole record; always true.
bool FreeMat7UK(TMat7& mat, ArrElemType type, std::string& msg);
[[nodiscard]] bool AllocRealMat7(TMat7& mat, const TDims7& dims, std::string& msg);
bool FreeRealMat7(TMat7& mat, std::string& msg);

// A "Logical" seven-dimensional array (a header's BoolMat): one byte per
// element, slot 7 fastest; nil = empty.
using TBoolArr7 = std::vector<uint8_t>;
bool FreeBoolMat7(TBoolArr7& root, const TDims7& dims, std::string& msg);

// NTotal := product of the sizes; NNonZero := elements that compare unequal to
// 0.0 (a NaN is not counted). No array: "Unexpected Nil Pointer
// [CountNonZeroes]".
[[nodiscard]] bool CountNonZeroes(TMat7& mat, std::string& msg);

}  // namespace olsfit
