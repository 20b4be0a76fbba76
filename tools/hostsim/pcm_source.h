// The audio of one playlist entry: the PCM bytes of a WAV file, or silence.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

struct PcmSource {
  int32_t sampleRate = 44100;
  int32_t channels = 2;
  int32_t bitsPerSample = 16;
  int32_t blockAlign = 4;  // bytes per frame
  std::vector<char> data;  // whole frames only

  int64_t Frames() const { return static_cast<int64_t>(data.size()) / blockAlign; }
  int64_t DurationMs() const { return Frames() * 1000 / sampleRate; }
};

// Reads the format and data chunks of a PCM WAV file (format 1, or the
// extensible format holding PCM). False with a reason on anything else.
bool LoadWav(const std::string& path, PcmSource& out, std::string& error);

// 16-bit stereo silence at 44100 Hz.
PcmSource Silence(int64_t milliseconds);

// Frames of the WAV at path without keeping its data; -1 when unreadable.
int64_t WavDurationMs(const std::string& path);

}  // namespace hostsim
