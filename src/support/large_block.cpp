#include "support/large_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace olsfit {

void AdviseLargeBlock(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (data == nullptr || bytes < kLargeBlockBytes) return;
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  // Only whole pages inside the block: the pages at its ends may belong to
  // neighbouring blocks too.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + bytes) / page * page;
  if (last <= first) return;
  // A refusal (no large pages on this system, or not for this memory) leaves
  // ordinary pages, which serve as well, only slower.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace olsfit
