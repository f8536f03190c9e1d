// File: support/memory.h
//
// Checked allocation for the HAR library: byte blocks, single and long-integer
// vectors, string lists and two-dimensional arrays. An allocation never throws
// and never hands back half-initialised storage: counts are compared with
// fixed limits, large blocks are priced against the memory the machine can
// give, every block is zero-filled, and a failure is the result false plus a
// message naming the limit or the shortage, with the tag of every routine on
// the way out (support/message.h).
//
// Every "variable" argument is the caller's: the routine stores the new block
// into it, or leaves it nil (empty) on failure. The release routines take the
// counts the block was built with, as callers pass them; they always succeed.
// Seven-dimensional arrays are in support/memory_mat7.h, the machine's memory
// figures in support/memory_status.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <new>
#include <stdexcept>
#include <vector>

#include "support/large_block.h"
#include "support/message.h"

namespace olsfit {

// Element types of the typed allocators (names used in messages).
enum class ArrElemType : int32_t {
  kReal = 0,     // "Real", 4 bytes (IEEE single)
  kInteger = 1,  // "Integer", 4 bytes
  kString = 2,   // "String", 4 bytes (one string reference)
  kLogical = 3,  // "Logical", 1 byte
  kDouble = 4,   // "Double", 8 bytes
};
std::string_view ArrElemTypeName(ArrElemType type);
int32_t ArrElemSize(ArrElemType type);

// Limits; a count equal to its limit is accepted.
inline constexpr int32_t kMaxLongInt = 268435454;  // elements of a long-integer vector
inline constexpr int32_t kMaxSingle = 268435454;   // highest index of a single vector
inline constexpr int32_t kMaxPtr = 268435454;      // highest index of a string list / AllocArr row
inline constexpr int32_t kMaxColBytes = 1073741823;  // MaxCol = this div element size
inline constexpr int32_t kMaxMat2 = 268435454;     // rows and columns of AllocMat2UK
inline constexpr int32_t kMaxArr7Dim = 268435454;  // each of the seven dimensions

// Messages shared by the library.
inline constexpr std::string_view kMsgUnexpectedNil = "Unexpected Nil Pointer";
inline constexpr std::string_view kMsgExpectedNil = "Expected Nil Pointer";

// ---------------------------------------------------------------------------
// Byte blocks.

using MemBlock = std::unique_ptr<std::byte[]>;

// Allocates size zero-filled bytes into block, which must be nil ("pointer
// should be nil"). Size 0 succeeds and leaves block nil; a negative size fails
// with "Size<0"; a refused allocation with "Out of Memory". Failures are
// tagged " [SafeGetMem]" and leave block nil.
[[nodiscard]] bool SafeGetMem(MemBlock& block, int64_t size, std::string& msg);
// As SafeGetMem for count × elem_size bytes (product in 64 bits), tagged
// " [SafeGetMem2]".
[[nodiscard]] bool SafeGetMem2(MemBlock& block, int32_t count, int32_t elem_size,
                               std::string& msg);
// Releases block (nil is left alone); always true with an empty message.
bool SafeFreeMem(MemBlock& block, int64_t size, std::string& msg);
bool SafeFreeMem2(MemBlock& block, int32_t count, int32_t elem_size, std::string& msg);

// True with "Unexpected Nil Pointer" when p is nil; else false, msg empty.
bool NilPtrError(const void* p, std::string& msg);
// True with "Expected Nil Pointer" when p is not nil; else false, msg empty.
bool NonNilPtrError(const void* p, std::string& msg);

// True with "NElm(" + count + ")>" + name + "(" + maximum + ")" when
// count > maximum; else false with an empty message. Callers return that
// message unchanged (no tag).
bool ExceedsLimit(int64_t count, int64_t maximum, std::string_view limit_name,
                  std::string& msg);

// Internal building block of every typed allocation here: resizes an empty
// vector to count value-initialised (zero) elements, turning a refused
// allocation into "Out of Memory" + " [" + tag + "]". Blocks of 16 MB and more
// are first priced against AvailableMemoryKB, because an over-committing
// system would otherwise grant them and end the process when they are filled.
// The vector must be empty ("pointer should be nil"); count < 0 is "Size<0".
template <class T, class Alloc>
[[nodiscard]] bool SafeGetSlots(std::vector<T, Alloc>& slots, int64_t count, std::string& msg,
                                std::string_view tag);
// Whether a block of this many bytes is refused before it is allocated.
bool RefuseBlockBytes(int64_t bytes);
// Bytes to KB as the memory estimates count them: rounded to the nearest
// integer, halves to even.
int64_t RoundBytesToKB(int64_t bytes);

// ---------------------------------------------------------------------------
// Vectors.

// Single vector: slots 0..N (slot 0 unused by convention); nil = empty.
using TSingleVec = std::vector<float>;
// Long-integer vector: slots 0..N-1; nil = empty.
using TLongIntVec = std::vector<int32_t>;

// N above 268435454: the "MaxSingle" limit message. More than AvailableMemoryKB
// needs: "Not enough memory for vector length " + N. Tag " [AllocSingleVec]".
[[nodiscard]] bool AllocSingleVec(TSingleVec& vec, int32_t n, std::string& msg);
bool FreeSingleVec(TSingleVec& vec, int32_t n, std::string& msg);
// N above 268435454: the "MaxLongInt" limit message; no memory check, no tag.
[[nodiscard]] bool AllocLongIntVec(TLongIntVec& vec, int32_t n, std::string& msg);

// ---------------------------------------------------------------------------
// String lists.

// A string list of slots 0..N (PStrVec). Lists are shared when two dimensions
// of a header carry the same set, so a list lives as long as its last holder;
// nil is "no list".
using TStrVec = std::vector<std::string>;
using PStrVec = std::shared_ptr<TStrVec>;

// Longest text AddToPStrVec keeps.
inline constexpr size_t kMaxShortString = 255;

// New list of slots 0..N, all empty, into list (which must be nil). N above
// 268435454 gives the "MaxPtr" limit message (no tag); N = -1 succeeds with a
// nil list. Other failures are tagged " [AllocPStrVec]".
[[nodiscard]] bool AllocPStrVec(PStrVec& list, int32_t n, std::string& msg);
// The list holds slots 0..N; afterwards it holds 0..N+1 with slot N+1 = text
// cut to 255 characters. With N = -1 the list may be nil. On failure the list
// is unchanged; tag " [AddToPStrVec]".
[[nodiscard]] bool AddToPStrVec(PStrVec& list, std::string_view text, int32_t n,
                                std::string& msg);
// Copies slots 0..N of source into dest (which must be nil); longest is the
// longest slot length, at least 1 (0 for a nil source). Tag " [DupePStrVec]".
[[nodiscard]] bool DupePStrVec(const PStrVec& source, PStrVec& dest, int32_t n,
                               int32_t& longest, std::string& msg);
// Releases the list (this holder's share of it); always true.
bool FreePStrVec(PStrVec& list, int32_t n, std::string& msg);

// ---------------------------------------------------------------------------
// Two-dimensional arrays, each one zero-filled block, column-major (the row
// index varies fastest, the order of HAR matrix records).

template <class T>
class TMatrix2 {
 public:
  TMatrix2() = default;
  int32_t Rows() const { return rows_; }
  int32_t Cols() const { return cols_; }
  // Element [row][col], both counted from 0.
  T& At(int32_t row, int32_t col) { return values_[Index(row, col)]; }
  const T& At(int32_t row, int32_t col) const { return values_[Index(row, col)]; }
  // Column col (counted from 0): Rows() consecutive elements.
  std::span<T> Column(int32_t col) {
    return std::span<T>(values_).subspan(Index(0, col), static_cast<size_t>(rows_));
  }
  // The whole block, column after column.
  std::span<T> Values() { return values_; }
  std::span<const T> Values() const { return values_; }

