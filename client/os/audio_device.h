// A sound card that takes 16-bit stereo frames, one implementation a
// platform chosen by the build: audio_device_linux.cpp (PulseAudio, else
// ALSA), audio_device_waveout.cpp (Windows).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace orvanta::desktop {

class AudioDevice {
 public:
  // The default device of this build; null, with error saying why, when
  // there is none.
  static std::unique_ptr<AudioDevice> OpenDefault(int sampleRate, int latencyMs,
                                                  std::string& error);
  virtual ~AudioDevice() = default;
  // Interleaved stereo frames; blocks while the device's buffer is full.
  virtual bool Write(const int16_t* frames, size_t count, std::string& error) = 0;
  // Plays out what was written.
  virtual void Drain() = 0;
};

}  // namespace orvanta::desktop
