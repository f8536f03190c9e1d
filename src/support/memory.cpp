/*
 * Allocation requests pass through the same stages: counts are held against fixed limits, large
 * sizes are compared with the memory available, the storage is built zeroed, and only then is it
 * put into the caller's variable. Vectors, string lists and matrices get their storage from
 * SafeGetSlots, the matrices by way of BuildArray and the array type's own Build; plain byte
 * blocks follow the same steps in SafeGetMem. Each routine that fails passes the inner message
 * outwards, in most cases adding its own tag, so the order of the tags shows the call path. The
 * routines keep no state between calls.
 */
#include "support/memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/large_block.h"
#include "support/memory_status.h"

namespace olsfit {
namespace {

// Blocks from this size on are priced before they are allocated.
constexpr int64_t kPricedBlockBytes = int64_t{16} * 1024 * 1024;

// Limit checks shared by AllocArr and AllocIntArr.
bool ArrExceedsLimits(int32_t nrows, int32_t ncols, int32_t elem_size, std::string& msg) {
  // The row count is tested first, so when both counts are too large the message names MaxPtr. The
  // column limit shrinks with the element size: 8-byte elements allow 1073741823 / 8 = 134217727.
  // A size of zero or less would break the division and takes the undivided limit.
  if (ExceedsLimit(nrows, kMaxPtr, "MaxPtr", msg)) return true;
  const int32_t max_col = elem_size > 0 ? kMaxColBytes / elem_size : kMaxColBytes;
  return ExceedsLimit(ncols, max_col, "MaxCol", msg);
}

}  // namespace

// Works on the magnitude and restores the sign at the end, so negative sizes round like positive
// ones. The remainder decides: 1536 bytes is 1 KB with 512 left over and 1 is odd, giving 2; 2560
// bytes is 2 KB with 512 left over and 2 is even, so it stays 2.
int64_t RoundBytesToKB(int64_t bytes) {
  const bool negative = bytes < 0;
  // Saturated estimates may reach the lowest value, which has no magnitude.
  const int64_t magnitude =
      negative ? (bytes == INT64_MIN ? INT64_MAX : -bytes) : bytes;
  int64_t kb = magnitude / 1024;
  const int64_t rest = magnitude % 1024;
  if (rest > 512 || (rest == 512 && kb % 2 == 1)) ++kb;
  return negative ? -kb : kb;
}

std::string_view ArrElemTypeName(ArrElemType type) {
  switch (type) {
    case ArrElemType::kReal: return "Real";
    case ArrElemType::kInteger: return "Integer";
    case ArrElemType::kString: return "String";
    case ArrElemType::kLogical: return "Logical";
    case ArrElemType::kDouble: return "Double";
  }
  // Reached only by a value outside the enumeration; it is named as a real, which agrees with the
  // 4 bytes ArrElemSize gives for it.
  return "Real";
}

int32_t ArrElemSize(ArrElemType type) {
  switch (type) {
    case ArrElemType::kLogical: return 1;
    case ArrElemType::kDouble: return 8;
    default: return 4;
  }
}

// The size test comes first, so smaller blocks never cause a memory query. A block of exactly 16
// MB is priced, and passes when at least 16384 KB are available.
bool RefuseBlockBytes(int64_t bytes) {
  return bytes >= kPricedBlockBytes && AvailableMemoryKB() < bytes / 1024;
}

bool SafeGetMem(MemBlock& block, int64_t size, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "SafeGetMem";
  if (block) {
    // A block still held is released as well as refused, so the caller ends with nil here too.
    block.reset();
    return FailWith(msg, "pointer should be nil", kTag);
  }
  if (size < 0) return FailWith(msg, "Size<0", kTag);
  if (size == 0) return true;
  if (RefuseBlockBytes(size)) return FailWith(msg, "Out of Memory", kTag);
  try {
    const auto bytes = static_cast<size_t>(size);
    const size_t capacity = LargeBlockCapacity(bytes);
    block = std::make_unique_for_overwrite<std::byte[]>(capacity);
    // The advice has to come before the memset, whose writes are the first touch of the pages.
    // Only the requested bytes are zeroed; the extra capacity behind them stays uninitialised and
    // must not be read.
    AdviseLargeBlock(block.get(), capacity);
    std::memset(block.get(), 0, bytes);
  } catch (const std::bad_alloc&) {
    return FailWith(msg, "Out of Memory", kTag);
  }
  return true;
}

bool SafeGetMem2(MemBlock& block, int32_t count, int32_t elem_size, std::string& msg) {
  const bool ok = SafeGetMem(block, int64_t{count} * elem_size, msg);
  // Swapping the tag relies on every SafeGetMem failure ending in exactly " [SafeGetMem]". A
  // failure there without that ending would lose other text, or make the position wrap round if
  // the message were shorter.
  if (!ok) {
    // Same texts, under this routine's own tag.
    msg.replace(msg.size() - std::string_view(" [SafeGetMem]").size(), std::string::npos,
                " [SafeGetMem2]");
  }
  return ok;
}

bool SafeFreeMem(MemBlock& block, int64_t /*size*/, std::string& msg) {
  msg.clear();
  block.reset();
  return true;
}

bool SafeFreeMem2(MemBlock& block, int32_t /*count*/, int32_t /*elem_size*/, std::string& msg) {
  msg.clear();
  block.reset();
  return true;
}

// The result is true when there is an error, the reverse of the allocators' convention;
// NonNilPtrError and ExceedsLimit do the same.
bool NilPtrError(const void* p, std::string& msg) {
  msg.clear();
  if (p != nullptr) return false;
  msg = kMsgUnexpectedNil;
  return true;
}

bool NonNilPtrError(const void* p, std::string& msg) {
  msg.clear();
  if (p == nullptr) return false;
  msg = kMsgExpectedNil;
  return true;
}

bool ExceedsLimit(int64_t count, int64_t maximum, std::string_view limit_name,
                  std::string& msg) {
  msg.clear();
  if (count <= maximum) return false;
  msg = "NElm(" + std::to_string(count) + ")>" + std::string(limit_name) + "(" +
        std::to_string(maximum) + ")";
  return true;
}

// ---------------------------------------------------------------------------

bool AllocSingleVec(TSingleVec& vec, int32_t n, std::string& msg) {
  msg.clear();
  if (ExceedsLimit(n, kMaxSingle, "MaxSingle", msg)) return Fail(msg, "AllocSingleVec");
  // Index n needs n + 1 slots, so n = 10 asks for 44 bytes; widening before the addition keeps the
  // sum out of 32-bit arithmetic. This memory check applies at every size, whereas the one inside
  // SafeGetSlots starts at 16 MB.
  const int64_t bytes = (int64_t{n} + 1) * 4;
  if (AvailableMemoryKB() < bytes / 1024) {
    return FailWith(msg, "Not enough memory for vector length " + std::to_string(n),
                    "AllocSingleVec");
  }
  if (!SafeGetSlots(vec, int64_t{n} + 1, msg, "SafeGetMem")) return Fail(msg, "AllocSingleVec");
  return true;
}

bool FreeSingleVec(TSingleVec& vec, int32_t /*n*/, std::string& msg) {
  msg.clear();
  // Swapping with an empty temporary gives the storage back; clear() would keep the capacity
  // allocated.
  TSingleVec().swap(vec);
  return true;
}

bool AllocLongIntVec(TLongIntVec& vec, int32_t n, std::string& msg) {
  msg.clear();
  if (ExceedsLimit(n, kMaxLongInt, "MaxLongInt", msg)) return false;
  return SafeGetSlots(vec, n, msg, "SafeGetMem");
}

// ---------------------------------------------------------------------------

bool AllocPStrVec(PStrVec& list, int32_t n, std::string& msg) {
  msg.clear();
  if (ExceedsLimit(n, kMaxPtr, "MaxPtr", msg)) return false;
  if (list) {
    list.reset();
    return FailWith(msg, "pointer should be nil [SafeGetMem2]", "AllocPStrVec");
  }
  // The slots are built in a local vector and moved into a shared list only when complete, so a
  // failure on the way leaves the caller's list nil.
  TStrVec slots;
  if (!SafeGetSlots(slots, int64_t{n} + 1, msg, "SafeGetMem2")) return Fail(msg, "AllocPStrVec");
  if (slots.empty()) return true;  // N = -1: no slots, the list stays nil
  try {
    list = std::make_shared<TStrVec>(std::move(slots));
  } catch (const std::bad_alloc&) {
    return FailWith(msg, "Out of Memory [SafeGetMem2]", "AllocPStrVec");
  }
  return true;
}

bool AddToPStrVec(PStrVec& list, std::string_view text, int32_t n, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "AddToPStrVec";
  // This is both the index of the new slot and the number of slots to keep before it. With n = 4
  // the list is sized to 5 slots, 0..4, and the text becomes slot 5; with n = -1 it becomes slot
  // 0. Slots beyond n are dropped by the resize. The list is changed in place, so every holder
  // sharing it sees the new slot.
  const int32_t new_n = n + 1;
  if (ExceedsLimit(new_n, kMaxPtr, "MaxPtr", msg)) return Fail(msg, kTag);
  if (new_n < 0) return FailWith(msg, "Size<0 [SafeGetMem2] [AllocPStrVec]", kTag);
  try {
    if (!list) list = std::make_shared<TStrVec>();
    // Growing in place keeps slots 0..N and amortises the copy the classic
    // reallocation made on every line.
    list->resize(static_cast<size_t>(new_n));
    list->emplace_back(text.substr(0, kMaxShortString));
  } catch (const std::bad_alloc&) {
    return FailWith(msg, "Out of Memory [SafeGetMem2] [AllocPStrVec]", kTag);
  } catch (const std::length_error&) {
    return FailWith(msg, "Out of Memory [SafeGetMem2] [AllocPStrVec]", kTag);
  }
  return true;
}

bool DupePStrVec(const PStrVec& source, PStrVec& dest, int32_t n, int32_t& longest,
                 std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "DupePStrVec";
  // Starting at 1 makes a list of empty strings report 1; slot lengths 3, 12 and 0 report 12.
  longest = 1;
  if (!source) {
    longest = 0;
    return FailWith(msg, kMsgUnexpectedNil, kTag);
  }
  if (dest) return FailWith(msg, kMsgExpectedNil, kTag);
  PStrVec copy;
  if (!AllocPStrVec(copy, n, msg)) return Fail(msg, kTag);
  if (!copy) return true;
  // The two lists may differ in length: a source with fewer than n + 1 slots leaves the rest of
  // the copy empty, and a longer one is copied only up to slot n.
  const auto count = std::min(copy->size(), source->size());
  for (size_t i = 0; i < count; ++i) {
    try {
      (*copy)[i] = (*source)[i];
    } catch (const std::bad_alloc&) {
      return FailWith(msg, "Out of Memory", kTag);
    }
    longest = std::max(longest, static_cast<int32_t>(std::min<size_t>((*copy)[i].size(), INT32_MAX)));
  }
  // The caller's list is set only after every slot has been copied, so a failure part-way leaves
  // it nil.
  dest = std::move(copy);
  return true;
}

bool FreePStrVec(PStrVec& list, int32_t /*n*/, std::string& msg) {
  msg.clear();
  list.reset();
  return true;
}

// ---------------------------------------------------------------------------

namespace {

// Builds a Rows × Cols array (element counts) into arr, which must be nil.
// As in the classic layout of a block of row pointers with one block per row,
// no rows leave the array nil, and a negative count is a "Size<0" refusal of
// the block allocator.
template <class Arr, class... Extra>
bool BuildArray(std::unique_ptr<Arr>& arr, int64_t rows, int64_t cols, std::string& msg,
                Extra... extra) {
  constexpr std::string_view kInner = "SafeGetMem2";
  if (arr) {
    arr.reset();
    return FailWith(msg, "pointer should be nil", kInner);
  }
  // A negative column count matters only when there are rows; with no rows the next line succeeds
  // whatever the columns are. Zero columns with some rows still give an array object, with an
  // empty block.
  if (rows < 0 || (rows > 0 && cols < 0)) return FailWith(msg, "Size<0", kInner);
  if (rows == 0) return true;
  if (rows > INT32_MAX || cols > INT32_MAX) return FailWith(msg, "Out of Memory", kInner);
  auto built = std::make_unique<Arr>();
  if (!built->Build(static_cast<int32_t>(rows), static_cast<int32_t>(cols), extra..., msg,
                    kInner)) {
    return false;
  }
  arr = std::move(built);
  return true;
}

// The AllocArr failure tag has no blank before its bracket.
bool FailAllocArr(std::string& msg) {
  msg += "[AllocArr]";
  return false;
}

// The extra arguments go on to the array's Build: the element size for byte arrays, nothing for
// typed matrices. Both limits and the memory estimate are checked before the old array is
// released, so a refusal there leaves it with the caller, while a failure in BuildArray leaves
// nil. The release is needed because BuildArray refuses an array that is already held.
template <class Arr, class... Extra>
bool AllocMat2Shape(std::unique_ptr<Arr>& arr, int32_t rows, int32_t cols, ArrElemType type,
                    std::string& msg, Extra... extra) {
  msg.clear();
  constexpr std::string_view kTag = "AllocMat2UK";
  if (rows > kMaxMat2) {
    return FailWith(msg, "Too many rows(" + std::to_string(rows) + "), max is " +
                             std::to_string(kMaxMat2), kTag);
  }
  if (cols > kMaxMat2) {
    return FailWith(msg, "Too many cols(" + std::to_string(cols) + "), max is " +
                             std::to_string(kMaxMat2), kTag);
  }
  if (AvailableMemoryKB() < Mat2MemoryKB(rows, cols, type)) {
    return FailWith(msg, "Not enough memory for array size " + std::to_string(rows) +
                             " rows and " + std::to_string(cols) + " columns", kTag);
  }
  arr.reset();  // an array already held has exactly this shape
  if (!BuildArray(arr, rows, cols, msg, extra...)) return Fail(msg, kTag);
  return true;
}

}  // namespace

bool TByteArr2::Build(int32_t rows, int32_t cols, int32_t elem_size, std::string& msg,
                      std::string_view tag) {
  // A negative element size counts as zero and gives an empty block. The limits the allocators
  // check beforehand keep this product within 64 bits.
  const int64_t bytes = int64_t{rows} * cols * std::max(elem_size, 0);
  bytes_.clear();
  if (!SafeGetSlots(bytes_, bytes, msg, tag)) return false;
  rows_ = rows;
  cols_ = cols;
  elem_size_ = elem_size;
  return true;
}

bool AllocArr(PByteArr2& arr, int32_t nrows, int32_t ncols, int32_t elem_size,
              std::string& msg) {
  msg.clear();
  if (ArrExceedsLimits(nrows, ncols, elem_size, msg)) return false;
  // The arguments are highest indexes, so each count is one more: nrows = 2 and ncols = 3 with
  // 4-byte elements make 3 × 4 elements, 48 bytes. With nrows = -1 there are no rows and the array
  // stays nil.
  if (!BuildArray(arr, int64_t{nrows} + 1, int64_t{ncols} + 1, msg, elem_size)) {
    return FailAllocArr(msg);
  }
  return true;
}

bool FreeArr(PByteArr2& arr, int32_t, int32_t, int32_t, std::string& msg) {
  msg.clear();
  arr.reset();
  return true;
}

bool AllocIntArr(PIntArr& arr, int32_t r, int32_t c, std::string& msg) {
  msg.clear();
  // These arguments are counts, while the shared check takes highest indexes. A limit message
  // therefore quotes one less than the caller passed.
  if (ArrExceedsLimits(r - 1, c - 1, 4, msg)) return false;
  if (!BuildArray(arr, r, c, msg)) return FailAllocArr(msg);
  return true;
}

bool FreeIntArr(PIntArr& arr, int32_t, int32_t, std::string& msg) {
  msg.clear();
  arr.reset();
  return true;
}

// For 1000 × 100 reals the data is 400000 bytes, or 391 KB, and the pointers and overhead are 4000
// bytes each, or 4 KB each: 399 KB in all. The array itself is a single block without row
// pointers, so this figure serves the check in AllocMat2Shape and does not size the storage.
int64_t Mat2MemoryKB(int32_t rows, int32_t cols, ArrElemType type) {
  const int64_t data = int64_t{rows} * cols * ArrElemSize(type);
  const int64_t pointers = int64_t{rows} * 4;
  const int64_t overhead = int64_t{rows} * 4;
  return RoundBytesToKB(data) + RoundBytesToKB(pointers) + RoundBytesToKB(overhead);
}

bool AllocMat2UK(PByteArr2& arr, int32_t rows, int32_t cols, ArrElemType type,
                 std::string& msg) {
  return AllocMat2Shape(arr, rows, cols, type, msg, ArrElemSize(type));
}

bool FreeMat2UK(PByteArr2& arr, int32_t, int32_t, ArrElemType, std::string& msg) {
  msg.clear();
  arr.reset();
  return true;
}

bool AllocRealMat2(PRealMat2& arr, int32_t rows, int32_t cols, std::string& msg) {
  return AllocMat2Shape(arr, rows, cols, ArrElemType::kReal, msg);
}

bool FreeRealMat2(PRealMat2& arr, int32_t, int32_t, std::string& msg) {
  msg.clear();
  arr.reset();
  return true;
}

}  // namespace olsfit
