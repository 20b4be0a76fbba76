// The registry under HKEY_CURRENT_USER: the settings key and its values.
#include <windows.h>

#include "platform/platform.h"

namespace orvanta::platform {

RegistryKey OpenUserKey(const char* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

void CloseRegistryKey(RegistryKey key) {
  if (key != nullptr) RegCloseKey(static_cast<HKEY>(key));
}

bool ReadRegistryValue(RegistryKey key, const char* name, RegistryValue& value) {
  HKEY hkey = static_cast<HKEY>(key);
  // The size first, then the data; a value rewritten in between is asked
  // for again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(hkey, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    value.type = type;
    value.data.assign(size, 0);
    if (size == 0) return true;
    LONG result = RegQueryValueExA(hkey, name, nullptr, &type, value.data.data(), &size);
    if (result == ERROR_MORE_DATA) continue;
    if (result != ERROR_SUCCESS) return false;
    value.type = type;
    value.data.resize(size);
    return true;
  }
  return false;
}

bool WriteRegistryText(RegistryKey key, const char* name, const std::string& text) {
  return RegSetValueExA(static_cast<HKEY>(key), name, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool WriteRegistryDword(RegistryKey key, const char* name, uint32_t value) {
  DWORD data = value;
  return RegSetValueExA(static_cast<HKEY>(key), name, 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

}  // namespace orvanta::platform