  // Used by the allocators: sizes the block (zero-filled).
  [[nodiscard]] bool Build(int32_t rows, int32_t cols, std::string& msg, std::string_view tag);

 private:
  size_t Index(int32_t row, int32_t col) const {
    return static_cast<size_t>(col) * static_cast<size_t>(rows_) + static_cast<size_t>(row);
  }
  int32_t rows_ = 0;
  int32_t cols_ = 0;
  LargeVector<T> values_;
};

// Integer matrix of the "2I" headers: [0..R-1][0..C-1].
using TIntArr = TMatrix2<int32_t>;
using PIntArr = std::unique_ptr<TIntArr>;
// Real matrix [0..Rows-1][0..Cols-1] of singles.
using TRealMat2 = TMatrix2<float>;
using PRealMat2 = std::unique_ptr<TRealMat2>;
// Array of elements of any size (AllocArr, AllocMat2UK): Rows × Cols
// elements of ElemSize bytes each, column-major.
class TByteArr2 {
 public:
  int32_t Rows() const { return rows_; }
  int32_t Cols() const { return cols_; }
  int32_t ElemSize() const { return elem_size_; }
  // The bytes of element [row][col], both counted from 0.
  std::span<std::byte> Element(int32_t row, int32_t col) {
    const size_t index = static_cast<size_t>(col) * static_cast<size_t>(rows_) +
                         static_cast<size_t>(row);
    return std::span<std::byte>(bytes_).subspan(index * static_cast<size_t>(elem_size_),
                                                static_cast<size_t>(elem_size_));
  }
  std::span<std::byte> Bytes() { return bytes_; }

