// The process's memory as Windows (and Wine) report it, for measuring what
// a call of the DLL keeps.
#pragma once
#include <cstdint>

namespace bench {

struct Memory {
  uint64_t privateBytes = 0;  // PROCESS_MEMORY_COUNTERS_EX.PrivateUsage (Wine 8: always 0)
  uint64_t workingSet = 0;    // .WorkingSetSize (Wine: the resident set)
  uint64_t committed = 0;     // committed private regions, from a VirtualQuery walk
  uint64_t heapBytes = 0;     // busy blocks of every heap, data and overhead
  uint64_t heapBlocks = 0;
};

Memory MeasureMemory();

}  // namespace bench
