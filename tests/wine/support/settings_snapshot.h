// The plugin's settings key as it was, put back when the object goes: a
// bench or test that writes the key leaves the prefix as it found it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace wt {

class SettingsSnapshot {
 public:
  SettingsSnapshot();
  ~SettingsSnapshot();
  SettingsSnapshot(const SettingsSnapshot&) = delete;
  SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

 private:
  struct Saved {
    bool present = false;
    DWORD type = 0;
    std::vector<BYTE> data;
  };
  bool existed_ = false;
  Saved values_[4];  // in the order of SettingNames
};

// Writes RootBrowser = root and ScanExt's default into the key; false when
// the key cannot be written.
bool StoreBrowserSettings(const std::string& root);

}  // namespace wt
