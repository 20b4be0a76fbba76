/*
 * Renders each block to 16-bit stereo and writes it to a stdio stream, flushed block by block. The
 * first failure stays in error_ and makes later writes fail until Open or Attach clears it.
 */
#include "listen/raw_writer.h"

#include <cerrno>
#include <cstring>

#include "listen/wav_writer.h"

namespace orvanta::desktop {

RawWriter::~RawWriter() { Close(); }

bool RawWriter::Open(const std::string& path) {
  error_.clear();
  file_ = OpenOutput(path, ownFile_, error_);
  return file_ != nullptr;
}

void RawWriter::Attach(std::FILE* file) {
  error_.clear();
  file_ = file;
  // Close then flushes the caller's file but does not close it.
  ownFile_ = false;
}

bool RawWriter::Write(const PlayedBlock& block) {
  if (!file_ || !error_.empty()) return false;
  frames16_.clear();
  renderer_.Block(block, frames16_);
  if (block.shape == BlockShape::Missing) ++concealed_;
  // Little-endian whatever the machine.
  bytes_.resize(frames16_.size() * 2);
  for (size_t i = 0; i < frames16_.size(); ++i) {
    // Unsigned, so the bytes split plainly: -2 is 0xFFFE and goes out as FE, FF.
    const auto v = uint16_t(frames16_[i]);
    bytes_[2 * i] = uint8_t(v & 0xFF);
    bytes_[2 * i + 1] = uint8_t(v >> 8);
  }
  if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size() ||
      std::fflush(file_) != 0) {
    error_ = std::string("write failed: ") + std::strerror(errno);
    return false;
  }
  // Two samples make a frame, counted only after the flush succeeded.
  frames_ += frames16_.size() / 2;
  return true;
}

bool RawWriter::Close() {
  if (!file_) return error_.empty();
  if (std::fflush(file_) != 0 && error_.empty())
    error_ = std::string("write failed: ") + std::strerror(errno);
  if (ownFile_) std::fclose(file_);
  file_ = nullptr;
  return error_.empty();
}

}  // namespace orvanta::desktop
