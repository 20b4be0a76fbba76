#include <windows.h>
#include <conio.h>
#include <fcntl.h>
#include <io.h>

#include "os/terminal.h"

namespace orvanta::desktop {

namespace {

class ConsoleKeys : public KeyInput {
 public:
  int Poll() override {
    if (!_kbhit()) return -1;
    int c = _getch();
    if (c == 0 || c == 0xE0) {  // a function or arrow key: its second code
      _getch();
      return -1;
    }
    return c;
  }
};

}  // namespace

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

bool OutputGone(std::FILE* stream) { return std::ferror(stream) != 0; }

// No program of the win32 build feeds a reader that may stall: written as is.
bool WriteWithin(std::FILE* stream, const std::string& text, int, const std::function<bool()>&) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

int TerminalColumns(std::FILE* stream) {
  HANDLE h = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(h, &info)) return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

std::unique_ptr<KeyInput> KeyInput::FromStdin() {
  if (!_isatty(_fileno(stdin))) return nullptr;
  return std::make_unique<ConsoleKeys>();
}

void StdoutToBinary() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace orvanta::desktop
