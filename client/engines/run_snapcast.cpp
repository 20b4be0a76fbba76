// snapcast-control: the loop between snapserver (this program's standard
// input and output) and the bridge (the plugin's status datagrams, its
// buttons). It goes through the bridge because the plugin streams to the
// sender of its last command: a controller of its own on UDP would take
// the stream from the audio source every time it asked for the state.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/exchange.h"
#include "cli/program.h"
#include "engines/command_engines.h"
#include "engines/snapcast_control.h"
#include "os/clock.h"
#include "os/terminal.h"
#include "web/bridge_link.h"

namespace orvanta::engines {

namespace {

// Quiet this long: ask the bridge again for the state it holds.
constexpr double AskAgainMs = 3000;
// No bridge: try again this often.
constexpr double RetryMs = 1000;

// Standard input, line by line, on a thread of its own (a blocking read is
// the one portable way); the end of input ends the controller. A line is
// kept to LineMax + 1 bytes, so one without end fills no memory.
class LineInput {
 public:
  LineInput() {
    std::thread([this] {
      std::string line;
      for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
          if (line.size() <= SnapcastControl::LineMax) line += char(c);
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
        line.clear();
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

// snapserver that stops reading its controller's output holds no line
// longer than this: the controller ends, as on a closed output.
constexpr int WriteBoundMs = 5000;
constexpr const char* OutputLost = "standard output closed, or not read for 5 s";

bool Write(std::FILE* out, const std::string& line) {
  return desktop::WriteWithin(out, line + "\n", WriteBoundMs,
                              [] { return desktop::Interrupted != 0; });
}

// snapserver starts its controller once: one that loses the bridge (not
// started yet, restarted) stays, answers meanwhile, and tries again.
class ControlLoop {
 public:
  ControlLoop(const desktop::Invocation& call, const std::string& bridge)
      : call_(call), bridge_(bridge) {
    BuildTransportCommand(ask_, 0);
  }

  int Run() {
    if (!Write(call_.out, SnapcastControl::ReadyLine())) return call_.Fail(OutputLost);
    while (!desktop::Interrupted && !input_->ended()) {
      const double now = NowMs();
      if (!link_ && now - triedAt_ >= RetryMs) Connect(now);
      if (!AnswerLines(now)) return call_.Fail(OutputLost);
      if (!link_) {
        desktop::SleepMs(50);
        continue;
      }
      if (!AskWhenQuiet(now)) continue;
      if (!TakeStatus()) return call_.Fail(OutputLost);
    }
    return desktop::ExitOk;
  }

 private:
  void Lost(const std::string& why) {
    if (why != said_) call_.Fail(why + " (trying again every second)");
    said_ = why;
    link_.reset();
  }

  void Connect(double now) {
    triedAt_ = now;
    // Audio too: the player plays while it comes, before a status says so.
    link_ = web::ConnectBridge(bridge_, web::DatagramFeed::All, error_);
    if (!link_)
      Lost(error_);
    else
      askedAt_ = -1e18;
  }

  // snapserver's lines answered, its buttons pressed; false: standard
  // output is closed.
  bool AnswerLines(double now) {
    for (std::string line; input_->Next(line);) {
      SnapcastControl::Reply reply = control_.Take(line, now, link_ != nullptr);
      for (uint8_t flags : reply.presses) {
        uint8_t word[4];
        BuildTransportCommand(word, flags);
        if (link_ && !link_->Send(word, sizeof word, error_)) Lost(error_);
      }
      for (const std::string& l : reply.lines)
        if (!Write(call_.out, l)) return false;
    }
    return true;
  }

  // Asks the bridge for the state after a quiet while; false: the link is lost.
  bool AskWhenQuiet(double now) {
    if (now - std::max(askedAt_, statusAt_) < AskAgainMs) return true;
    askedAt_ = now;
    if (link_->Send(ask_, sizeof ask_, error_)) return true;
    Lost(error_);
    return false;
  }

  // A datagram, if one comes: a status, or audio, and what it changed told
  // to snapserver; false: standard output is closed.
  bool TakeStatus() {
    size_t n = 0;
    desktop::Received r = link_->Receive(buffer_, sizeof buffer_, 50, n, error_);
    if (r == desktop::Received::Error) {
      Lost(error_);
      return true;
    }
    std::string line;
    StatusView status;
    const DatagramKind kind = r == desktop::Received::Data && n <= sizeof buffer_
                                  ? KindOf(buffer_, n)
                                  : DatagramKind::Unknown;
    if (kind == DatagramKind::Audio || kind == DatagramKind::Pcm) {
      line = control_.Audio(NowMs());
    } else if (kind == DatagramKind::Status && ReadStatus(buffer_, n, status)) {
      said_.clear();
      statusAt_ = NowMs();
      line = control_.Status(status, statusAt_);
    } else {
      line = control_.Tick(NowMs());
    }
    return line.empty() || Write(call_.out, line);
  }

  const desktop::Invocation& call_;
  const std::string& bridge_;
  std::shared_ptr<LineInput> input_ = std::make_shared<LineInput>();
  SnapcastControl control_;
  std::unique_ptr<desktop::UdpLink> link_;
  std::string said_, error_;
  uint8_t ask_[4];
  double askedAt_ = -1e18, statusAt_ = -1e18, triedAt_ = -1e18;
  uint8_t buffer_[desktop::ReceiveBytes];
};

}  // namespace

int RunSnapcastControl(const desktop::Invocation& call, const std::string& bridge) {
  web::BridgeUrl parsed;
  std::string error;
  if (!web::ParseBridgeUrl(bridge, parsed, error)) {
    std::fprintf(call.err, "orvanta-remote: %s\n", error.c_str());
    return desktop::ExitUsage;
  }
  return ControlLoop(call, bridge).Run();
}

}  // namespace orvanta::engines
