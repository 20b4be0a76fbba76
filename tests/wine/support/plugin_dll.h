// The DLL under test, loaded as players load it: LoadLibrary and its one
// export, winampGetOutModule.
#pragma once
#include <windows.h>

#include <string>

#include "proto/host_abi.h"

namespace wt {

// Loads path and asks it for its record; null (error set) when either fails.
orvanta::TOutModule* LoadPlugin(const std::string& path, HMODULE* module, std::string& error);

// The tests' DLL (ORVANTA_DLL, else next to the build's root), loaded on
// first use and kept loaded, as players do.
std::string DllPath();
HMODULE PluginModule();
orvanta::TOutModule* Plugin();

}  // namespace wt
