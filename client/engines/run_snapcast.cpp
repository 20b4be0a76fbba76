// snapcast-control: the loop between snapserver (this program's standard
// input and output) and the bridge (the plugin's status datagrams, its
// buttons). It goes through the bridge because the plugin streams to the
// sender of its last command: a controller of its own on UDP would take
// the stream from the audio source every time it asked for the state.
#include <atomic>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/program.h"
#include "engines/command_engines.h"
#include "engines/snapcast_control.h"
#include "os/clock.h"
#include "web/bridge_link.h"

namespace orvanta::engines {

namespace {

// Quiet this long: ask the bridge again for the state it holds.
constexpr double AskAgainMs = 3000;
// No bridge: try again this often.
constexpr double RetryMs = 1000;

// Standard input, line by line, on a thread of its own (a blocking read is
// the one portable way); the end of input ends the controller.
class LineInput {
 public:
  LineInput() {
    std::thread([this] {
      for (std::string line; std::getline(std::cin, line);) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
      }
      ended_ = true;
    }).detach();  // it may wait on a read that never ends; the process's end takes it
  }
  bool Next(std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.empty()) return false;
    line = std::move(lines_.front());
    lines_.pop_front();
    return true;
  }
  bool ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ && lines_.empty();
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::atomic<bool> ended_{false};
};

using desktop::NowMs;

bool Write(std::FILE* out, const std::string& line) {
  return std::fprintf(out, "%s\n", line.c_str()) >= 0 && std::fflush(out) == 0;
}

}  // namespace

int RunSnapcastControl(const desktop::Invocation& call, const std::string& bridge) {
  web::BridgeUrl parsed;
  std::string error;
  if (!web::ParseBridgeUrl(bridge, parsed, error)) {
    std::fprintf(call.err, "orvanta-remote: %s\n", error.c_str());
    return desktop::ExitUsage;
  }
  auto input = std::make_shared<LineInput>();
  SnapcastControl control;
  if (!Write(call.out, SnapcastControl::ReadyLine())) return call.Fail("standard output closed");
  // snapserver starts its controller once: one that loses the bridge (not
  // started yet, restarted) stays, answers meanwhile, and tries again.
  std::unique_ptr<desktop::UdpLink> link;
  std::string said;
  uint8_t ask[4];
  BuildTransportCommand(ask, 0);
  double askedAt = -1e18, statusAt = -1e18, triedAt = -1e18;
  uint8_t buffer[2 * DatagramBytes];
  auto lost = [&](const std::string& why) {
    if (why != said) call.Fail(why + " (trying again every second)");
    said = why;
    link.reset();
  };
  while (!desktop::Interrupted && !input->ended()) {
    const double now = NowMs();
    if (!link && now - triedAt >= RetryMs) {
      triedAt = now;
      link = web::ConnectBridge(bridge, web::DatagramFeed::Control, error);
      if (!link) lost(error);
      else askedAt = -1e18;
    }
    for (std::string line; input->Next(line);) {
      SnapcastControl::Reply reply = control.Take(line, now);
      for (uint8_t flags : reply.presses) {
        uint8_t word[4];
        BuildTransportCommand(word, flags);
        if (link && !link->Send(word, sizeof word, error)) lost(error);
      }
      for (const std::string& l : reply.lines)
        if (!Write(call.out, l)) return call.Fail("standard output closed");
    }
    if (!link) {
      desktop::SleepMs(50);
      continue;
    }
    if (now - std::max(askedAt, statusAt) >= AskAgainMs) {
      askedAt = now;
      if (!link->Send(ask, sizeof ask, error)) {
        lost(error);
        continue;
      }
    }
    size_t n = 0;
    desktop::Received r = link->Receive(buffer, sizeof buffer, 50, n, error);
    if (r == desktop::Received::Error) {
      lost(error);
      continue;
    }
    StatusView status;
    if (r == desktop::Received::Data && n <= sizeof buffer && ReadStatus(buffer, n, status)) {
      said.clear();
      statusAt = NowMs();
      std::string line = control.Status(status, statusAt);
      if (!line.empty() && !Write(call.out, line)) return call.Fail("standard output closed");
    }
  }
  return desktop::ExitOk;
}

}  // namespace orvanta::engines
