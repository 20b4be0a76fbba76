// What this process holds, through the Windows API: its handles and its
// committed private memory. hostsim's `usage` action logs them; the Wine
// tests measure growth with them.
#pragma once
#include <windows.h>

struct ProcessUsage {
  DWORD handles = 0;
  SIZE_T privateBytes = 0;
};

// GetProcessHandleCount and GetProcessMemoryInfo's PrivateUsage; where the
// system answers 0 to them (Wine does), the handles are counted one by one
// (every value GetHandleInformation knows) and the private bytes summed over
// the committed private regions of the address space (VirtualQuery).
ProcessUsage MeasureProcessUsage();
