// Folders the two pickers start in, and the process's current folder kept
// as it was around them (the player resolves relative names against it).
#pragma once
#include <windows.h>

#include <string>

namespace orvanta::folders {

// GetFullPathNameA of path, of any length; path itself when that fails.
std::string FullPath(const std::string& path);
// The nearest existing folder at or above path (made absolute), without a
// trailing "\" except a drive's root; empty when there is none.
std::string NearestFolder(const std::string& path);
// The folder of this plugin's own DLL.
std::string ModuleFolder();
std::string Current();

// Puts the current folder back when it goes: a system dialog may change it.
class KeepCurrent {
 public:
  KeepCurrent() : saved_(Current()) {}
  ~KeepCurrent();
  KeepCurrent(const KeepCurrent&) = delete;
  KeepCurrent& operator=(const KeepCurrent&) = delete;

 private:
  std::string saved_;
};

}  // namespace orvanta::folders
