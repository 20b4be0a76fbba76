#include "process_memory.h"

#include <windows.h>
#include <psapi.h>

namespace bench {

Memory MeasureMemory() {
  Memory m;
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc),
                           sizeof pmc)) {
    m.privateBytes = pmc.PrivateUsage;
    m.workingSet = pmc.WorkingSetSize;
  }
  // What PrivateUsage counts on Windows: private memory committed.
  MEMORY_BASIC_INFORMATION info;
  for (const BYTE* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) m.committed += info.RegionSize;
    const BYTE* next = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  HANDLE heaps[256];
  DWORD n = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < n && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e = {};
    while (HeapWalk(heaps[i], &e)) {
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        m.heapBytes += e.cbData + e.cbOverhead;
        ++m.heapBlocks;
      }
    }
    HeapUnlock(heaps[i]);
  }
  return m;
}

}  // namespace bench
