#include "audio_frame.h"

namespace orvanta::web {

namespace {

void PutLe16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}

void PutLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

}  // namespace

uint8_t ShapeCode(desktop::BlockShape shape) {
  switch (shape) {
    case desktop::BlockShape::Stereo: return 0;
    case desktop::BlockShape::Mono: return 1;
    case desktop::BlockShape::MissingRight: return 2;
    case desktop::BlockShape::MissingLeft: return 3;
    case desktop::BlockShape::Missing: return 4;
  }
  return 4;
}

const char* ShapeName(desktop::BlockShape shape) {
  switch (shape) {
    case desktop::BlockShape::Stereo: return "stereo";
    case desktop::BlockShape::Mono: return "mono";
    case desktop::BlockShape::MissingRight: return "missing-right";
    case desktop::BlockShape::MissingLeft: return "missing-left";
    case desktop::BlockShape::Missing: return "missing";
  }
  return "missing";
}

std::string BuildAudioFrame(const desktop::PlayedBlock& block, uint32_t sequence) {
  std::string frame(size_t(AudioFrameBytes), '\0');
  frame[0] = char(AudioFrameKind);
  frame[1] = char(ShapeCode(block.shape));
  PutLe16(frame, 2, uint16_t(block.segment));
  PutLe32(frame, 4, sequence);
  PutLe32(frame, 8, block.position);
  size_t at = AudioFrameHeaderBytes;
  for (int i = 0; i < BlockSamples; ++i) {
    PutLe16(frame, at, uint16_t(block.left[i]));
    PutLe16(frame, at + 2, uint16_t(block.right[i]));
    at += 4;
  }
  return frame;
}

uint32_t Fnv1a(const uint8_t* data, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

uint32_t FrameChecksum(const std::string& frame) {
  if (frame.size() < size_t(AudioFrameHeaderBytes)) return Fnv1a(nullptr, 0);
  return Fnv1a(reinterpret_cast<const uint8_t*>(frame.data()) + AudioFrameHeaderBytes,
               frame.size() - size_t(AudioFrameHeaderBytes));
}

}  // namespace orvanta::web
