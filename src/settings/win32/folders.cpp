#include "settings/win32/folders.h"

#include <vector>

namespace orvanta::folders {

namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "C:\Music\Rock" -> "C:\Music", "C:\Music" -> "C:\", "C:\" -> "" (none).
std::string Above(const std::string& folder) {
  const size_t cut = folder.find_last_of('\\');
  if (cut == std::string::npos || cut + 1 == folder.size()) return "";
  if (cut > 0 && folder[cut - 1] == ':') return folder.substr(0, cut + 1);
  return folder.substr(0, cut);
}

}  // namespace

std::string FullPath(const std::string& path) {
  std::vector<char> full(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                     nullptr);
    if (n == 0) return path;
    if (n < full.size()) return std::string(full.data(), n);
    full.resize(n + 1);
  }
}

std::string NearestFolder(const std::string& path) {
  if (path.empty()) return "";
  std::string at = FullPath(path);
  while (at.size() > 3 && at.back() == '\\') at.pop_back();
  while (!at.empty() && !IsFolder(at)) at = Above(at);
  return at;
}

std::string ModuleFolder() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ModuleFolder), &module);
  std::vector<char> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return "";
    if (n < name.size()) return NearestFolder(std::string(name.data(), n));
    name.resize(name.size() * 2);
  }
}

std::string Current() {
  const DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return "";
  std::string folder(n, '\0');
  const DWORD got = GetCurrentDirectoryA(n, folder.data());
  folder.resize(got < n ? got : 0);
  return folder;
}

KeepCurrent::~KeepCurrent() {
  if (!saved_.empty() && Current() != saved_) SetCurrentDirectoryA(saved_.c_str());
}

}  // namespace orvanta::folders
