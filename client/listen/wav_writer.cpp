#include "listen/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "os/terminal.h"
#include "proto/wav.h"

namespace orvanta::desktop {

std::FILE* OpenOutput(const std::string& path, bool& own, std::string& error) {
  own = path != StdoutPath;
  if (!own) {
    StdoutToBinary();
    return stdout;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) error = path + ": " + std::strerror(errno);
  return file;
}

namespace {

// The RIFF and data sizes of a WAV whose length is not known when its
// header is written.
void PutUnknownSizes(uint8_t* header) {
  std::memset(header + 4, 0xFF, 4);
  // The data size is the header's last field, right before the samples.
  std::memset(header + WavHeaderBytes - 4, 0xFF, 4);
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) Close();
}

bool WavWriter::CanWrite(const std::string& path, std::string& error) {
  if (path == StdoutPath) return true;
  std::error_code unknown;
  const bool exists = std::filesystem::exists(path, unknown);
  std::FILE* f = std::fopen(path.c_str(), exists ? "r+b" : "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  if (!exists) std::remove(path.c_str());
  return true;
}

bool WavWriter::Fail(const std::string& what) {
  // The first message is kept, since later failures, such as one in Close, often only follow from
  // it.
  if (error_.empty()) error_ = what;
  failed_ = true;
  return false;
}

bool WavWriter::Open(const std::string& path, int channels, int sampleRate) {
  if (file_) Close();
  channels_ = channels;
  frames_ = 0;
  failed_ = false;
  error_.clear();
  rate_ = sampleRate;
  file_ = OpenOutput(path, ownFile_, error_);
  if (!file_) return false;
  // A named pipe or a terminal cannot take the sizes afterwards.
  seekable_ = std::fseek(file_, 0, SEEK_SET) == 0 && std::ftell(file_) == 0;
  uint8_t header[WavHeaderBytes];
  PutWavHeader(header, channels_, uint32_t(rate_), 0);
  if (!seekable_) PutUnknownSizes(header);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header || std::fflush(file_) != 0)
    return Fail(std::string("write failed: ") + std::strerror(errno));
  return true;
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
  if (!file_ || failed_) return false;
  const uint64_t frameBytes = uint64_t(channels_) * 2;
  // Checked before any byte goes out, so a refused call adds nothing and the byte count stays
  // within the 32 bits UpdateHeader casts it to.
  if (seekable_ && (frames_ + frames) * frameBytes > WavMaxDataBytes)
    return Fail("WAV file full (4 GB)");
  uint8_t buffer[4096];
  const size_t total = frames * size_t(channels_);
  for (size_t i = 0; i < total;) {
    // n counts samples of two bytes, so the buffer takes 2048: a write of 5000 goes out as 2048,
    // 2048 and 904.
    size_t n = std::min(total - i, sizeof buffer / 2);
    PutPcm16(buffer, samples + i, n);
    if (std::fwrite(buffer, 1, 2 * n, file_) != 2 * n)
      return Fail(std::string("write failed: ") + std::strerror(errno));
    i += n;
  }
  frames_ += frames;
  if (!seekable_ && std::fflush(file_) != 0)  // a reader waits on a stream
    return Fail(std::string("write failed: ") + std::strerror(errno));
  return true;
}

bool WavWriter::UpdateHeader() {
  if (!file_ || failed_) return false;
  if (seekable_) {
    uint8_t header[WavHeaderBytes];
    PutWavHeader(header, channels_, uint32_t(rate_), uint32_t(frames_ * uint64_t(channels_) * 2));
    // The seek back to the end matters: without it the next Write would overwrite the samples just
    // after the header.
    if (std::fseek(file_, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, file_) != sizeof header ||
        std::fseek(file_, 0, SEEK_END) != 0)
      return Fail(std::string("write failed: ") + std::strerror(errno));
  }
  if (std::fflush(file_) != 0) return Fail(std::string("write failed: ") + std::strerror(errno));
  return true;
}

bool WavWriter::Close() {
  if (!file_) return !failed_;
  if (!failed_) UpdateHeader();
  if (ownFile_) {
    if (std::fclose(file_) != 0) Fail(std::string("write failed: ") + std::strerror(errno));
  } else if (std::fflush(file_) != 0) {
    Fail(std::string("write failed: ") + std::strerror(errno));
  }
  // fclose gives up the FILE even when it fails, so the pointer must not be used again; a second
  // Close only repeats the result.
  file_ = nullptr;
  return !failed_;
}

}  // namespace orvanta::desktop
