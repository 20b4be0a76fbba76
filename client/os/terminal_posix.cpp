#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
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

bool WriteWithin(std::FILE* stream, const std::string& text, int timeoutMs,
                 const std::function<bool()>& stop) {
  if (std::fflush(stream) != 0) return false;
  const int fd = fileno(stream);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (size_t at = 0; at < text.size();) {
    // Writable says a write of PIPE_BUF bytes goes without blocking.
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0 || !(p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      if ((stop && stop()) || std::chrono::steady_clock::now() >= end) return false;
      continue;
    }
    const ssize_t n = write(fd, text.data() + at, std::min<size_t>(text.size() - at, PIPE_BUF));
    if (n < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (n > 0) at += size_t(n);
  }
  return true;
}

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
