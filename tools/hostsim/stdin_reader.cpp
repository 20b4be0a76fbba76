#include "stdin_reader.h"

#include <string>

#include "main_window.h"

namespace hostsim {

namespace {

void PostLine(HWND window, const std::string& text) {
  auto* line = new std::string(text);
  if (!PostMessageA(window, InputMessage, 0, reinterpret_cast<LPARAM>(line))) delete line;
}

DWORD WINAPI ReadLines(void* param) {
  HWND window = static_cast<HWND>(param);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char buf[512];
  for (;;) {
    DWORD got = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !ReadFile(in, buf, sizeof buf, &got, nullptr) || got == 0)
      break;
    pending.append(buf, got);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      PostLine(window, pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty()) PostLine(window, pending);
  PostMessageA(window, InputMessage, 0, 0);
  return 0;
}

}  // namespace

void StartStdinReader(HWND window) {
  HANDLE t = CreateThread(nullptr, 0, ReadLines, window, 0, nullptr);
  if (t != nullptr) CloseHandle(t);
}

}  // namespace hostsim
