// The player's main window (the plugin's hMainWindow), and the messages
// hostsim posts to it itself.
#pragma once
#include <windows.h>

namespace hostsim {

constexpr UINT TrackEndMessage = WM_APP + 1;  // wParam: generation of the decoder
constexpr UINT InputMessage = WM_APP + 2;     // lParam: std::string* line, 0 at end of input
constexpr UINT MarkMessage = WM_APP + 3;      // lParam: the time it was posted (marks.h)

class WindowHandler {
 public:
  virtual LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~WindowHandler() = default;
};

// Registers the window class and makes the window, message-only (no display
// needed) or, with topLevel, a hidden top-level one; every message of it
// goes to handler. Null after logging the reason.
HWND CreateMainWindow(bool topLevel, WindowHandler* handler);

// The log's from= field: "other" for a message sent from another thread.
const char* SenderOrigin();

}  // namespace hostsim
