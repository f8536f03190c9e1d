// File: support/large_block.h
//
// Large blocks whose pages are taken as large pages. The first write to each
// fresh page of a block traps into the system, which finds and clears a page
// for it; with ordinary 4 KB pages a block of hundreds of MB costs tens of
// thousands of such traps, and on a virtual machine each is dear (about
// 13 µs each on the machines this was measured on: a fresh 88 MB block took
// 230 ms to fill with 4 KB pages and 15 ms with 2 MB pages). Backed by 2 MB
// pages, the same block costs a few dozen traps, and the pages stay cheaper
// to address while the block is worked on.
//
// A 2 MB page can only back a 2 MB-aligned stretch of a mapping, and only
// one that nothing has touched yet. The C allocator maps a large block with
// its own header in front of it, which it writes before the block can be
// advised: the first 2 MB of every block, and the last unless the mapping
// ends on a 2 MB boundary, fell back to 4 KB pages, about 5 ms a block here.
// LargeVector's allocator maps each large block itself, on 2 MB boundaries,
// and advises it before anything touches it, so every page of it is large;
// for a std::vector, LargeBlockCapacity's size at least makes the mapping
// end on a boundary (ResizeFresh).
//
// The advice is a hint: contents, sizes and ownership are unchanged, a
// system without large pages ignores it, and nothing fails because of it.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace olsfit {

// Blocks below this size hold at most one whole large page: not worth a
// system call.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// The size to allocate for a block of Bytes: Bytes for a small block;
// for a large one, a little more, so that the allocator's mapping (the block
// and its header, rounded to pages) spans whole 2 MB pages.
[[nodiscard]] std::size_t LargeBlockCapacity(std::size_t bytes) noexcept;

// Asks the system to back [data, data + bytes), and the ends of the pages
// that hold its first and last bytes, with large pages once they are first
// touched. To be called after the block is allocated and before it is first
// written; a block smaller than kLargeBlockBytes is left alone.
void AdviseLargeBlock(void* data, std::size_t bytes) noexcept;

// Storage for Bytes from the system, on a 2 MB boundary and advised before
// it is touched, when Bytes >= kLargeBlockBytes; otherwise from operator
// new. Throws std::bad_alloc when the system refuses. Released by
// FreeLargeBlock with the same Bytes.
[[nodiscard]] void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* data, std::size_t bytes) noexcept;

// The allocator of LargeVector: blocks of kLargeBlockBytes or more come
// whole from AllocateLargeBlock, smaller ones from operator new.
template <class T>
class LargeBlockAllocator {
 public:
  using value_type = T;

  LargeBlockAllocator() noexcept = default;
  template <class U>
  // Rebinding to another element type: the allocator holds no state.
  LargeBlockAllocator(const LargeBlockAllocator<U>& /*other*/) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return static_cast<T*>(AllocateLargeBlock(n * sizeof(T)));
  }
  void deallocate(T* data, std::size_t n) noexcept { FreeLargeBlock(data, n * sizeof(T)); }

  template <class U>
  bool operator==(const LargeBlockAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

// A vector whose large storage is all in large pages: for the arrays of one
// value per observation or per element of a header.
template <class T>
using LargeVector = std::vector<T, LargeBlockAllocator<T>>;

// Fills an empty vector with count value-initialised elements, advising its
// storage before the elements are written. May throw what the allocation
// throws (std::bad_alloc, std::length_error); the vector is then unchanged.
template <class T, class Alloc>
void ResizeFresh(std::vector<T, Alloc>& v, std::size_t count) {
  if constexpr (std::is_same_v<Alloc, LargeBlockAllocator<T>>) {
    v.reserve(count);  // advised by its allocator
  } else {
    v.reserve(LargeBlockCapacity(count * sizeof(T)) / sizeof(T));
    AdviseLargeBlock(v.data(), v.capacity() * sizeof(T));
  }
  v.resize(count);
}

}  // namespace olsfit
