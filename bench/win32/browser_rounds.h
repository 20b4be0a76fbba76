// The browser bench's modes, on the player the bench loaded: its record,
// its module and the host thread whose window the DLL reports to. Each
// prints "key value..." lines and answers the program's exit status.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "proto/host_abi.h"
#include "support/host_thread.h"

namespace bench {

struct Player {
  orvanta::TOutModule* plugin = nullptr;
  HMODULE module = nullptr;
  wt::HostThread* host = nullptr;
};

// One untimed Init (memory measured around it), then rounds timed Inits,
// each followed by Quit; with profile one more, patched.
int RunInit(const Player& player, int rounds, bool profile);
// The play command for folder's entry, rounds + 1 times (the first
// untimed), each timed from the send until the files-th add reaches the
// host window.
int RunPlay(const Player& player, const std::string& folder, uint32_t files, int rounds,
            bool profile);
// rounds + 1 Inits (the first untimed), each entering folder (of entries
// subfolders), timed from the send until the folder datagram that shows it.
int RunEnter(const Player& player, const std::string& folder, int32_t entries, int rounds);

}  // namespace bench
