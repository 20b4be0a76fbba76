// Staying connected while listening. The plugin streams to the sender of
// its last command and says nothing when another client takes over, so the
// listener watches what arrives: nothing at all for QuietMs, or no audio for
// AudioStallMs while the status says playing, and it asks again at once
// (then at most every AskEveryMs while it lasts). The stream taken by
// another client shows when the audio that comes back after the ask is
// ahead by the time it was away: those blocks went to someone else.
//
// A one-shot command from elsewhere (status, send, browse...) takes the
// stream for a moment, and one ask brings it back. Another listener keeps
// taking it: when the losses go on for ContestedMs (ContestedNewMs for a
// listener that has only just begun, so that the one that came first keeps
// the stream), the keeper backs off. It asks no more when the stream goes,
// but probes now and then (ProbeFirstMs, doubling up to ProbeMaxMs); a probe
// that keeps the stream for KeepMs means the other has stopped.
//
// While it holds the stream it asks again every ReaskMs all the same: the
// plugin keeps the lossless form only for a client that asks for it again
// (within 15 s), and a client heard from keeps the stream from a sender
// that only polls. When the plugin answers but its audio goes elsewhere
// for SilentMs (statuses say playing, no audio), it says so: another
// client has the stream.
//
// After a button pressed here it asks again every EffectAskMs until the
// status shows the button's effect, for at most EffectBoundMs, so that what
// is shown is the state the press led to.
//
// Each event is told once: the plugin silent, the plugin back, the stream
// taken, another listener holding it, the stream back. Pure logic on times
// in milliseconds, for any front end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "proto/wire.h"
#include "state/play_state.h"

namespace orvanta::desktop {

class StreamKeeper {
 public:
  static constexpr double QuietMs = 1000;
  static constexpr double AudioStallMs = 300;
  static constexpr double AskEveryMs = 1000;
  // Silent: an ask unanswered this long past QuietMs.
  static constexpr double SilentMs = QuietMs + AskEveryMs;
  // Losses this far apart belong to one run; a run this long is a listener.
  static constexpr double RunGapMs = 2500;
  static constexpr double ContestedMs = 4000;
  static constexpr double ContestedNewMs = 1000;
  // The stream taken is told again only after this long without a loss.
  static constexpr double TakenAgainMs = 30000;
  static constexpr double NewListenerMs = 3000;  // after the first audio
  static constexpr double ProbeFirstMs = 4000;
  static constexpr double ProbeMaxMs = 16000;
  static constexpr double KeepMs = 3000;
  static constexpr double ReaskMs = 5000;
  static constexpr double EffectAskMs = 100;
  static constexpr double EffectBoundMs = 1500;

  enum class Event { Silent, Answers, TakenOver, Contested, Regained, Elsewhere };
  struct Notice {
    Event event;
    std::string text;
  };

  // advice: what the Contested notice tells the user to do.
  explicit StreamKeeper(std::string advice = "run `orvanta-remote web` and listen through it");

  // Any command sent at now (an ask, or a button pressed).
  void Asked(double now);
  // A button pressed here and sent at now.
  void Pressed(double now, uint8_t button);
  void HeardStatus(double now, const StatusView& status);
  void HeardAudio(double now, uint32_t position, bool firstChannel);
  void HeardOther(double now);
  // A whole datagram from the plugin, read by its kind: audio of either
  // stream form, a status (then copied to status, and true), or anything else.
  bool HeardDatagram(double now, const uint8_t* data, size_t length, StatusView& status);

  // Whether to ask again at now; may queue a notice.
  bool Tick(double now);
  // The notices queued since the last call.
  std::vector<Notice> TakeNotices();

  bool heard() const { return heard_; }
  // The last status said playing (not paused or stopped).
  bool playing() const { return playing_; }
  const StatusView& lastStatus() const { return status_; }
  double statusAt() const { return statusAt_; }
  bool hasStatus() const { return hasStatus_; }
  int takeovers() const { return takeovers_; }
  // Left the stream to another listener (probing now and then).
  bool backedOff() const { return mode_ != Mode::Holding; }
  const PlayStateTracker& player() const { return player_; }

 private:
  enum class Mode { Holding, BackedOff, Probing };
  void Heard(double now);
  void Lost(double now, double aheadMs);
  void BackOff(double now, double every);
  bool TickBackedOff(double now);
  bool Stalled(double now) const;

  std::string advice_;
  bool heard_ = false, hasStatus_ = false, playing_ = false;
  StatusView status_{};
  double statusAt_ = 0;
  double lastHeard_ = 0, lastAsk_ = -1e18, lastAudio_ = -1e18, firstAudio_ = -1;
  bool audioSeen_ = false;
  uint32_t nextPosition_ = 0;  // expected after the last first-channel datagram
  bool stallAsked_ = false;    // asked because the stream stopped while playing
  double stallFrom_ = 0;       // when the audio stopped
  bool silentSaid_ = false;
  bool elsewhereSaid_ = false;  // another client has the stream, said
  int takeovers_ = 0;
  double runStart_ = -1e18, lastLoss_ = -1e18, lastLossAny_ = -1e18;
  Mode mode_ = Mode::Holding;
  double probeEvery_ = ProbeFirstMs, nextProbe_ = 0, probeAt_ = 0;
  uint8_t effectButton_ = 0;  // a press whose effect has not shown yet
  StatusView effectBefore_{};
  double effectAt_ = 0;
  PlayStateTracker player_;
  std::vector<Notice> notices_;
};

}  // namespace orvanta::desktop
