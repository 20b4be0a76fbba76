#include "wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "proto/wav.h"

namespace orvanta::desktop {

WavWriter::~WavWriter() {
  if (file_) Close();
}

bool WavWriter::Open(const std::string& path, int channels, int sampleRate) {
  if (file_) Close();
  channels_ = channels;
  frames_ = 0;
  failed_ = false;
  rate_ = sampleRate;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[WavHeaderBytes];
  PutWavHeader(header, channels_, uint32_t(rate_), 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
  return true;
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
  if (!file_ || failed_) return false;
  const uint64_t frameBytes = uint64_t(channels_) * 2;
  if ((frames_ + frames) * frameBytes > WavMaxDataBytes) {
    error_ = "WAV file full (4 GB)";
    failed_ = true;
    return false;
  }
  uint8_t buffer[4096];
  const size_t total = frames * size_t(channels_);
  for (size_t i = 0; i < total;) {
    size_t n = std::min(total - i, sizeof buffer / 2);
    PutPcm16(buffer, samples + i, n);
    if (std::fwrite(buffer, 1, 2 * n, file_) != 2 * n) {
      error_ = std::string("write failed: ") + std::strerror(errno);
      failed_ = true;
      return false;
    }
    i += n;
  }
  frames_ += frames;
  return true;
}

bool WavWriter::Close() {
  if (!file_) return !failed_;
  uint8_t header[WavHeaderBytes];
  PutWavHeader(header, channels_, uint32_t(rate_), uint32_t(frames_ * uint64_t(channels_) * 2));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header)
    failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_ && error_.empty()) error_ = "write failed";
  return !failed_;
}

}  // namespace orvanta::desktop
