#include "state/play_state.h"

namespace orvanta::desktop {

namespace {

bool Idle(const StatusView& s) { return (s.flags & StatusIdleFlag) != 0; }

}  // namespace

const char* PlayStateName(PlayState state) {
  switch (state) {
    case PlayState::Playing: return "playing";
    case PlayState::Paused: return "paused";
    default: return "stopped";
  }
}

PlayState StateOfStatus(const StatusView& s) {
  if (!Idle(s)) return PlayState::Playing;
  // A stopped player gives no position (-1) or 0; a paused one keeps its
  // place, in a stream of unknown length too.
  return s.positionMs > 0 ? PlayState::Paused : PlayState::Stopped;
}

bool ShowsEffect(uint8_t button, const StatusView& before, const StatusView& now) {
  const bool idleBefore = Idle(before), idle = Idle(now);
  const bool otherEntry = now.currentIndex != before.currentIndex || now.title != before.title;
  switch (button) {
    case TransportPause: return idle != idleBefore;
    case TransportStop: return idle;
    case TransportPlay:
      return !idle && (idleBefore || now.positionMs < before.positionMs || otherEntry);
    case TransportNext:
    case TransportPrev:
      // A playing player closes the old track before it opens the next:
      // between the two it reads idle at 0.
      return otherEntry && (idleBefore || !idle);
    default: return true;
  }
}

void PlayStateTracker::Pressed(uint8_t button, double now) {
  // Pause toggles: pressed while the player played, it pauses; while paused,
  // it resumes. Played as far as the audio tells too: between two tracks the
  // status reads idle at 0 while the audio goes on.
  if (button == TransportPause) {
    // Pressed just after next (the new track not yet heard), it pauses too;
    // pressed on a player stopped here, it does nothing.
    pausePressed_ = state(now) == PlayState::Playing ||
                    (!stopPressed_ && now - playedAt_ < RecentPlayMs);
    idleSincePause_ = false;
  } else {
    pausePressed_ = false;
  }
  if (button == TransportStop) {
    stopPressed_ = true;
    idleSinceStop_ = false;
  }
  if (button == TransportPlay) stopPressed_ = false;
}

void PlayStateTracker::HeardStatus(const StatusView& status, double now) {
  hasStatus_ = true;
  status_ = status;
  statusAt_ = now;
  // The answer to the press comes before the player acts on it: only a
  // playing status after the pause showed ends it.
  if (Idle(status)) {
    idleSincePause_ = idleSinceStop_ = true;
  } else {
    if (idleSincePause_) pausePressed_ = false;
    if (idleSinceStop_) stopPressed_ = false;
    playedAt_ = now;
  }
}

void PlayStateTracker::HeardAudio(double now) {
  audioAt_ = now;
  playedAt_ = now;
}

PlayState PlayStateTracker::state(double now) const {
  if (!hasStatus_) return PlayState::Stopped;
  // Audio after the status: the player acted on a button since.
  if (now - audioAt_ < AudioFreshMs && audioAt_ >= statusAt_) return PlayState::Playing;
  const PlayState said = StateOfStatus(status_);
  if (said == PlayState::Stopped && pausePressed_ && status_.positionMs == 0 &&
      status_.lengthMs >= 0)
    return PlayState::Paused;
  return said;
}

uint8_t PlayStateTracker::ToggleButton(double now) const {
  return state(now) == PlayState::Stopped ? TransportPlay : TransportPause;
}

}  // namespace orvanta::desktop
