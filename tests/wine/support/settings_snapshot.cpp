#include "settings_snapshot.h"

#include "settings/settings.h"

namespace wt {

namespace {

constexpr const char* SettingNames[] = {"PassThru", "DownMono", "RootBrowser", "ScanExt"};

// The key's parent, "Software\Quillfen": removed with the key when empty.
std::string ParentKey() {
  const std::string key = orvanta::SettingsKeyPath;
  return key.substr(0, key.find_last_of('\\'));
}

}  // namespace

SettingsSnapshot::SettingsSnapshot() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, orvanta::SettingsKeyPath, 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return;
  existed_ = true;
  for (int i = 0; i < 4; ++i) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, SettingNames[i], nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      continue;
    values_[i].data.resize(size);
    if (RegQueryValueExA(key, SettingNames[i], nullptr, &type, values_[i].data.data(), &size) ==
        ERROR_SUCCESS) {
      values_[i].present = true;
      values_[i].type = type;
      values_[i].data.resize(size);
    }
  }
  RegCloseKey(key);
}

SettingsSnapshot::~SettingsSnapshot() {
  if (!existed_) {
    RegDeleteKeyA(HKEY_CURRENT_USER, orvanta::SettingsKeyPath);
    RegDeleteKeyA(HKEY_CURRENT_USER, ParentKey().c_str());  // fails while it has other keys
    return;
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, orvanta::SettingsKeyPath, 0, KEY_WRITE, &key) !=
      ERROR_SUCCESS)
    return;
  for (int i = 0; i < 4; ++i) {
    if (values_[i].present)
      RegSetValueExA(key, SettingNames[i], 0, values_[i].type, values_[i].data.data(),
                     static_cast<DWORD>(values_[i].data.size()));
    else
      RegDeleteValueA(key, SettingNames[i]);
  }
  RegCloseKey(key);
}

bool StoreBrowserSettings(const std::string& root) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, orvanta::SettingsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const std::string ext = orvanta::DefaultScanExt;
  bool ok = RegSetValueExA(key, "RootBrowser", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(root.c_str()),
                           static_cast<DWORD>(root.size() + 1)) == ERROR_SUCCESS &&
            RegSetValueExA(key, "ScanExt", 0, REG_SZ, reinterpret_cast<const BYTE*>(ext.c_str()),
                           static_cast<DWORD>(ext.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

}  // namespace wt
