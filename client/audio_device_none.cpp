#include "audio_device.h"

namespace orvanta::desktop {

std::unique_ptr<AudioDevice> AudioDevice::OpenDefault(int, int, std::string& error) {
  error = "no sound device: this build of orvanta-remote plays nothing (built without a sound API)";
  return nullptr;
}

}  // namespace orvanta::desktop
