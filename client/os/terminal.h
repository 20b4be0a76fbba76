// What listen needs of a terminal: whether a stream is one, its width, and
// the keys pressed, read one at a time without echo. Only the
// implementations know the terminal API: terminal_posix.cpp and
// terminal_win32.cpp.
#pragma once
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace orvanta::desktop {

bool IsTerminal(std::FILE* stream);
// A write to stream failed, or nothing reads it any more (a pipe whose
// reader went away, a terminal hung up): what is written next is lost.
bool OutputGone(std::FILE* stream);
// Writes text to stream, never waiting long on a reader that takes
// nothing: false when some of it did not go within timeoutMs, when stop
// (read every 100 ms meanwhile) says so, or when the write failed.
bool WriteWithin(std::FILE* stream, const std::string& text, int timeoutMs,
                 const std::function<bool()>& stop);
// Columns of the terminal stream shows; 80 when it cannot tell.
int TerminalColumns(std::FILE* stream);
// Standard output passes bytes as they are (Windows' C runtime would turn
// each \n into \r\n in a WAV written to stdout); nothing to do on POSIX.
void StdoutToBinary();

class KeyInput {
 public:
  // Keys of standard input when it is a terminal, put in a mode that hands
  // over each key as it is pressed; null otherwise. The terminal's mode is
  // put back when the object goes, and at exit.
  static std::unique_ptr<KeyInput> FromStdin();
  virtual ~KeyInput() = default;
  // The next key pressed, or -1 when none is waiting.
  virtual int Poll() = 0;
};

}  // namespace orvanta::desktop
