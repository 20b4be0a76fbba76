#include "outputs.h"

#include <cstring>

#include "event_log.h"

namespace hostsim {

namespace {

// Loaded before the rest, in this order, by the player's out_init.
const char* const Preloaded[] = {"out_ds.dll", "out_wave.dll", "out_disk.dll"};

bool IsPreloaded(const char* name) {
  for (const char* p : Preloaded)
    if (lstrcmpiA(p, name) == 0) return true;
  return false;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void PlayerOutputs::Load(const std::string& folder, const std::string& file, HMODULE selected,
                         orvanta::TOutModule* module, HWND windowAtInit) {
  HMODULE library = LoadLibraryA((folder + "\\" + file).c_str());
  if (library == nullptr) return;
  orvanta::TOutModule* record = module;
  if (library != selected) {
    auto entry = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "winampGetOutModule")));
    record = entry != nullptr ? entry() : nullptr;
    if (record == nullptr) return;
  }
  record->hDllInstance = library;
  record->hMainWindow = windowAtInit;
  const int64_t t0 = NowMicros();
  record->Init();
  const long long us = static_cast<long long>(NowMicros() - t0);
  Log.WriteWithText("output-init index=" + std::to_string(loaded_.size()), file.data(),
                    file.size());
  if (library == selected) {
    selectedSeen_ = true;
    Log.Write("init us=%lld", us);
  }
  loaded_.push_back({file, library, record});
}

bool PlayerOutputs::LoadAndInit(const std::string& folder, HMODULE selected,
                                orvanta::TOutModule* module, HWND windowAtInit) {
  for (const char* name : Preloaded) {
    if (GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES)
      Load(folder, name, selected, module, windowAtInit);
  }
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\OUT_*.DLL").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!IsPreloaded(found.cFileName))
        Load(folder, found.cFileName, selected, module, windowAtInit);
    } while (FindNextFileA(search, &found) && loaded_.size() < 31);
    FindClose(search);
  }
  return selectedSeen_;
}

void PlayerOutputs::ShareWindow(HWND window) {
  for (const LoadedOutput& o : loaded_) o.module->hMainWindow = window;
}

void PlayerOutputs::QuitAll(orvanta::TOutModule* selected) {
  for (size_t i = 0; i < loaded_.size(); ++i) {
    const LoadedOutput& o = loaded_[i];
    if (o.module == selected) {
      QuitSelected(selected);
      continue;
    }
    o.module->Quit();
    Log.WriteWithText("output-quit index=" + std::to_string(i), o.file.data(), o.file.size());
  }
}

orvanta::TOutModule* LoadSelected(const std::string& path, HMODULE& library) {
  library = LoadLibraryA(path.c_str());
  if (library == nullptr) {
    Log.Write("error load-library code=%lu", GetLastError());
    return nullptr;
  }
  auto entry = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
      reinterpret_cast<void*>(GetProcAddress(library, "winampGetOutModule")));
  if (entry == nullptr) {
    Log.Write("error no-export winampGetOutModule");
    return nullptr;
  }
  orvanta::TOutModule* module = entry();
  if (module == nullptr) {
    Log.Write("error null-module");
    return nullptr;
  }
  module->hDllInstance = library;
  return module;
}

void QuitSelected(orvanta::TOutModule* selected) {
  Log.Write("quit-begin");
  const int64_t t0 = NowMicros();
  selected->Quit();
  Log.Write("quit us=%lld", static_cast<long long>(NowMicros() - t0));
}

}  // namespace hostsim
