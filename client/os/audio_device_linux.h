// The two sound APIs of the Linux build, tried in turn by OpenDefault
// (audio_device_linux.cpp): PulseAudio's server (PipeWire's too), then
// ALSA's default device.
#pragma once
#include <memory>
#include <string>

#include "os/audio_device.h"

namespace orvanta::desktop {

std::unique_ptr<AudioDevice> OpenPulse(int sampleRate, int latencyMs, std::string& error);
std::unique_ptr<AudioDevice> OpenAlsa(int sampleRate, int latencyMs, std::string& error);

}  // namespace orvanta::desktop
