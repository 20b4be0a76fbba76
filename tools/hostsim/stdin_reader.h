// --stdin: a thread of its own reads standard input and posts each line to
// the main window (InputMessage, lParam a new std::string the window
// deletes), then one InputMessage with lParam 0 at the end of the input.
#pragma once
#include <windows.h>

namespace hostsim {

void StartStdinReader(HWND window);

}  // namespace hostsim
