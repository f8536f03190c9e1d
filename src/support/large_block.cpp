#include "support/large_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace olsfit {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// The allocator's header in front of a mapped block, with room to spare: a
// mapping is whole 4 KB pages, so any header up to a page gives the same
// mapping length.
constexpr std::size_t kMappingOverhead = 4096;

}  // namespace

std::size_t LargeBlockCapacity(std::size_t bytes) noexcept {
  // A size too near the top of the range to round is refused by the
  // allocation anyway.
  if (bytes < kLargeBlockBytes || bytes > static_cast<std::size_t>(-1) - 2 * kLargePage) {
    return bytes;
  }
  const std::size_t pages = (bytes + kMappingOverhead + kLargePage - 1) / kLargePage;
  return pages * kLargePage - kMappingOverhead;
}

void AdviseLargeBlock(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || bytes < kLargeBlockBytes) return;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  // The pages at the block's ends are taken whole: for a block mapped on its
  // own they hold only its header and the rest of its mapping, and without
  // them its first and last 2 MB could not be large pages. For a block in
  // the allocator's shared heap they may hold a neighbour's bytes too, which
  // the hint then covers as well; nothing but the page size changes for it.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = begin / page * page;
  const std::uintptr_t last = (begin + bytes + page - 1) / page * page;
  // A refusal (no large pages on this system, or not for this memory) leaves
  // ordinary pages, which serve as well, only slower.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void* AllocateLargeBlock(std::size_t bytes) {
  if (bytes < kLargeBlockBytes) return ::operator new(bytes);
  if (bytes > static_cast<std::size_t>(-1) - 2 * kLargePage) throw std::bad_alloc();
  // Whole large pages, placed on a boundary: map one page more than needed
  // and return the parts before the boundary and after the block.
  const std::size_t length = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  void* mapped = ::mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
  if (aligned > start) (void)::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + length + kLargePage;
  if (end > aligned + length) {
    (void)::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  }
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  (void)::madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeLargeBlock(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
  if (bytes < kLargeBlockBytes) {
    ::operator delete(data);
    return;
  }
  (void)::munmap(data, (bytes + kLargePage - 1) / kLargePage * kLargePage);
}

}  // namespace olsfit
