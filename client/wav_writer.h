// 16-bit PCM WAV files: written as the stream comes (the header's sizes are
// filled in when the file is closed), and read whole.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace orvanta::remote {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Answers false (and error() says why) when the file cannot be made.
  bool Open(const std::string& path, int channels, int sampleRate);
  // frames * channels interleaved samples.
  bool Write(const int16_t* samples, size_t frames);
  // Fills in the sizes and closes; answers false on any write failure.
  bool Close();

  bool open() const { return file_ != nullptr; }
  int channels() const { return channels_; }
  uint64_t frames() const { return frames_; }
  const std::string& error() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  int channels_ = 0;
  int rate_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
  std::string error_;
};

struct WavData {
  int channels = 0;
  int sampleRate = 0;
  std::vector<int16_t> samples;  // interleaved
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// Reads a 16-bit PCM WAV file, passing over chunks other than "fmt " and
// "data". Answers false, with error set, for anything else.
bool ReadWav(const std::string& path, WavData& out, std::string& error);

}  // namespace orvanta::remote
