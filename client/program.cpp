#include "program.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "folder_commands.h"
#include "listen_session.h"
#include "options.h"
#include "player_view.h"
#include "proto/wire.h"

namespace orvanta::desktop {

volatile std::sig_atomic_t Interrupted = 0;

namespace {

// Room to tell a datagram longer than the plugin's from one of its own.
constexpr size_t ReceiveBytes = 2 * DatagramBytes;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool SendFlags(UdpLink& link, uint8_t flags, std::string& error) {
  uint8_t command[8];
  int n = BuildTransportCommand(command, flags);
  return link.Send(command, size_t(n), error);
}

// Where a command's lines and diagnostics go.
struct Io {
  std::FILE* out;
  std::FILE* err;
  int Fail(const std::string& message) const {
    std::fprintf(err, "orvanta-remote: %s\n", message.c_str());
    return 1;
  }
};

// Waits up to timeoutMs for a status datagram; other kinds are passed over.
Received WaitStatus(UdpLink& link, int timeoutMs, StatusView& status, std::string& error) {
  auto start = Clock::now();
  uint8_t buffer[ReceiveBytes];
  for (;;) {
    int left = timeoutMs - int(MsSince(start));
    if (left <= 0) return Received::Timeout;
    size_t n = 0;
    Received r = link.Receive(buffer, sizeof buffer, left, n, error);
    if (r != Received::Data) {
      if (r == Received::Timeout) continue;
      return r;
    }
    if (n <= sizeof buffer && ReadStatus(buffer, n, status)) return Received::Data;
  }
}

int RunSend(UdpLink& link, const Options& options, const Io& io) {
  std::string error;
  if (!SendFlags(link, options.flags, error)) return io.Fail(error);
  StatusView status;
  Received r = WaitStatus(link, 1000, status, error);
  if (r == Received::Data) {
    std::fprintf(io.out, "%s\n", FormatStatus(status).c_str());
    return 0;
  }
  if (r == Received::Timeout) return io.Fail("sent; no status came back from " + link.Peer());
  return io.Fail(error);
}

int RunPing(UdpLink& link, const Options& options, const Io& io) {
  std::vector<double> delays;
  std::string error;
  int unanswered = 0;
  uint8_t buffer[ReceiveBytes];
  Clock::time_point sent;
  for (int i = 0; i < options.count && !Interrupted; ++i) {
    // Let the folder datagram of the last answer (and any audio) go by first.
    size_t n = 0;
    while (link.Receive(buffer, sizeof buffer, 0, n, error) == Received::Data) {
    }
    // No faster than the plugin handles commands, or the surplus goes
    // unanswered and counts as lost.
    if (i > 0) std::this_thread::sleep_until(sent + std::chrono::milliseconds(CommandIntervalMs));
    sent = Clock::now();
    if (!SendFlags(link, 0, error)) return io.Fail(error);
    StatusView status;
    Received r = WaitStatus(link, 1000, status, error);
    if (r == Received::Data) {
      delays.push_back(MsSince(sent));
    } else if (r == Received::Timeout) {
      ++unanswered;
    } else {
      return io.Fail(error);
    }
  }
  if (delays.empty()) return io.Fail("no status came back from " + link.Peer());
  std::vector<double> sorted = delays;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                    : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::fprintf(io.out, "ping: %zu answered, %d unanswered; command to status: median %.3f ms, best %.3f ms, worst %.3f ms\n",
              delays.size(), unanswered, median, sorted.front(), sorted.back());
  return unanswered ? 1 : 0;
}

int RunListen(UdpLink& link, const Options& options, const Io& io) {
  ListenSession session(options.wav);
  if (!session.ready()) return io.Fail(session.error());

  const auto start = Clock::now();
  auto stamp = [&] { return MsSince(start) / 1000.0; };
  std::vector<Press> presses = options.presses;
  std::stable_sort(presses.begin(), presses.end(),
                   [](const Press& a, const Press& b) { return a.atSeconds < b.atSeconds; });
  size_t nextPress = 0;

  std::string error;
  if (!SendFlags(link, 0, error)) return io.Fail(error);
  std::fprintf(io.out, "[%8.3f] listening to %s\n", stamp(), link.Peer().c_str());
  std::fflush(io.out);

  // The plugin streams to the sender of its last command. Nothing for a
  // while (another listener took over, the player was stopped or restarted):
  // ask again, which also brings a status.
  const double firstAskMs = 1000, reaskMs = 3000;
  double lastHeardMs = 0, lastAskMs = 0;
  bool heard = false, refusedShown = false;
  uint8_t buffer[ReceiveBytes];

  while (!Interrupted) {
    double now = MsSince(start);
    if (options.seconds > 0 && now >= options.seconds * 1000) break;
    while (nextPress < presses.size() && now >= presses[nextPress].atSeconds * 1000) {
      if (!SendFlags(link, presses[nextPress].flags, error)) return io.Fail(error);
      lastAskMs = now;
      std::fprintf(io.out, "[%8.3f] pressed %s\n", stamp(), ButtonName(presses[nextPress].flags));
      ++nextPress;
    }
    double quiet = now - std::max(lastHeardMs, lastAskMs);
    if (quiet >= (heard ? reaskMs : firstAskMs)) {
      if (!SendFlags(link, 0, error)) return io.Fail(error);
      lastAskMs = now;
    }

    double wait = 200;
    if (options.seconds > 0) wait = std::min(wait, options.seconds * 1000 - now);
    if (nextPress < presses.size()) wait = std::min(wait, presses[nextPress].atSeconds * 1000 - now);
    size_t n = 0;
    Received r = link.Receive(buffer, sizeof buffer, int(std::max(0.0, wait)) + 1, n, error);
    if (r == Received::Timeout) continue;
    if (r == Received::Refused) {
      if (!heard) return io.Fail(error);
      if (!refusedShown) std::fprintf(io.out, "[%8.3f] %s\n", stamp(), error.c_str());
      refusedShown = true;
      continue;
    }
    if (r == Received::Error) return io.Fail(error);
    heard = true;
    refusedShown = false;
    lastHeardMs = MsSince(start);
    std::string line = session.Take(buffer, std::min(n, sizeof buffer), n);
    if (!line.empty()) {
      std::fprintf(io.out, "[%8.3f] %s\n", stamp(), line.c_str());
      std::fflush(io.out);
    }
  }

  if (!session.Finish()) return io.Fail(session.error());
  std::fprintf(io.out, "%s", session.Summary().c_str());
  if (!heard) return io.Fail("no answer from " + link.Peer());
  return 0;
}

}  // namespace

int RunProgram(int argc, const char* const* argv, const Connector& connect, std::FILE* out,
               std::FILE* err) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(err, "orvanta-remote: %s\n%s", error.c_str(), Usage());
    return 2;
  }
  if (options.mode == Mode::Help) {
    std::fprintf(out, "%s", Usage());
    return 0;
  }
  std::unique_ptr<UdpLink> link = connect(options.host, options.port, error);
  if (!link) {
    std::fprintf(err, "orvanta-remote: %s\n", error.c_str());
    return 2;
  }
  const Io io{out, err};
  switch (options.mode) {
    case Mode::Send: return RunSend(*link, options, io);
    case Mode::Ping: return RunPing(*link, options, io);
    case Mode::Browse:
    case Mode::Enter:
    case Mode::Back:
    case Mode::PlayDir: return RunFolderCommand(*link, options, out, err);
    default: return RunListen(*link, options, io);
  }
}

}  // namespace orvanta::desktop
