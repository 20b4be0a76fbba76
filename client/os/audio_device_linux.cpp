#include "os/audio_device_linux.h"

namespace orvanta::desktop {

std::unique_ptr<AudioDevice> AudioDevice::OpenDefault(int sampleRate, int latencyMs,
                                                      std::string& error) {
  std::string pulse, alsa;
  if (auto device = OpenPulse(sampleRate, latencyMs, pulse)) return device;
  if (auto device = OpenAlsa(sampleRate, latencyMs, alsa)) return device;
  error = "no sound device: " + pulse + "; " + alsa;
  return nullptr;
}

}  // namespace orvanta::desktop
