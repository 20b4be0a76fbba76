#include "frame/ioplug.h"

#include "settings/settings.h"

namespace orvanta {

constexpr const char* EntryName = "winampGetOutModule";

platform::LibraryHandle PassThruLibrary = nullptr;
WinampGetOutModuleFn PassThruEntry = nullptr;
TOutModule* PassThruModule = nullptr;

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
    return;
  }
  LoadPassThru(path);
  if (PassThruEntry == nullptr) return;
  PassThruModule = PassThruEntry();
  if (PassThruModule != nullptr) PassThruModule->Init();
}

void ResetPassThru() {
  PassThruLibrary = nullptr;
  PassThruEntry = nullptr;
  PassThruModule = nullptr;
}

}  // namespace orvanta