  // Used by the allocators: sizes the block (zero-filled).
  [[nodiscard]] bool Build(int32_t rows, int32_t cols, int32_t elem_size, std::string& msg,
                           std::string_view tag);

 private:
  int32_t rows_ = 0;
  int32_t cols_ = 0;
  int32_t elem_size_ = 0;
  LargeVector<std::byte> bytes_;
};
using PByteArr2 = std::unique_ptr<TByteArr2>;

// AllocArr: indexes [0..NRows][0..NCols] of elem_size-byte elements. NRows
// above 268435454 ("MaxPtr") or NCols above 1073741823 div elem_size
// ("MaxCol") give the limit message without tag; other failures the inner
// message + "[AllocArr]" (no blank). The array must be nil.
[[nodiscard]] bool AllocArr(PByteArr2& arr, int32_t nrows, int32_t ncols, int32_t elem_size,
                            std::string& msg);
bool FreeArr(PByteArr2& arr, int32_t nrows, int32_t ncols, int32_t elem_size, std::string& msg);
// AllocArr with NRows = R-1, NCols = C-1 and 4-byte elements: [0..R-1][0..C-1].
[[nodiscard]] bool AllocIntArr(PIntArr& arr, int32_t r, int32_t c, std::string& msg);
bool FreeIntArr(PIntArr& arr, int32_t r, int32_t c, std::string& msg);

// Estimate in KB of a Rows × Cols array of the type (data, row pointers and
// heap overhead, each rounded to KB separately).
int64_t Mat2MemoryKB(int32_t rows, int32_t cols, ArrElemType type);
// [0..Rows-1][0..Cols-1]: "Too many rows(" ... / "Too many cols(" ... / "Not
// enough memory for array size " ...; tag " [AllocMat2UK]". An array already
// held is released first.
[[nodiscard]] bool AllocMat2UK(PByteArr2& arr, int32_t rows, int32_t cols, ArrElemType type,
                               std::string& msg);
bool FreeMat2UK(PByteArr2& arr, int32_t rows, int32_t cols, ArrElemType type, std::string& msg);
// The same for "Real" with typed access.
[[nodiscard]] bool AllocRealMat2(PRealMat2& arr, int32_t rows, int32_t cols, std::string& msg);
bool FreeRealMat2(PRealMat2& arr, int32_t rows, int32_t cols, std::string& msg);

// ---------------------------------------------------------------------------
// Template bodies.

template <class T, class Alloc>
bool SafeGetSlots(std::vector<T, Alloc>& slots, int64_t count, std::string& msg,
                  std::string_view tag) {
  msg.clear();
  if (!slots.empty()) return FailWith(msg, "pointer should be nil", tag);
  if (count < 0) return FailWith(msg, "Size<0", tag);
  if (count == 0) return true;
  const auto max_count = static_cast<int64_t>(slots.max_size());
  if (count > max_count ||
      RefuseBlockBytes(count * static_cast<int64_t>(sizeof(T)))) {
    return FailWith(msg, "Out of Memory", tag);
  }
  try {
    ResizeFresh(slots, static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return FailWith(msg, "Out of Memory", tag);
  } catch (const std::length_error&) {
    return FailWith(msg, "Out of Memory", tag);
  }
  return true;
}

template <class T>
bool TMatrix2<T>::Build(int32_t rows, int32_t cols, std::string& msg, std::string_view tag) {
  const int64_t count = (rows > 0 && cols > 0) ? int64_t{rows} * cols : 0;
  values_.clear();
  if (!SafeGetSlots(values_, count, msg, tag)) return false;
  rows_ = rows;
  cols_ = cols;
  return true;
}

}  // namespace olsfit
