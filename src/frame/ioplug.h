// The pass-through plugin's loader: the second output plugin that keeps
// local playback going, loaded from the PassThru path and handed every
// output call the host makes.
#pragma once
#include <string>

#include "platform/platform.h"
#include "proto/host_abi.h"

namespace orvanta {

extern platform::LibraryHandle PassThruLibrary;  // null: none loaded
extern WinampGetOutModuleFn PassThruEntry;       // set only while the library is
extern TOutModule* PassThruModule;               // the entry's answer; null: no forwards

// Forgets the entry, frees a library loaded earlier (calling nothing of its
// record), then loads exactly the file path names and finds its entry. Our
// own DLL is never taken: forwarding to ourselves would never end.
void LoadPassThru(const std::string& path);

// Forgets the entry and the record and frees the library.
void UnloadPassThru();

// Init's last step: the library PassThru names, its record, its Init.
void StartPassThru();

// Back to the load-time state, freeing nothing (tests).
void ResetPassThru();

}  // namespace orvanta
