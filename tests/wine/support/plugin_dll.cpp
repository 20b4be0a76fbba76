#include "plugin_dll.h"

#include <cstdlib>

namespace wt {

namespace {

orvanta::TOutModule* RecordOf(HMODULE module) {
  auto get = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "winampGetOutModule")));
  return get ? get() : nullptr;
}

}  // namespace

orvanta::TOutModule* LoadPlugin(const std::string& path, HMODULE* module, std::string& error) {
  *module = LoadLibraryA(path.c_str());
  if (*module == nullptr) {
    error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  orvanta::TOutModule* plugin = RecordOf(*module);
  if (plugin == nullptr) error = path + ": no winampGetOutModule record";
  return plugin;
}

std::string DllPath() {
  if (const char* env = std::getenv("ORVANTA_DLL")) return env;
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe, n);
  dir = dir.substr(0, dir.find_last_of('\\'));
  return dir + "\\..\\..\\Out_Orvanta.dll";  // build/win32/tests/wine -> build/win32
}

HMODULE PluginModule() {
  static HMODULE module = LoadLibraryA(DllPath().c_str());
  return module;
}

orvanta::TOutModule* Plugin() {
  HMODULE module = PluginModule();
  return module == nullptr ? nullptr : RecordOf(module);
}

}  // namespace wt
