#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "proto/wire.h"
#include "settings/settings.h"

namespace orvanta {

namespace {

// The settings key, open for one load or save; nothing is read or written
// when it cannot be opened or created.
class SettingsKey {
 public:
  SettingsKey() : key_(platform::OpenUserKey(SettingsKeyPath)) {}
  ~SettingsKey() { platform::CloseRegistryKey(key_); }
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;
  platform::RegistryKey get() const { return key_; }

 private:
  platform::RegistryKey key_;
};

bool IsText(uint32_t type) {
  return type == platform::RegistryText || type == platform::RegistryExpandText;
}

enum class Read { Missing, OtherType, Value };

// A text value as stored, cut at its first zero; environment references
// are left as they are.
Read ReadText(platform::RegistryKey key, const char* name, std::string& text) {
  platform::RegistryValue value;
  if (!platform::ReadRegistryValue(key, name, value)) return Read::Missing;
  if (!IsText(value.type)) return Read::OtherType;
  // Cut at the first zero; a value with no data has no buffer to scan.
  const auto end = std::find(value.data.begin(), value.data.end(), uint8_t{0});
  text.assign(value.data.begin(), end);
  return Read::Value;
}

bool ReadDword(platform::RegistryKey key, const char* name, uint32_t& number) {
  platform::RegistryValue value;
  if (!platform::ReadRegistryValue(key, name, value) || value.type != platform::RegistryDword ||
      value.data.size() < 4)
    return false;
  number = GetU32(value.data.data());  // REG_DWORD is little-endian
  return true;
}

}  // namespace

bool LoadSettings() {
  SettingsKey key;
  if (key.get() == nullptr) return false;

  std::string text;
  // Unconditional: a missing value empties it (one of another type keeps it).
  switch (ReadText(key.get(), "PassThru", text)) {
    case Read::Missing: PassThru.clear(); break;
    case Read::Value: PassThru = text; break;
    case Read::OtherType: break;
  }
  uint32_t number = 0;
  if (ReadDword(key.get(), "DownMono", number)) DownMono.store(number != 0);
  const bool rootRead = ReadText(key.get(), "RootBrowser", text) == Read::Value;
  if (rootRead) RootBrowser = text;
  if (ReadText(key.get(), "ScanExt", text) == Read::Value) ScanExt = text;
  return rootRead;
}

void SaveSettings() {
  SettingsKey key;
  if (key.get() == nullptr) return;
  // A failed write is not retried; the next save writes all four again.
  platform::WriteRegistryText(key.get(), "PassThru", PassThru.get());
  platform::WriteRegistryDword(key.get(), "DownMono", DownMono.load() ? 1 : 0);
  platform::WriteRegistryText(key.get(), "RootBrowser", RootBrowser.get());
  platform::WriteRegistryText(key.get(), "ScanExt", ScanExt.get());
}

}  // namespace orvanta
