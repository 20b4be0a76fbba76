// The pass-through plugin's library: loaded, searched and freed.
#include <windows.h>

#include "platform/platform.h"

namespace orvanta::platform {

bool FileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

LibraryHandle LoadLibraryFile(const std::string& path) {
  // No loader error box for a file that is no loadable DLL: every failure
  // is silent. The host's own flags stay, and come back as they were.
  constexpr UINT Quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
  UINT previous = SetErrorMode(Quiet);
  SetErrorMode(previous | Quiet);
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  SetErrorMode(previous);
  return module;
}

WinampGetOutModuleFn FindEntry(LibraryHandle library, const char* name) {
  return reinterpret_cast<WinampGetOutModuleFn>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
}

void FreeLibraryHandle(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool IsThisModule(LibraryHandle library) {
  HMODULE own = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&IsThisModule), &own))
    return false;
  return own == static_cast<HMODULE>(library);
}

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ThisModulePath() {
  HMODULE own = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ThisModulePath), &own))
    return {};
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(own, path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::string() : std::string(path, length);
}

}  // namespace

bool HostDrivesLibrary(const std::string& path) {
  if (GetModuleHandleA(path.c_str()) != nullptr) return true;
  // The player's start: every Plugins\out_*.dll is loaded, given the
  // player's window and its own instance, and Inited; all are Quit at exit.
  const std::string name = path.substr(FolderOf(path).size() + 1);
  const std::string own = ThisModulePath();
  if (own.empty() || name.size() < 8 || !SameTextIgnoringCase(name.substr(0, 4), "out_") ||
      !SameTextIgnoringCase(name.substr(name.size() - 4), ".dll"))
    return false;
  return SameTextIgnoringCase(FullPath(FolderOf(own)), FullPath(FolderOf(path)));
}

}  // namespace orvanta::platform
