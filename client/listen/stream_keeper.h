// Staying connected while listening. The plugin streams to the sender of
// its last command and says nothing when another client takes over, so the
// listener watches what arrives: nothing at all for QuietMs, or no audio for
// AudioStallMs while the status says playing, and it asks again at once
// (then at most every AskEveryMs while it lasts). It tells what it saw once
// per event: the plugin silent, the plugin back, or the stream taken by
// another client, which shows when the audio that comes back after the ask
// is ahead by the time it was away: those blocks went to someone else.
//
// Pure logic on times in milliseconds, for any front end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "proto/wire.h"

namespace orvanta::desktop {

class StreamKeeper {
 public:
  static constexpr double QuietMs = 1000;
  static constexpr double AudioStallMs = 300;
  static constexpr double AskEveryMs = 1000;
  // Silent: an ask unanswered this long past QuietMs.
  static constexpr double SilentMs = QuietMs + AskEveryMs;

  enum class Event { Silent, Answers, TakenOver };
  struct Notice {
    Event event;
    std::string text;
  };

  // Any command sent at now (an ask, or a button pressed).
  void Asked(double now);
  void HeardStatus(double now, const StatusView& status);
  void HeardAudio(double now, uint32_t position, bool firstChannel);
  void HeardOther(double now);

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

 private:
  void Heard(double now);

  bool heard_ = false, hasStatus_ = false, playing_ = false;
  StatusView status_{};
  double statusAt_ = 0;
  double lastHeard_ = 0, lastAsk_ = -1e18, lastAudio_ = -1e18;
  bool audioSeen_ = false;
  uint32_t nextPosition_ = 0;   // expected after the last first-channel datagram
  bool stallAsked_ = false;     // asked because the stream stopped while playing
  double stallFrom_ = 0;        // when the audio stopped
  bool silentSaid_ = false;
  int takeovers_ = 0;
  std::vector<Notice> notices_;
};

}  // namespace orvanta::desktop
