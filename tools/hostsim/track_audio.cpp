#include "track_audio.h"

#include "event_log.h"

namespace hostsim {

bool TrackAudio::LoadDefault(const std::string& wav) {
  auto source = std::make_shared<PcmSource>();
  std::string error;
  if (!LoadWav(wav, *source, error)) {
    Log.WriteWithText("error wav", error.data(), error.size());
    return false;
  }
  default_ = source;
  return true;
}

int32_t TrackAudio::LengthSeconds(int32_t seconds, const std::string& wav) const {
  if (seconds == UnknownSeconds) return -1;
  if (seconds >= 0) return seconds;
  int64_t ms = wav.empty() ? -1 : WavDurationMs(wav);
  if (ms < 0 && default_) ms = default_->DurationMs();
  if (ms < 0) ms = static_cast<int64_t>(silenceSeconds_) * 1000;
  return static_cast<int32_t>(ms / 1000);
}

std::shared_ptr<const PcmSource> TrackAudio::SourceFor(const Entry& entry) const {
  if (!entry.wav.empty()) {
    auto source = std::make_shared<PcmSource>();
    std::string error;
    if (LoadWav(entry.wav, *source, error)) return source;
    Log.WriteWithText("error wav", error.data(), error.size());
  }
  if (default_) return default_;
  int32_t seconds = entry.lengthSeconds > 0 ? entry.lengthSeconds : silenceSeconds_;
  return std::make_shared<PcmSource>(Silence(static_cast<int64_t>(seconds) * 1000));
}

}  // namespace hostsim
