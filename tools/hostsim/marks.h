// Marks: a thread of hostsim's own posts a message to the main window at a
// fixed interval, stamped with the time of posting; the main thread notes how
// long each waited in its queue. A player's window is responsive while its
// posted messages wait little. The log gets a `marks` line a second (count,
// longest wait) and a `marks-end` line with the whole run's.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace hostsim {

class Marks {
 public:
  ~Marks() { Stop(); }
  // Starts posting message to window every intervalMs; false when the
  // thread could not be made.
  bool Start(HWND window, UINT message, int intervalMs);
  void Stop();
  // On the window's thread, for each mark message (its lParam).
  void Arrived(LPARAM posted);

 private:
  static DWORD WINAPI Post(LPVOID self);
  void LogWindow();

  HWND window_ = nullptr;
  UINT message_ = 0;
  int intervalMs_ = 0;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  // The main thread's alone.
  int64_t windowStart_ = 0;
  int64_t windowCount_ = 0;
  int64_t windowMax_ = 0;
  int64_t totalCount_ = 0;
  int64_t totalMax_ = 0;
};

}  // namespace hostsim
