// Folder enumeration, absolute paths and the locale's case-blind compare.
#include <windows.h>

#include "platform/platform.h"

namespace orvanta::platform {

namespace {

// The name in the ANSI code page; exact is false when a character had to
// be replaced (best fit or the default "?").
std::string ToAnsi(const wchar_t* name, bool& exact) {
  exact = true;
  BOOL replaced = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr,
                                  &replaced);
  if (bytes <= 0) return std::string();
  std::string text(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, text.data(), bytes, nullptr,
                      &replaced);
  text.resize(static_cast<size_t>(bytes) - 1);
  if (!replaced) return text;
  exact = false;
  // Shown as near as the code page comes (best fit: "é" stays, "Ā" is "A").
  bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return text;
  text.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, name, -1, text.data(), bytes, nullptr, nullptr);
  text.resize(static_cast<size_t>(bytes) - 1);
  // Best fit turns a full-width backslash into "\", which no name may hold
  // (it ends an entry's name part). In a code page of one byte a character;
  // elsewhere such a byte may be half of one.
  CPINFO page;
  if (GetCPInfo(CP_ACP, &page) && page.MaxCharSize == 1)
    for (char& c : text)
      if (c == '\\' || c == '/') c = '?';
  return text;
}

std::wstring ToWide(const std::string& text) {
  int chars = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (chars <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), chars);
  wide.resize(static_cast<size_t>(chars) - 1);
  return wide;
}

FolderEntry EntryOf(const WIN32_FIND_DATAW& found) {
  FolderEntry entry{{}, static_cast<uint32_t>(found.dwFileAttributes)};
  bool exact = true;
  entry.name = ToAnsi(found.cFileName, exact);
  // A name the code page cannot hold is reached by its short name, which is
  // plain ASCII; without one it keeps the shown name (and cannot be reached).
  if (!exact && found.cAlternateFileName[0] != L'\0') {
    bool shortExact = true;
    std::string shortName = ToAnsi(found.cAlternateFileName, shortExact);
    if (shortExact) entry.pathName = shortName;
  }
  return entry;
}

}  // namespace

bool ListFolder(const std::string& pattern, std::vector<FolderEntry>& entries) {
  entries.clear();
  // The wide call, so that a name outside the code page still gives its
  // short name; the pattern is ANSI text of ours.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(ToWide(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  // The system returns hidden and system entries (Wine marks Unix dot-files
  // hidden); they are not the user's folders and files.
  constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | AttributeVolumeLabel;
  do {
    if ((found.dwFileAttributes & Skipped) == 0) entries.push_back(EntryOf(found));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

std::string ShortPath(const std::string& path) {
  // The \\?\ form reaches a path longer than MAX_PATH.
  const std::string asked = path.size() < MAX_PATH ? path : "\\\\?\\" + path;
  const DWORD length = GetShortPathNameA(asked.c_str(), nullptr, 0);
  if (length == 0) return {};
  std::string shorter(length, '\0');
  const DWORD written = GetShortPathNameA(asked.c_str(), shorter.data(), length);
  if (written == 0 || written >= length) return {};
  shorter.resize(written);
  if (shorter.rfind("\\\\?\\", 0) == 0) shorter.erase(0, 4);
  return shorter;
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
