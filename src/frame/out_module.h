// The output-module record a Winamp-compatible player drives: five data fields
// and fifteen operations, every one 32 bits wide on i686 and __cdecl.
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

}  // namespace orvanta
