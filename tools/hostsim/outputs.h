// The player's output plugins as its start loads them: out_ds.dll,
// out_wave.dll and out_disk.dll of its Plugins folder first, then every
// other OUT_*.DLL there in the order the folder lists them. Each record gets
// its DLL's instance and the player's window (none yet: the player Inits its
// outputs before it makes its main window, and hands the window to every
// record afterwards), then its Init at once. At exit each is Quit, in that
// order, after playback stopped.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "proto/host_abi.h"

namespace hostsim {

struct LoadedOutput {
  std::string file;
  HMODULE library;
  orvanta::TOutModule* module;
};

class PlayerOutputs {
 public:
  // Loads and Inits the folder's outputs. The selected plugin's library,
  // already loaded, takes its place in the order with its own record
  // (logged as "init us=N"); false when it is not among them.
  bool LoadAndInit(const std::string& folder, HMODULE selected, orvanta::TOutModule* module,
                   HWND windowAtInit);
  // The player's window into every record, the selected one's too.
  void ShareWindow(HWND window);
  // Quit of every output in load order, the selected one's logged as
  // "quit-begin" and "quit us=N".
  void QuitAll(orvanta::TOutModule* selected);
  const std::vector<LoadedOutput>& Loaded() const { return loaded_; }

 private:
  void Load(const std::string& folder, const std::string& file, HMODULE selected,
            orvanta::TOutModule* module, HWND windowAtInit);

  std::vector<LoadedOutput> loaded_;
  bool selectedSeen_ = false;
};

// The plugin hostsim hosts: its library loaded and the record of its
// winampGetOutModule, hDllInstance set. Null after logging the reason.
orvanta::TOutModule* LoadSelected(const std::string& path, HMODULE& library);

// The selected plugin's Quit, timed and logged.
void QuitSelected(orvanta::TOutModule* selected);

// The folder part of a path ("." when it has none).
std::string FolderOf(const std::string& path);

}  // namespace hostsim
