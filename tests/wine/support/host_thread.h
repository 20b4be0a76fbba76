// The player's main thread and window, as the DLL sees them.
#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wt {

constexpr DWORD Bound = 5000;  // the longest any single wait may take

double NowMs();  // a fine clock for measuring how long a call took

// What the host window answers: a three-entry playlist.
constexpr int32_t HostPositionMs = 12345;
constexpr int32_t HostLengthS = 200;
constexpr int32_t HostCurrentIndex = 1;
extern const char* const HostTitles[3];

// One message that changes the player, as its window received it.
struct HostEvent {
  enum Kind { Command, Clear, CopyData };
  HostEvent(Kind k, uintptr_t w) : kind(k), wParam(w) {}
  Kind kind;
  uintptr_t wParam;      // WM_COMMAND: the button; WM_COPYDATA: the window named as sender
  uintptr_t dwData = 0;  // WM_COPYDATA only, from its COPYDATASTRUCT
  DWORD cbData = 0;
  std::string data;  // the cbData bytes of lpData, as sent
  double atMs = 0;   // NowMs() at arrival

  std::string text() const { return std::string(data.c_str()); }  // up to the first zero
};

// The player's main thread: owns a message-only window that answers the
// WM_USER queries, records WM_COMMAND, the playlist clear (WM_USER 101) and
// WM_COPYDATA in one log in arrival order, and pumps messages between the
// calls the test asks it to run (Init, Quit, Close, ...).
class HostThread {
 public:
  HostThread();
  ~HostThread();
  HWND window() const { return window_; }
  DWORD threadId() const { return threadId_; }

  // Runs fn on this thread and waits for it, up to boundMs.
  bool Run(const std::function<void()>& fn, DWORD boundMs = Bound);

  // The thread stops pumping for up to ms (a player waiting for its decode
  // thread); started() is signalled when it stops, ended() when it resumes.
  void Block(DWORD ms);
  HANDLE blockStarted() const { return blockStarted_; }
  HANDLE blockEnded() const { return blockEnded_; }

  // WM_USER queries go to answer first (on this thread); it answers true
  // with the result, or false to leave the query to the three-entry
  // playlist. Empty: the playlist alone.
  void AnswerQueries(std::function<bool(WPARAM, LPARAM, LRESULT&)> answer);

  std::vector<uintptr_t> Commands();  // WM_COMMAND wParams, in arrival order
  bool WaitCommands(size_t count, DWORD timeoutMs);
  int clears() const { return clears_.load(); }  // WM_USER 101
  std::vector<HostEvent> Events();               // every command, clear and copy, in arrival order
  // Waits until pred holds over the events so far (bounded).
  bool WaitEvents(const std::function<bool(const std::vector<HostEvent>&)>& pred, DWORD timeoutMs);

 private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT Record(HostEvent event);
  LRESULT AnswerUser(WPARAM wParam, LPARAM lParam);
  void Main();

  std::thread thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE ready_;
  HANDLE blockStarted_;
  HANDLE blockEnded_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uintptr_t> commands_;
  std::vector<HostEvent> events_;
  std::function<bool(WPARAM, LPARAM, LRESULT&)> answerQueries_;
  std::atomic<int> clears_{0};
};

}  // namespace wt
