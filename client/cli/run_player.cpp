// status, send BUTTON and ping, run: one command, the status it brings back.
#include "cli/run_player.h"

#include <algorithm>
#include <vector>

#include "cli/exchange.h"
#include "cli/run_folder.h"
#include "state/json_out.h"
#include "state/play_state.h"
#include "state/player_view.h"
#include "cli/program.h"
#include "os/terminal.h"

namespace orvanta::desktop {

namespace {

// A status asked for and not answered is asked again this often.
constexpr int AskAgainMs = 500;
// How often send looks for its button's effect.
constexpr int EffectPollMs = 150;

// Asks with 0 commands (paced) until a status comes, within StatusBoundMs.
Received AskStatus(CommandPacer& pacer, UdpLink& link, StatusView& status, std::string& error) {
  const double start = NowMs();
  for (;;) {
    const int left = StatusBoundMs - int(MsSince(start));
    if (left <= 0) return Received::Timeout;
    if (!pacer.SendState(error)) return Received::Error;
    Received r = WaitStatus(link, std::min(left, AskAgainMs), status, error);
    if (r != Received::Timeout) return r;
  }
}

void PrintStatus(const Invocation& call, const StatusView& status, PlayState state) {
  if (call.options.json) {
    PrintJson(call.out, StatusJson(status, state));
  } else {
    std::fprintf(call.out, "%s\n", FormatStatus(status, state).c_str());
  }
}

int NoAnswer(const Invocation& call, UdpLink& link, const std::string& what, Received r,
             const std::string& error) {
  if (r == Received::Timeout)
    return call.Fail(what + "no status came back from " + link.Peer() + " within " +
                     std::to_string(StatusBoundMs / 1000) + " s");
  return call.Fail(error);
}

void PrintPing(const Invocation& call, std::vector<double> sorted, int unanswered) {
  std::sort(sorted.begin(), sorted.end());
  double median = sorted.size() % 2
                      ? sorted[sorted.size() / 2]
                      : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  if (call.options.json) {
    PrintJson(call.out, {{"type", "ping"},
                         {"answered", sorted.size()},
                         {"unanswered", unanswered},
                         {"median_ms", median},
                         {"best_ms", sorted.front()},
                         {"worst_ms", sorted.back()}});
  } else {
    std::fprintf(call.out,
                 "ping: %zu answered, %d unanswered; command to status: median %.3f ms, best %.3f "
                 "ms, worst %.3f ms\n",
                 sorted.size(), unanswered, median, sorted.front(), sorted.back());
  }
}

}  // namespace

int RunStatus(const Invocation& call, UdpLink& link) {
  CommandPacer pacer(link);
  std::string error;
  StatusView status;
  Received r = AskStatus(pacer, link, status, error);
  if (r != Received::Data) return NoAnswer(call, link, "", r, error);
  PrintStatus(call, status, StateOfStatus(status));
  return ExitOk;
}

int RunSend(const Invocation& call, UdpLink& link) {
  CommandPacer pacer(link);
  std::string error;
  StatusView before, now;
  // The state before, so that the one printed is the state after the
  // button took effect: the plugin answers a command at once, before the
  // player has acted on it.
  Received r = AskStatus(pacer, link, before, error);
  if (r != Received::Data) return NoAnswer(call, link, "", r, error);
  uint8_t command[8];
  int n = BuildTransportCommand(command, call.options.flags);
  if (!pacer.Send(command, size_t(n), error)) return call.Fail(error);
  r = WaitStatus(link, StatusBoundMs, now, error);
  if (r != Received::Data) return NoAnswer(call, link, "sent; ", r, error);
  const double pressed = pacer.last();
  while (!ShowsEffect(call.options.flags, before, now) && MsSince(pressed) < EffectBoundMs) {
    SleepMs(EffectPollMs);
    StatusView later;
    if (AskStatus(pacer, link, later, error) == Received::Data) now = later;
  }
  // The state as the press tells it too: a pause pressed here is a pause,
  // even where the player gives the position as 0.
  PlayStateTracker tracker;
  tracker.HeardStatus(before, 0);
  tracker.Pressed(call.options.flags, 0);
  tracker.HeardStatus(now, 1);
  PrintStatus(call, now, tracker.state(1));
  return ExitOk;
}

// The delays' median, best and worst.

int RunPing(const Invocation& call, UdpLink& link) {
  const Options& options = call.options;
  std::vector<double> delays;
  std::string error;
  int unanswered = 0;
  uint8_t buffer[ReceiveBytes];
  double sent = 0;
  for (int i = 0; i < options.count && !Interrupted && !OutputGone(call.out); ++i) {
    // Let the folder datagram of the last answer (and any audio) go by first.
    size_t n = 0;
    while (link.Receive(buffer, sizeof buffer, 0, n, error) == Received::Data) {
    }
    // No faster than the plugin handles commands, or the surplus goes
    // unanswered and counts as lost.
    if (i > 0) SleepUntilMs(sent + CommandIntervalMs);
    sent = NowMs();
    if (!SendFlags(link, 0, error)) return call.Fail(error);
    StatusView status;
    Received r = WaitStatus(link, 1000, status, error);
    if (r == Received::Data) {
      delays.push_back(MsSince(sent));
    } else if (r == Received::Timeout) {
      ++unanswered;
      // Nothing answers at all: say so now, not after every ping has waited.
      if (delays.empty() && unanswered >= 3) break;
    } else {
      return call.Fail(error);
    }
  }
  if (delays.empty()) return call.Fail("no status came back from " + link.Peer());
  PrintPing(call, delays, unanswered);
  return unanswered ? ExitFailed : ExitOk;
}

}  // namespace orvanta::desktop
