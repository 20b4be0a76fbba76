// Folder enumeration, absolute paths and the locale's case-blind compare.
#include <windows.h>

#include "platform/platform.h"

namespace orvanta::platform {

bool ListFolder(const std::string& pattern, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  // The system returns hidden and system entries (Wine marks Unix dot-files
  // hidden); they are not the user's folders and files.
  constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | AttributeVolumeLabel;
  do {
    if ((found.dwFileAttributes & Skipped) == 0)
      entries.push_back({found.cFileName, static_cast<uint32_t>(found.dwFileAttributes)});
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return true;
}

std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  if (length > 0 && length < sizeof buffer) return std::string(buffer, length);
  if (length == 0) return path;
  // Longer than MAX_PATH: the answer was the size it needs.
  std::string longer(length, '\0');
  DWORD written = GetFullPathNameA(path.c_str(), length, longer.data(), nullptr);
  if (written == 0 || written >= length) return path;
  longer.resize(written);
  return longer;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                        b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace orvanta::platform
