// The module record the export hands out, and the plugin's lifecycle.
#pragma once
#include "proto/host_abi.h"

namespace orvanta {

extern TOutModule OutModule;

constexpr const char* ProductName = "Orvanta";
constexpr const char* AboutText = "Orvanta NDS output";

void ORV_CDECL Init();
void ORV_CDECL Quit();
void ORV_CDECL About(HostWindow parent);
void ORV_CDECL ShowConfig(HostWindow parent);
int32_t ORV_CDECL GetOutputTime();
int32_t ORV_CDECL GetWrittenTime();

// Every module of the plugin back to its load-time state (tests).
void ResetPlugin();

}  // namespace orvanta
