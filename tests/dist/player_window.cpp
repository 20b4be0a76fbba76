// Stands for a running player in the installer's tests: a hidden top-level
// window of the player's main window class, kept until standard input
// closes or the time bound (seconds, default 60) passes.
#include <windows.h>

#include <cstdlib>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, w, l);
}

DWORD WINAPI WaitForInputEnd(LPVOID window) {
  char buffer[64];
  DWORD got = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  PostMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const UINT seconds = argc > 1 ? static_cast<UINT>(std::atoi(argv[1])) : 60;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Winamp v1.x";
  if (RegisterClassA(&wc) == 0) return 1;
  HWND window = CreateWindowExA(0, wc.lpszClassName, "Winamp", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) return 1;
  SetTimer(window, 1, seconds * 1000, nullptr);
  CloseHandle(CreateThread(nullptr, 0, WaitForInputEnd, window, 0, nullptr));
  // The test waits for this line before it runs the installer.
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "window\n", 7, nullptr, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessageA(&msg);
  }
  return 0;
}
