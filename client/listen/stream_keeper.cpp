#include "listen/stream_keeper.h"

#include <cstdio>

namespace orvanta::desktop {

void StreamKeeper::Asked(double now) { lastAsk_ = now; }

void StreamKeeper::Heard(double now) {
  heard_ = true;
  lastHeard_ = now;
  if (silentSaid_) {
    silentSaid_ = false;
    notices_.push_back({Event::Answers, "the plugin answers again"});
  }
}

void StreamKeeper::HeardStatus(double now, const StatusView& status) {
  Heard(now);
  status_ = status;
  statusAt_ = now;
  hasStatus_ = true;
  playing_ = !(status.flags & StatusIdleFlag);
}

void StreamKeeper::HeardOther(double now) { Heard(now); }

void StreamKeeper::HeardAudio(double now, uint32_t position, bool firstChannel) {
  Heard(now);
  if (!firstChannel) {
    lastAudio_ = now;
    return;
  }
  if (stallAsked_ && audioSeen_) {
    stallAsked_ = false;
    // The stream goes on while it is elsewhere: back here, its position is
    // ahead by about the time it was away. A new track starts again at 0.
    const uint32_t ahead = (position - nextPosition_) % AudioPositionModulus;
    const double awayMs = now - stallFrom_;
    const double aheadMs = double(ahead) / 44.1;
    if (position != 0 && ahead >= 2 * uint32_t(BlockSamples) && ahead < AudioPositionModulus / 2 &&
        aheadMs >= awayMs / 2) {
      ++takeovers_;
      char text[160];
      std::snprintf(text, sizeof text,
                    "another client took the stream: %.1f s of audio went elsewhere; asked for it "
                    "back",
                    aheadMs / 1000);
      notices_.push_back({Event::TakenOver, text});
    }
  }
  audioSeen_ = true;
  lastAudio_ = now;
  nextPosition_ = (position + uint32_t(BlockSamples)) % AudioPositionModulus;
}

bool StreamKeeper::Tick(double now) {
  if (!heard_) return now - lastAsk_ >= AskEveryMs;
  const double quiet = now - lastHeard_;
  if (quiet >= SilentMs && !silentSaid_) {
    silentSaid_ = true;
    char text[120];
    std::snprintf(text, sizeof text,
                  "the plugin is silent: nothing for %.0f s; asking again every %.0f s", quiet / 1000,
                  AskEveryMs / 1000);
    notices_.push_back({Event::Silent, text});
  }
  const bool stalled = playing_ && audioSeen_ && now - lastAudio_ >= AudioStallMs;
  if (stalled && lastAsk_ < lastAudio_ + AudioStallMs) {
    // The first ask of this stall: at once.
    if (!stallAsked_) stallFrom_ = lastAudio_;
    stallAsked_ = true;
    return true;
  }
  if (quiet >= QuietMs || stalled) return now - lastAsk_ >= AskEveryMs;
  return false;
}

std::vector<StreamKeeper::Notice> StreamKeeper::TakeNotices() {
  std::vector<Notice> out;
  out.swap(notices_);
  return out;
}

}  // namespace orvanta::desktop
