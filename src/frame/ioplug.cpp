#include "frame/ioplug.h"

#include "frame/plugin.h"
#include "settings/settings.h"

namespace orvanta {

constexpr const char* EntryName = "winampGetOutModule";

platform::LibraryHandle PassThruLibrary = nullptr;
WinampGetOutModuleFn PassThruEntry = nullptr;
TOutModule* PassThruModule = nullptr;
bool PassThruOwned = false;

void UnloadPassThru() {
  PassThruEntry = nullptr;
  PassThruModule = nullptr;
  if (PassThruLibrary != nullptr) {
    platform::FreeLibraryHandle(PassThruLibrary);
    PassThruLibrary = nullptr;
  }
}

void LoadPassThru(const std::string& path) {
  PassThruEntry = nullptr;
  if (PassThruLibrary != nullptr) UnloadPassThru();
  // The absolute path: a bare or relative name must not find a library of
  // that name elsewhere on the search path.
  PassThruLibrary = platform::LoadLibraryFile(platform::FullPath(path));
  if (PassThruLibrary == nullptr) return;
  if (platform::IsThisModule(PassThruLibrary)) {
    // PassThru names this very DLL (or another path to it): every forward
    // would come straight back here. Run without a pass-through.
    platform::FreeLibraryHandle(PassThruLibrary);
    PassThruLibrary = nullptr;
    return;
  }
  PassThruEntry = platform::FindEntry(PassThruLibrary, EntryName);
}

void StartPassThru() {
  const std::string path = PassThru.get();
  if (path.empty() || !platform::FileExists(path)) {
    // A record from an earlier Init has had its Quit: without an Init of
    // its own it must not be handed the host's calls. Its library stays.
    PassThruEntry = nullptr;
    PassThruModule = nullptr;
    PassThruOwned = false;
    return;
  }
  // Asked once our own earlier load is gone and before our load adds one:
  // a module the player loaded already.
  if (PassThruLibrary != nullptr) UnloadPassThru();
  const bool driven = platform::HostDrivesLibrary(platform::FullPath(path));
  LoadPassThru(path);
  PassThruOwned = false;
  if (PassThruEntry == nullptr) return;
  PassThruModule = PassThruEntry();
  // The player's own record (the same module and record it drives, such as
  // its out_wave.dll) has its window, instance and Init from the player,
  // and its Quit too: a second Init or Quit would start or end it under the
  // player. Any other record is ours, set up as the player sets up its own.
  // The player drives only the records of the two versions it knows
  // (0x10, 0x11 with a wide description); it leaves any other unInited.
  const int32_t version = PassThruModule != nullptr ? PassThruModule->version : 0;
  if (PassThruModule == nullptr || (driven && (version == 0x10 || version == 0x11))) return;
  PassThruOwned = true;
  PassThruModule->hMainWindow = OutModule.hMainWindow;
  PassThruModule->hDllInstance = PassThruLibrary;
  PassThruModule->Init();
}

void QuitPassThru() {
  if (PassThruModule != nullptr && PassThruOwned) PassThruModule->Quit();
}

void ShareHostWindow() {
  TOutModule* pass = PassThruModule;
  if (pass != nullptr && PassThruOwned && OutModule.hMainWindow != nullptr)
    pass->hMainWindow = OutModule.hMainWindow;
}

void ResetPassThru() {
  PassThruLibrary = nullptr;
  PassThruEntry = nullptr;
  PassThruModule = nullptr;
  PassThruOwned = false;
}

}  // namespace orvanta
