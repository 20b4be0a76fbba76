// orvanta-remote: listens to the plugin's stream and presses its buttons,
// speaking the handheld's protocol.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "listen_session.h"
#include "options.h"
#include "proto/wire.h"
#include "remote_view.h"
#include "udp_link.h"

using namespace orvanta;
using namespace orvanta::remote;

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t Interrupted = 0;
void OnInterrupt(int) { Interrupted = 1; }

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool SendFlags(UdpLink& link, uint8_t flags, std::string& error) {
  uint8_t command[8];
  int n = BuildTransportCommand(command, flags);
  return link.Send(command, size_t(n), error);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "orvanta-remote: %s\n", message.c_str());
  return 1;
}

// Waits up to timeoutMs for a status datagram; other kinds are passed over.
Received WaitStatus(UdpLink& link, int timeoutMs, StatusView& status, std::string& error) {
  auto start = Clock::now();
  uint8_t buffer[2048];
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

int RunSend(UdpLink& link, const Options& options) {
  std::string error;
  if (!SendFlags(link, options.flags, error)) return Fail(error);
  StatusView status;
  Received r = WaitStatus(link, 1000, status, error);
  if (r == Received::Data) {
    std::printf("%s\n", FormatStatus(status).c_str());
    return 0;
  }
  if (r == Received::Timeout) return Fail("sent; no status came back from " + link.Peer());
  return Fail(error);
}

int RunPing(UdpLink& link, const Options& options) {
  std::vector<double> delays;
  std::string error;
  int unanswered = 0;
  uint8_t buffer[2048];
  for (int i = 0; i < options.count && !Interrupted; ++i) {
    // Let the folder datagram of the last answer (and any audio) go by first.
    size_t n = 0;
    while (link.Receive(buffer, sizeof buffer, 0, n, error) == Received::Data) {
    }
    auto sent = Clock::now();
    if (!SendFlags(link, 0, error)) return Fail(error);
    StatusView status;
    Received r = WaitStatus(link, 1000, status, error);
    if (r == Received::Data) {
      delays.push_back(MsSince(sent));
    } else if (r == Received::Timeout) {
      ++unanswered;
    } else {
      return Fail(error);
    }
  }
  if (delays.empty()) return Fail("no status came back from " + link.Peer());
  std::vector<double> sorted = delays;
  std::sort(sorted.begin(), sorted.end());
  double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                    : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("ping: %zu answered, %d unanswered; command to status: median %.3f ms, best %.3f ms, worst %.3f ms\n",
              delays.size(), unanswered, median, sorted.front(), sorted.back());
  return unanswered ? 1 : 0;
}

int RunListen(UdpLink& link, const Options& options) {
  ListenSession session(options.wav);
  if (!session.ready()) return Fail(session.error());

  const auto start = Clock::now();
  auto stamp = [&] { return MsSince(start) / 1000.0; };
  std::vector<Press> presses = options.presses;
  std::stable_sort(presses.begin(), presses.end(),
                   [](const Press& a, const Press& b) { return a.atSeconds < b.atSeconds; });
  size_t nextPress = 0;

  std::string error;
  if (!SendFlags(link, 0, error)) return Fail(error);
  std::printf("[%8.3f] listening to %s\n", stamp(), link.Peer().c_str());
  std::fflush(stdout);

  // The plugin streams to the sender of its last command. Nothing for a
  // while (another remote took over, the player was stopped or restarted):
  // ask again, which also brings a status.
  const double firstAskMs = 1000, reaskMs = 3000;
  double lastHeardMs = 0, lastAskMs = 0;
  bool heard = false, refusedShown = false;
  uint8_t buffer[2048];

  while (!Interrupted) {
    double now = MsSince(start);
    if (options.seconds > 0 && now >= options.seconds * 1000) break;
    while (nextPress < presses.size() && now >= presses[nextPress].atSeconds * 1000) {
      if (!SendFlags(link, presses[nextPress].flags, error)) return Fail(error);
      lastAskMs = now;
      std::printf("[%8.3f] pressed %s\n", stamp(), ButtonName(presses[nextPress].flags));
      ++nextPress;
    }
    double quiet = now - std::max(lastHeardMs, lastAskMs);
    if (quiet >= (heard ? reaskMs : firstAskMs)) {
      if (!SendFlags(link, 0, error)) return Fail(error);
      lastAskMs = now;
    }

    double wait = 200;
    if (options.seconds > 0) wait = std::min(wait, options.seconds * 1000 - now);
    if (nextPress < presses.size()) wait = std::min(wait, presses[nextPress].atSeconds * 1000 - now);
    size_t n = 0;
    Received r = link.Receive(buffer, sizeof buffer, int(std::max(0.0, wait)) + 1, n, error);
    if (r == Received::Timeout) continue;
    if (r == Received::Refused) {
      if (!heard) return Fail(error);
      if (!refusedShown) std::printf("[%8.3f] %s\n", stamp(), error.c_str());
      refusedShown = true;
      continue;
    }
    if (r == Received::Error) return Fail(error);
    heard = true;
    refusedShown = false;
    lastHeardMs = MsSince(start);
    std::string line = session.Take(buffer, std::min(n, sizeof buffer), n);
    if (!line.empty()) {
      std::printf("[%8.3f] %s\n", stamp(), line.c_str());
      std::fflush(stdout);
    }
  }

  if (!session.Finish()) return Fail(session.error());
  std::printf("%s", session.Summary().c_str());
  if (!heard) return Fail("no answer from " + link.Peer());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "orvanta-remote: %s\n%s", error.c_str(), Usage());
    return 2;
  }
  if (options.mode == Mode::Help) {
    std::printf("%s", Usage());
    return 0;
  }
  std::unique_ptr<UdpLink> link = UdpLink::Connect(options.host, options.port, error);
  if (!link) {
    std::fprintf(stderr, "orvanta-remote: %s\n", error.c_str());
    return 2;
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  switch (options.mode) {
    case Mode::Send: return RunSend(*link, options);
    case Mode::Ping: return RunPing(*link, options);
    default: return RunListen(*link, options);
  }
}
