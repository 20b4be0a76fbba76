// The decoded stream as a 16-bit PCM WAV file, written as it comes: the
// header first, frames appended, the sizes filled in when the file is
// closed. Reading WAV files is proto/wav's.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvanta::desktop {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Answers false (and error() says why) when the file cannot be made.
  bool Open(const std::string& path, int channels, int sampleRate);
  // frames * channels interleaved samples. False once the file would pass
  // the 4 GB a RIFF header can describe, or on a write failure.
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

}  // namespace orvanta::desktop
