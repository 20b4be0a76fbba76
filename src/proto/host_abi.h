// What a Winamp-compatible player and its output plugins share: the module
// record (five data fields and fifteen operations, each 32 bits wide on i686
// and __cdecl), the window messages the plugin sends to the player, and the
// player's button ids.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#define ORV_CDECL __cdecl
#else
#define ORV_CDECL
#endif

namespace orvanta {

using HostWindow = void*;  // HWND on Windows; the core never dereferences it

struct TOutModule {
  int32_t version;
  const char* description;
  int32_t id;
  HostWindow hMainWindow;  // written by the host before Init
  void* hDllInstance;      // written by the host; never read by us

  void(ORV_CDECL* Config)(HostWindow parent);
  void(ORV_CDECL* About)(HostWindow parent);
  void(ORV_CDECL* Init)();
  void(ORV_CDECL* Quit)();
  int32_t(ORV_CDECL* Open)(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                           int32_t bufferMs, int32_t prebufferMs);
  void(ORV_CDECL* Close)();
  int32_t(ORV_CDECL* Write)(const char* buffer, int32_t length);
  int32_t(ORV_CDECL* CanWrite)();
  int32_t(ORV_CDECL* IsPlaying)();
  int32_t(ORV_CDECL* Pause)(int32_t pause);
  void(ORV_CDECL* SetVolume)(int32_t volume);
  void(ORV_CDECL* SetPan)(int32_t pan);
  void(ORV_CDECL* Flush)(int32_t value);
  int32_t(ORV_CDECL* GetOutputTime)();
  int32_t(ORV_CDECL* GetWrittenTime)();
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(TOutModule) == 80, "the host reads twenty 32-bit fields");
#endif

using WinampGetOutModuleFn = TOutModule*(ORV_CDECL*)();

namespace host {

constexpr uint32_t WmCommand = 273;  // WM_COMMAND: press a player button
constexpr uint32_t WmUser = 1024;    // WM_USER: queries and playlist commands

// WM_USER lParam codes (wParam in brackets).
constexpr intptr_t QueryPosition = 105;    // [0] position in ms; [1] length in s
constexpr intptr_t QueryListLength = 124;  // [0] playlist entries
constexpr intptr_t QueryListIndex = 125;   // [0] current entry, from 0
constexpr intptr_t QueryTitle = 212;       // [index] address of ANSI title or 0
constexpr intptr_t ClearPlaylist = 101;    // [0] empty the playlist

constexpr uintptr_t PositionInMs = 0;     // wParam of QueryPosition
constexpr uintptr_t LengthInSeconds = 1;  // wParam of QueryPosition

// WM_COMMAND wParam: the player's transport buttons.
constexpr uintptr_t ButtonPrev = 40044;
constexpr uintptr_t ButtonPlay = 40045;
constexpr uintptr_t ButtonPause = 40046;
constexpr uintptr_t ButtonStop = 40047;
constexpr uintptr_t ButtonNext = 40048;

// COPYDATASTRUCT.dwData of a WM_COPYDATA that adds a file to the playlist.
constexpr uintptr_t CopyDataAddFile = 100;

}  // namespace host
}  // namespace orvanta
