// Clock, about box and messages to the player's main window.
#include <windows.h>

#include "frame/plugin.h"
#include "platform/platform.h"

namespace orvanta::platform {

uint32_t TickCount() { return GetTickCount(); }

void ShowMessageBox(HostWindow owner, const char* text, const char* caption) {
  MessageBoxA(static_cast<HWND>(owner), text, caption, MB_ICONINFORMATION);
}

// The player's window is read from the record at every send: the host may
// write it at any time before Init.
static HWND HostWnd() { return static_cast<HWND>(OutModule.hMainWindow); }

// On the window's own thread SendMessage is a direct call of its window
// procedure and cannot hang. From any other thread the player may be waiting
// for us without pumping messages (stopping playback joins the decode
// thread), so the wait is bounded.
static bool OwnsWindow(HWND wnd) {
  return GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId();
}

bool OnHostWindowThread() { return OwnsWindow(HostWnd()); }

static HostAnswer Send(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, uint32_t timeoutMs) {
  // No window, or one destroyed since the host wrote it: SendMessage would
  // answer 0 at once, while the bounded form reports a failure after
  // spending nothing. Either way nobody is there to answer; say 0.
  if (wnd == nullptr || !IsWindow(wnd)) return {true, 0};
  if (OwnsWindow(wnd)) {
    return {true, static_cast<intptr_t>(SendMessageA(wnd, msg, wParam, lParam))};
  }
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(wnd, msg, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &result)) {
    return {false, 0};
  }
  return {true, static_cast<intptr_t>(result)};
}

HostAnswer SendHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs) {
  return Send(HostWnd(), msg, wParam, lParam, timeoutMs);
}

HostAnswer SendHostCopyData(uintptr_t dwData, const void* data, uint32_t bytes,
                            uint32_t timeoutMs) {
  HWND wnd = HostWnd();
  COPYDATASTRUCT copy;
  copy.dwData = dwData;
  copy.cbData = bytes;
  copy.lpData = const_cast<void*>(data);
  return Send(wnd, WM_COPYDATA, reinterpret_cast<WPARAM>(wnd), reinterpret_cast<LPARAM>(&copy),
              timeoutMs);
}

}  // namespace orvanta::platform
