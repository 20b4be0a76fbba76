// The host window messages the plugin sends, and what it relies on from each.
#pragma once
#include <cstdint>

namespace orvanta::host {

constexpr uint32_t WmCommand = 273;   // WM_COMMAND: press a player button
constexpr uint32_t WmUser = 1024;     // WM_USER: queries and playlist commands
constexpr uint32_t WmCopyData = 74;   // WM_COPYDATA: add a file to the playlist

// WM_USER lParam codes (wParam in brackets).
constexpr intptr_t QueryPosition = 105;     // [0] position in ms; [1] length in s
constexpr intptr_t QueryListLength = 124;   // [0] playlist entries
constexpr intptr_t QueryListIndex = 125;    // [0] current entry, from 0
constexpr intptr_t QueryTitle = 212;        // [index] address of ANSI title or 0
constexpr intptr_t ClearPlaylist = 101;     // [0] empty the playlist

// WM_COMMAND wParam: the player's transport buttons.
constexpr uintptr_t ButtonPrev = 40044;
constexpr uintptr_t ButtonPlay = 40045;
constexpr uintptr_t ButtonPause = 40046;
constexpr uintptr_t ButtonStop = 40047;
constexpr uintptr_t ButtonNext = 40048;

constexpr uintptr_t CopyDataAddFile = 100;  // COPYDATASTRUCT.dwData

}  // namespace orvanta::host
