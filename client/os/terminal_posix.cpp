#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "os/terminal.h"

namespace orvanta::desktop {

namespace {

// The mode found at start, for the exit handler as much as the destructor.
termios Saved;
bool SavedValid = false;

void Restore() {
  if (SavedValid) tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
  SavedValid = false;
}

class PosixKeys : public KeyInput {
 public:
  ~PosixKeys() override { Restore(); }
  int Poll() override {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return -1;
    unsigned char c;
    if (read(STDIN_FILENO, &c, 1) != 1) return -1;
    return c;
  }
};

}  // namespace

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool OutputGone(std::FILE* stream) {
  if (std::ferror(stream)) return true;
  // poll reports a pipe without a reader as an error, whatever is asked.
  pollfd p{fileno(stream), 0, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
}

int TerminalColumns(std::FILE* stream) {
  winsize w{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

std::unique_ptr<KeyInput> KeyInput::FromStdin() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &Saved) != 0) return nullptr;
  SavedValid = true;
  static bool registered = false;
  if (!registered) {
    registered = true;
    std::atexit(Restore);
  }
  termios raw = Saved;
  // Each key as it comes, no echo; signals (Ctrl-C) still work.
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    SavedValid = false;
    return nullptr;
  }
  return std::make_unique<PosixKeys>();
}

void StdoutToBinary() {}

}  // namespace orvanta::desktop
