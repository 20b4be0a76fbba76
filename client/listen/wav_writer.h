// The decoded stream as a 16-bit PCM WAV file, written as it comes: the
// header first, frames appended. On a file that can seek, UpdateHeader
// brings the sizes up to date (the listener does so every second, so a
// listener that is killed leaves a valid file of what it heard) and Close
// fills them in for good. A stream (standard output, a pipe) gets the
// all-ones sizes of a WAV of unknown length. Reading WAV files is
// proto/wav's.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvanta::desktop {

// "-" names standard output.
constexpr const char* StdoutPath = "-";

// Standard output, made binary, for StdoutPath (own false: it stays open),
// else path created for writing (own true). Null, with error, when it cannot.
std::FILE* OpenOutput(const std::string& path, bool& own, std::string& error);

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Whether path could be written, without changing it: an existing file is
  // opened for update and left as it is; a missing one is made and removed.
  static bool CanWrite(const std::string& path, std::string& error);

  // Creates path (or takes standard output for "-"). Answers false (and
  // error() says why) when the file cannot be made.
  bool Open(const std::string& path, int channels, int sampleRate);
  // frames * channels interleaved samples. False once the file would pass
  // the 4 GB a RIFF header can describe, or on a write failure.
  bool Write(const int16_t* samples, size_t frames);
  // The sizes so far in the header, and everything handed to the system.
  bool UpdateHeader();
  // Fills in the sizes and closes; answers false on any write failure.
  bool Close();

  bool open() const { return file_ != nullptr; }
  bool failed() const { return failed_; }
  bool streaming() const { return !seekable_; }
  int channels() const { return channels_; }
  uint64_t frames() const { return frames_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what);

  std::FILE* file_ = nullptr;
  bool ownFile_ = false;  // standard output is not ours to close
  bool seekable_ = false;
  int channels_ = 0;
  int rate_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace orvanta::desktop
