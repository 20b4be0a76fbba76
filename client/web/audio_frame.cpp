#include "audio_frame.h"

#include "proto/wire.h"

namespace orvanta::web {

namespace {

// The frame is little-endian throughout, as the wire's datagrams are.
void PutU16At(std::string& s, size_t at, uint16_t v) {
  PutU16(reinterpret_cast<uint8_t*>(&s[at]), v);
}

void PutU32At(std::string& s, size_t at, uint32_t v) {
  PutU32(reinterpret_cast<uint8_t*>(&s[at]), v);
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
  frame[AudioFrameKindOffset] = char(AudioFrameKind);
  frame[AudioFrameShapeOffset] = char(ShapeCode(block.shape));
  PutU16At(frame, AudioFrameSegmentOffset, uint16_t(block.segment));
  PutU32At(frame, AudioFrameSequenceOffset, sequence);
  PutU32At(frame, AudioFramePositionOffset, block.position);
  PutU32At(frame, AudioFrameReservedOffset, 0);
  size_t at = AudioFrameHeaderBytes;
  for (int i = 0; i < BlockSamples; ++i) {
    PutU16At(frame, at, uint16_t(block.left[i]));
    PutU16At(frame, at + 2, uint16_t(block.right[i]));
    at += 4;
  }
  return frame;
}

uint32_t FrameChecksum(const std::string& frame) {
  if (frame.size() < size_t(AudioFrameHeaderBytes)) return Fnv1a(nullptr, 0);
  return Fnv1a(frame.data() + AudioFrameHeaderBytes, frame.size() - size_t(AudioFrameHeaderBytes));
}

}  // namespace orvanta::web
