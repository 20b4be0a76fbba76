// listen --raw: the decoded stream as bare PCM for another program (a
// Snapcast server's source, an encoder): signed 16-bit little-endian,
// 44.1 kHz, two channels, nothing else. It stays gapless for the reader's
// clock: a lost block is written as the fade to silence that --play plays,
// a block missing a channel and a mono stream as the other on both. It
// writes only what the player sends, so nothing while it does not play.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "listen/live_player.h"
#include "listen/stream_assembler.h"

namespace orvanta::desktop {

class RawWriter {
 public:
  RawWriter() = default;
  RawWriter(const RawWriter&) = delete;
  RawWriter& operator=(const RawWriter&) = delete;
  ~RawWriter();

  // Creates path, or takes standard output for "-". False (error() says
  // why) when it cannot.
  bool Open(const std::string& path);
  // Writes to file (a pipe to another program), which stays the caller's.
  void Attach(std::FILE* file);
  // One block, handed to the system at once (the reader plays as it comes).
  bool Write(const PlayedBlock& block);
  bool Close();

  bool open() const { return file_ != nullptr; }
  uint64_t frames() const { return frames_; }
  uint64_t concealed() const { return concealed_; }
  const std::string& error() const { return error_; }

 private:
  std::FILE* file_ = nullptr;
  bool ownFile_ = false;
  BlockRenderer renderer_;
  std::vector<int16_t> frames16_;
  std::vector<uint8_t> bytes_;
  uint64_t frames_ = 0, concealed_ = 0;
  std::string error_;
};

}  // namespace orvanta::desktop
