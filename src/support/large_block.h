// File: support/large_block.h
//
// Large blocks whose pages are taken as large pages. The first write to each
// fresh page of a block traps into the system, which finds and clears a page
// for it; with ordinary 4 KB pages a block of hundreds of MB costs tens of
// thousands of such traps, and on a virtual machine each is dear: filling a
// fresh 300 MB block took several times as long as the arithmetic done on it
// afterwards. Backed by 2 MB pages, the same block costs a few hundred traps,
// and the pages stay cheaper to address while the block is worked on.
//
// The advice is a hint: contents, sizes and ownership are unchanged, a
// system without large pages ignores it, and nothing fails because of it.
#pragma once

#include <cstddef>
#include <vector>

namespace olsfit {

// Blocks below this size hold at most one whole large page: not worth a
// system call.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// Asks the system to back the whole pages of [data, data + bytes) with large
// pages once they are first touched. To be called after the block is
// allocated and before it is first written; a block smaller than
// kLargeBlockBytes is left alone.
void AdviseLargeBlock(void* data, std::size_t bytes) noexcept;

// Fills an empty vector with count value-initialised elements, advising its
// storage before the elements are written. May throw what the allocation
// throws (std::bad_alloc, std::length_error); the vector is then unchanged.
template <class T, class Alloc>
void ResizeFresh(std::vector<T, Alloc>& v, std::size_t count) {
  v.reserve(count);
  AdviseLargeBlock(v.data(), count * sizeof(T));
  v.resize(count);
}

}  // namespace olsfit
