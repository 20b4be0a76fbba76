// What the dialog tests need beside the player: a host call that opens a
// modal window run on the host thread without waiting for it, windows
// found by caption with a bound, and the screen's pixels.
#pragma once
#include "harness.h"

#include <string>
#include <vector>

namespace wt {

// Set by the suite's script when no X display could be had: the reason the
// window tests are skipped.
const char* NoDisplay();

// fn on the host thread, called from its message loop (a timer of that
// thread), so the test goes on while fn shows a modal window. A second one
// made meanwhile runs from the modal window's loop, nested in the first.
class OnHostThread {
 public:
  OnHostThread(HostThread& host, std::function<void()> fn);
  ~OnHostThread();  // waits (bounded) for fn to have returned
  bool Returned(DWORD timeoutMs = Bound);

 private:
  static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD);
  std::function<void()> fn_;
  HANDLE done_;
};

// On the calling thread (the host's): a visible, enabled top-level window
// as a player's main window (owner: none) or one of its other windows,
// brought to the front. What the plugin asks the player (WM_USER,
// WM_COMMAND, WM_COPYDATA) it passes to host, which answers it.
HWND MakePlayerWindow(HWND host, HWND owner, const char* title);
// Every visible top-level window of that caption.
std::vector<HWND> WindowsOf(const char* caption);
// The active window of thread.
HWND ActiveOf(DWORD thread);

// The top-level window of that caption (and class, when given), polled
// every 10 ms for up to Bound; null when none came.
HWND WaitWindow(const char* caption, const char* cls = "#32770");
bool WaitGone(HWND window);
// Polls until pred holds, for up to Bound.
bool WaitFor(const std::function<bool()>& pred);

std::string TextOf(HWND window);
std::string ClassOf(HWND window);
// Rectangle of a control relative to its parent's client area.
RECT RectIn(HWND control, HWND parent);
// The window that has the keyboard focus on thread.
HWND FocusOf(DWORD thread);
// Visible direct children of parent, in Z order.
std::vector<HWND> ChildrenOf(HWND parent);

// Pixels at 96 per inch to the screen's, as the plugin scales them.
int Scaled(int pixels96);

// The window's pixels from the screen as a 24-bit BMP at path.
bool SaveWindowBitmap(HWND window, const std::string& path);

}  // namespace wt
