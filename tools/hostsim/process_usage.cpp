#include "process_usage.h"

#include <psapi.h>  // after windows.h

#include <cstdint>

namespace {

DWORD CountHandles() {
  DWORD count = 0;
  for (uintptr_t h = 4; h < 0x10000; h += 4) {
    DWORD flags;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++count;
  }
  return count;
}

SIZE_T CommittedPrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION mbi;
  for (const char* p = nullptr; VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi;) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
    const char* next = static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize;
    if (next <= p) break;  // the top of the address space
    p = next;
  }
  return total;
}

}  // namespace

ProcessUsage MeasureProcessUsage() {
  ProcessUsage u;
  if (!GetProcessHandleCount(GetCurrentProcess(), &u.handles) || u.handles == 0)
    u.handles = CountHandles();
  PROCESS_MEMORY_COUNTERS_EX pmc{};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc),
                           sizeof pmc))
    u.privateBytes = pmc.PrivateUsage;
  if (u.privateBytes == 0) u.privateBytes = CommittedPrivateBytes();
  return u;
}
