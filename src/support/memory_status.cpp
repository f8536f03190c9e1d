/*
 * Gathers the memory figures that allocations are planned with, from the proc files, the cgroup
 * limit and the address-space limit. A process-wide override, when set, replaces both the status
 * and the working set, and the available amount is derived from whichever status is in force.
 * Unreadable sources turn into 0 or are passed over, and sizes are clamped to the 32-bit range
 * before they are stored.
 */
#include "support/memory_status.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

namespace olsfit {
namespace {

std::optional<TMemFiguresOverride>& Override() {
  // Built on the first call and returned by reference, so readers and the override setters share
  // one object.
  static std::optional<TMemFiguresOverride> figures;
  return figures;
}

// Reads "Key: <n> kB" from a /proc file; nullopt when absent.
std::optional<int64_t> ReadProcKB(const char* path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow the key directly, so a longer name that merely begins with the key is
    // skipped. The length test comes first and keeps the index inside the line.
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
        line[key.size()] != ':') {
      continue;
    }
    std::istringstream fields(line.substr(key.size() + 1));
    int64_t kb = 0;
    if (fields >> kb) return kb;
    return std::nullopt;
  }
  return std::nullopt;
}

// The cgroup memory limit in bytes, v2 then v1; nullopt when none is set
// ("max", or v1's huge sentinel value).
std::optional<int64_t> CgroupLimitBytes() {
  for (const char* path : {"/sys/fs/cgroup/memory.max",
                           "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    std::ifstream in(path);
    std::string text;
    // An unreadable file or "max" moves the search on to the next path.
    if (!(in >> text) || text == "max") continue;
    try {
      size_t used = 0;
      const unsigned long long value = std::stoull(text, &used);
      // v1 reports "no limit" as a page-rounded maximum of 2^63.
      if (used == text.size() && value < (1ULL << 62)) {
        return static_cast<int64_t>(value);
      }
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

int32_t ClampKB(int64_t kb) {
  // The ceiling is 2147483647 KB, just under 2 TB; negative amounts become 0.
  return static_cast<int32_t>(
      std::clamp<int64_t>(kb, 0, std::numeric_limits<int32_t>::max()));
}

TMemStatusKB ReadMachineStatus() {
  TMemStatusKB status;
  const int64_t mem_total = ReadProcKB("/proc/meminfo", "MemTotal").value_or(0);
  int64_t total = mem_total;
  if (const auto limit = CgroupLimitBytes()) {
    // When the machine total is unknown (0), the minimum would stay 0, so the limit stands alone.
    // A 16777216 KB machine with a limit of 2147483648 bytes counts as 2097152 KB.
    total = total > 0 ? std::min(total, *limit / 1024) : *limit / 1024;
  }
  // Capped by the total, because MemAvailable describes the whole machine; otherwise the load
  // below could turn negative under a smaller limit.
  const int64_t avail = std::min(
      ReadProcKB("/proc/meminfo", "MemAvailable").value_or(0), total);
  status.TotalPhys = ClampKB(total);
  status.AvailPhys = ClampKB(avail);
  status.TotalPageFile = ClampKB(ReadProcKB("/proc/meminfo", "SwapTotal").value_or(0));
  status.AvailPageFile = ClampKB(ReadProcKB("/proc/meminfo", "SwapFree").value_or(0));
  // Guards the division. A total of 8000 with 2000 available gives a load of 75.
  if (total > 0) {
    status.MemoryLoad = static_cast<int32_t>(
        std::lround(100.0 - 100.0 * static_cast<double>(avail) / static_cast<double>(total)));
  }
  rlimit as_limit{};
  if (getrlimit(RLIMIT_AS, &as_limit) == 0 && as_limit.rlim_cur != RLIM_INFINITY) {
    const int64_t limit_kb = static_cast<int64_t>(as_limit.rlim_cur / 1024);
    const int64_t vm_size = ReadProcKB("/proc/self/status", "VmSize").value_or(0);
    status.TotalVirtual = ClampKB(limit_kb);
    status.AvailVirtual = ClampKB(limit_kb - vm_size);
  } else {
    // No address-space limit: larger than any physical memory.
    status.TotalVirtual = std::numeric_limits<int32_t>::max();
    status.AvailVirtual = std::numeric_limits<int32_t>::max();
  }
  return status;
}

}  // namespace

TMemStatusKB GetMemStatusKB() {
  if (Override()) return Override()->Status;
  return ReadMachineStatus();
}

int32_t TotalPhysicalKB() { return GetMemStatusKB().TotalPhys; }

int32_t ProcessWorkingSetKB() {
  if (Override()) return Override()->WorkingSetKB;
  return ClampKB(ReadProcKB("/proc/self/status", "VmRSS").value_or(0));
}

int64_t AvailableMemoryKB() {
  const TMemStatusKB status = GetMemStatusKB();
  int64_t available =
      static_cast<int64_t>(std::min(status.AvailVirtual, status.TotalPhys)) - kMemoryReserveKB;
#if defined(PROJECT_MEMORY_BUDGET_MB)
  // The cap applies after the reserve is taken off, so the reserve does not shrink the budget.
  available = std::min<int64_t>(available, int64_t{PROJECT_MEMORY_BUDGET_MB} * 1024);
#endif
  return available;
}

int64_t UsedMemoryKB() { return ProcessWorkingSetKB(); }

void SetMemFiguresOverride(std::optional<TMemFiguresOverride> figures) {
  Override() = figures;
}

ScopedMemFigures::ScopedMemFigures(const TMemFiguresOverride& figures)
    : previous_(Override()) {
  // The initializer has already saved the former state. Nested objects must end in reverse order
  // for the restoring to work out.
  Override() = figures;
}

ScopedMemFigures::ScopedMemFigures(int64_t available_kb, int32_t working_set_kb)
    : previous_(Override()) {
  TMemFiguresOverride figures;
  // Adds the reserve that AvailableMemoryKB takes off again: 1000 becomes 52200 and is reported as
  // 1000, unless a build budget is lower.
  const int32_t total = ClampKB(available_kb + kMemoryReserveKB);
  figures.Status.TotalPhys = total;
  figures.Status.AvailPhys = total;
  figures.Status.TotalVirtual = total;
  figures.Status.AvailVirtual = total;
  figures.WorkingSetKB = working_set_kb;
  Override() = figures;
}

ScopedMemFigures::~ScopedMemFigures() { Override() = previous_; }

}  // namespace olsfit
