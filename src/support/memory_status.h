// File: support/memory_status.h
//
// The machine's memory figures that the checked allocators plan with, and the
// working set of this process. On Linux the figures come from /proc/meminfo,
// the cgroup memory limit (a container's limit counts as the machine's total),
// the RLIMIT_AS soft limit and /proc/self/status.
#pragma once

#include <cstdint>
#include <optional>

namespace olsfit {

// Memory status: the load in percent, then six sizes in KB (bytes / 1024,
// truncated). A figure that cannot be read is 0.
struct TMemStatusKB {
  int32_t MemoryLoad = 0;
  int32_t TotalPhys = 0;
  int32_t AvailPhys = 0;
  int32_t TotalPageFile = 0;
  int32_t AvailPageFile = 0;
  int32_t TotalVirtual = 0;
  int32_t AvailVirtual = 0;
};

// Memory kept in reserve by AvailableMemoryKB.
inline constexpr int32_t kMemoryReserveKB = 51200;

// Fills the memory status (all zero when nothing can be read).
TMemStatusKB GetMemStatusKB();
// Total physical memory in KB (the second field of the status).
int32_t TotalPhysicalKB();
// Working set (resident size) of this process in KB; 0 when unknown.
int32_t ProcessWorkingSetKB();
// Memory the allocators plan with, in KB: the smaller of the available virtual
// address space and the total physical memory, less 51200 KB. May be
// negative, and then every priced allocation fails. A build with
// PROJECT_MEMORY_BUDGET_MB caps it at that many MB.
int64_t AvailableMemoryKB();
// Memory this process already uses, in KB (its working set).
int64_t UsedMemoryKB();

// Test seam: while an override is active, GetMemStatusKB and
// ProcessWorkingSetKB report the given figures instead of the machine's.
struct TMemFiguresOverride {
  TMemStatusKB Status;
  int32_t WorkingSetKB = 0;
};
void SetMemFiguresOverride(std::optional<TMemFiguresOverride> figures);

// Installs an override for the lifetime of the object, restoring the previous
// state when it ends.
class ScopedMemFigures {
 public:
  explicit ScopedMemFigures(const TMemFiguresOverride& figures);
  // Convenience: the allocators see exactly available_kb (total physical and
  // available virtual both available_kb + the reserve) and the working set
  // working_set_kb.
  ScopedMemFigures(int64_t available_kb, int32_t working_set_kb);
  ~ScopedMemFigures();
  ScopedMemFigures(const ScopedMemFigures&) = delete;
  ScopedMemFigures& operator=(const ScopedMemFigures&) = delete;

 private:
  std::optional<TMemFiguresOverride> previous_;
};

}  // namespace olsfit
