// A profile of the DLL's own calls: its import address table entries of
// the calls that matter (the folder enumeration, path and text calls, the
// host window's messages, the C runtime's heap) pointed at hooks that count
// and time themselves. The timed rounds never run patched.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace bench {

// Points the module's import entries of the probes at the hooks; answers
// how many were found.
int PatchImports(HMODULE module);

// Only calls while this holds count.
extern std::atomic<bool> Counting;

// "profile_total_ms" and a "profile NAME calls N ms T us_per_call U bytes B"
// line a patched call.
void PrintProfile(int64_t totalTicks);

}  // namespace bench
