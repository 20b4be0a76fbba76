// The DLL's one export: the player asks it for the output-module record.
#include "frame/plugin.h"

extern "C" orvanta::TOutModule* __cdecl winampGetOutModule() { return &orvanta::OutModule; }
