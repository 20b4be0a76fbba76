// What each playlist entry plays: its own WAV, else the default one
// (--wav), else silence; and the length the player answers for it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pcm_source.h"
#include "playlist.h"

namespace hostsim {

class TrackAudio {
 public:
  explicit TrackAudio(int32_t silenceSeconds) : silenceSeconds_(silenceSeconds) {}
  // The default audio from a WAV file; false after logging the reason.
  bool LoadDefault(const std::string& wav);
  // The length of an entry given as seconds: UnknownSeconds answers -1, any
  // other negative one the length of its audio.
  int32_t LengthSeconds(int32_t seconds, const std::string& wav) const;
  // The audio to play for the entry (a WAV it cannot load is logged, and
  // the default plays instead).
  std::shared_ptr<const PcmSource> SourceFor(const Entry& entry) const;

 private:
  int32_t silenceSeconds_;
  std::shared_ptr<const PcmSource> default_;
};

}  // namespace hostsim
