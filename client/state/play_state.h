// Whether the player plays, is paused or is stopped, as far as the status
// datagram and the audio tell them apart. The status has one idle flag for
// both "paused" and "no stream open"; the position tells them apart where
// the player gives one (-1 while it plays nothing), and a pause pressed
// here tells a pause at the very start. Audio that keeps coming means the
// player plays, whatever the last status said before it acted on a button.
#pragma once
#include <cstdint>

#include "proto/wire.h"

namespace orvanta::desktop {

enum class PlayState { Playing, Paused, Stopped };

// "playing", "paused", "stopped".
const char* PlayStateName(PlayState state);

// What one status says by itself: not idle, playing; idle past the start of
// a track, paused; idle at 0 or with no position, stopped.
PlayState StateOfStatus(const StatusView& status);

// Whether now, a status that came after button was pressed while before
// held, shows the button's effect settled: pause toggled, stopped, playing
// again (play), and for next and prev another entry, playing again when it
// played before.
bool ShowsEffect(uint8_t button, const StatusView& before, const StatusView& now);

class PlayStateTracker {
 public:
  // Audio this fresh means the player plays.
  static constexpr double AudioFreshMs = 300;
  // A pause pressed this soon after the player last played pauses it, even
  // if a status between two tracks (idle at 0) came in between.
  static constexpr double RecentPlayMs = 1000;

  void Pressed(uint8_t button, double now);
  void HeardStatus(const StatusView& status, double now);
  void HeardAudio(double now);

  bool known() const { return hasStatus_; }
  PlayState state(double now) const;
  // What space presses: play when stopped (pause would do nothing), else
  // pause, which toggles.
  uint8_t ToggleButton(double now) const;

 private:
  bool hasStatus_ = false;
  StatusView status_{};
  double statusAt_ = 0, audioAt_ = -1e18;
  double playedAt_ = -1e18;      // the last playing status or audio
  bool stopPressed_ = false;     // by this client, and nothing played since
  bool idleSinceStop_ = false;   // a status showed the stop since
  bool pausePressed_ = false;    // by this client since the player last played
  bool idleSincePause_ = false;  // a status showed the pause since
};

}  // namespace orvanta::desktop
