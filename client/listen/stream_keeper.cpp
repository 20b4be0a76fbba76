#include "listen/stream_keeper.h"

#include <algorithm>
#include <cstdio>

namespace orvanta::desktop {

StreamKeeper::StreamKeeper(std::string advice) : advice_(std::move(advice)) {}

void StreamKeeper::Asked(double now) {
  lastAsk_ = now;
  // A command sent while backed off takes the stream like a probe does.
  if (mode_ == Mode::BackedOff) {
    mode_ = Mode::Probing;
    probeAt_ = now;
  }
}

void StreamKeeper::Pressed(double now, uint8_t button) {
  Asked(now);
  player_.Pressed(button, now);
  // Without an earlier status there is nothing to compare the effect with, so such a press starts
  // no extra asks.
  effectButton_ = hasStatus_ ? button : 0;
  effectBefore_ = status_;
  effectAt_ = now;
}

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
  player_.HeardStatus(status, now);
  if (effectButton_ && ShowsEffect(effectButton_, effectBefore_, status)) effectButton_ = 0;
}

void StreamKeeper::HeardOther(double now) { Heard(now); }

bool StreamKeeper::HeardDatagram(double now, const uint8_t* data, size_t length,
                                 StatusView& status) {
  AudioView audio;
  PcmView part;
  if (ReadAudio(data, length, audio)) {
    HeardAudio(now, audio.position % AudioPositionModulus, audio.firstChannel);
  } else if (ReadPcm(data, length, part)) {
    HeardAudio(now, part.blockPosition, part.part == 0);
  } else if (ReadStatus(data, length, status)) {
    HeardStatus(now, status);
    return true;
  } else {
    HeardOther(now);
  }
  return false;
}

void StreamKeeper::HeardAudio(double now, uint32_t position, bool firstChannel) {
  Heard(now);
  player_.HeardAudio(now);
  if (firstAudio_ < 0) firstAudio_ = now;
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
        aheadMs >= awayMs / 2)
      Lost(now, aheadMs);
  }
  audioSeen_ = true;
  elsewhereSaid_ = false;
  lastAudio_ = now;
  nextPosition_ = (position + uint32_t(BlockSamples)) % AudioPositionModulus;
}

// The stream came back after it went elsewhere for aheadMs.
void StreamKeeper::Lost(double now, double aheadMs) {
  ++takeovers_;
  const bool newRun = now - lastLoss_ > RunGapMs;
  if (newRun) runStart_ = now;
  lastLoss_ = now;
  const bool news = newRun && now - lastLossAny_ > TakenAgainMs;
  lastLossAny_ = now;
  if (news) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        "another client took the stream: %.1f s of audio went elsewhere; asked for it back",
        aheadMs / 1000);
    notices_.push_back({Event::TakenOver, text});
  }
  const bool young = runStart_ - firstAudio_ < NewListenerMs;
  if (now - runStart_ >= (young ? ContestedNewMs : ContestedMs)) {
    notices_.push_back({Event::Contested,
                        "another listener keeps taking the stream: leaving it to that one, and "
                        "taking it back when it stops. To listen on both, " +
                            advice_});
    BackOff(now, ProbeFirstMs);
  }
}

void StreamKeeper::BackOff(double now, double every) {
  mode_ = Mode::BackedOff;
  probeEvery_ = std::min(every, ProbeMaxMs);
  nextProbe_ = now + probeEvery_;
  stallAsked_ = false;
  // Forgets the run, so a loss after the stream is regained starts a new one. lastLossAny_ stays,
  // so the notice is still held back.
  lastLoss_ = runStart_ = -1e18;
}

bool StreamKeeper::Stalled(double now) const {
  return playing_ && audioSeen_ && now - lastAudio_ >= AudioStallMs;
}

// Backed off or probing: no asks when the stream goes, only the probes.
bool StreamKeeper::TickBackedOff(double now) {
  if (mode_ == Mode::Probing) {
    const double since = std::max(probeAt_, std::max(lastAudio_, lastHeard_));
    // A stall counts only if audio came after the probe; otherwise the probe gets QuietMs to be
    // answered by anything at all.
    const bool gone = (Stalled(now) && lastAudio_ >= probeAt_) || now - since >= QuietMs;
    if (gone && now - probeAt_ >= AudioStallMs) {
      // Failed probes space out: 4000, 8000, then 16000 ms, where BackOff caps them.
      BackOff(now, probeEvery_ * 2);
      return false;
    }
    if (now - probeAt_ >= KeepMs && lastAudio_ > probeAt_) {
      mode_ = Mode::Holding;
      notices_.push_back({Event::Regained, "the stream is back: the other listener stopped"});
    }
    return false;
  }
  if (now < nextProbe_) return false;
  mode_ = Mode::Probing;
  probeAt_ = now;
  return true;
}

bool StreamKeeper::Tick(double now) {
  if (!heard_) return now - lastAsk_ >= AskEveryMs;
  if (mode_ != Mode::Holding) return TickBackedOff(now);
  const double quiet = now - lastHeard_;
  if (quiet >= SilentMs && !silentSaid_) {
    silentSaid_ = true;
    char text[120];
    std::snprintf(text, sizeof text,
                  "the plugin is silent: nothing for %.0f s; asking again every %.0f s",
                  quiet / 1000, AskEveryMs / 1000);
    notices_.push_back({Event::Silent, text});
  }
  // Answered, and the audio goes elsewhere: not silent, taken.
  if (Stalled(now) && statusAt_ > lastAudio_ && now - lastAudio_ >= SilentMs && !elsewhereSaid_) {
    elsewhereSaid_ = true;
    notices_.push_back({Event::Elsewhere,
                        "another client has the stream: the plugin answers, its audio goes there"});
  }
  if (effectButton_ && now - effectAt_ >= EffectBoundMs) effectButton_ = 0;
  if (effectButton_ && now - lastAsk_ >= EffectAskMs) return true;
  const bool stalled = Stalled(now);
  if (stalled && lastAsk_ < lastAudio_ + AudioStallMs) {
    // The first ask of this stall: at once.
    if (!stallAsked_) stallFrom_ = lastAudio_;
    stallAsked_ = true;
    return true;
  }
  if (quiet >= QuietMs || stalled) return now - lastAsk_ >= AskEveryMs;
  return now - lastAsk_ >= ReaskMs;
}

std::vector<StreamKeeper::Notice> StreamKeeper::TakeNotices() {
  std::vector<Notice> out;
  out.swap(notices_);
  return out;
}

}  // namespace orvanta::desktop
