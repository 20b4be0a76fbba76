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
  int32_t blockAlign = 4;     // bytes per frame
  std::vector<uint8_t> data;  // whole frames only

  int64_t Frames() const { return static_cast<int64_t>(data.size()) / blockAlign; }
  int64_t DurationMs() const { return Frames() * 1000 / sampleRate; }
};

// The format and samples of an integer PCM WAV file (proto/wav's rules).
// False with a reason on anything else.
bool LoadWav(const std::string& path, PcmSource& out, std::string& error);

// 16-bit stereo silence at 44100 Hz.
PcmSource Silence(int64_t milliseconds);

// Length of the WAV at path, without keeping its data; -1 when unreadable.
int64_t WavDurationMs(const std::string& path);

}  // namespace hostsim
