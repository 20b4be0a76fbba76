#include "main_window.h"

#include "event_log.h"

namespace hostsim {

namespace {

constexpr char WindowClass[] = "hostsim main window";

WindowHandler* Handler = nullptr;

LRESULT CALLBACK WindowTrampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (Handler != nullptr) return Handler->WindowProc(hwnd, message, wParam, lParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

HWND CreateMainWindow(bool topLevel, WindowHandler* handler) {
  Handler = handler;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowTrampoline;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = WindowClass;
  if (RegisterClassA(&wc) == 0) {
    Log.Write("error register-class code=%lu", GetLastError());
    return nullptr;
  }
  // Without a display only a message-only window can exist.
  HWND parent = topLevel ? nullptr : HWND_MESSAGE;
  HWND window = CreateWindowExA(0, WindowClass, "hostsim", topLevel ? WS_OVERLAPPEDWINDOW : 0, 0, 0,
                                320, 200, parent, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) Log.Write("error create-window code=%lu", GetLastError());
  return window;
}

const char* SenderOrigin() { return InSendMessage() ? "other" : "own"; }

}  // namespace hostsim
