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
// The record is ours to Init and Quit: the player does not drive it too.
extern bool PassThruOwned;

// Forgets the entry, frees a library loaded earlier (calling nothing of its
// record), then loads exactly the file path names and finds its entry. Our
// own DLL is never taken: forwarding to ourselves would never end.
void LoadPassThru(const std::string& path);

// Forgets the entry and the record and frees the library.
void UnloadPassThru();

// Init's last step: the library PassThru names, its record, and, when the
// player does not drive that module itself, its window, its instance and
// its Init.
void StartPassThru();

// Quit's step: the pass-through's Quit when it is ours.
void QuitPassThru();

// Open's step: a record of ours gets the player's window, which the player
// sets in our record only after the Inits.
void ShareHostWindow();

// Back to the load-time state, freeing nothing (tests).
void ResetPassThru();

}  // namespace orvanta
