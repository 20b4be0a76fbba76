// The audio as the page receives it: one binary WebSocket message per
// block of BlockSamples frames, decoded once by the bridge.
//
//   0      1      2             4                8                12               16
//   +------+------+-------------+----------------+----------------+----------------+-----------
//   | kind | shape| segment     | sequence       | position       | reserved       | frames:
//   | 0x01 |      | uint16      | uint32         | uint32         | 0              | int16 L, R
//   +------+------+-------------+----------------+----------------+----------------+ x 2048
//
// Little-endian. The reserved word keeps the samples 4-byte aligned for the
// page's Int16Array and is zero. assets/app.js has the same offsets by the
// same names (AudioFrameKindOffset there is Frame.KindOffset), which a unit
// test holds to these. Sequence counts the blocks the bridge has played since it
// started, so a listener sees a gap as a jump; position is the plugin's
// stream position (mod 2^30); segment counts the restarts of positions.
// Always two channels: a mono stream carries its one channel twice. A lost
// block (shape Missing) is sent as silence, so the page keeps time.
#pragma once
#include <cstdint>
#include <string>

#include "proto/checksum.h"
#include "listen/stream_assembler.h"

namespace orvanta::web {

constexpr uint8_t AudioFrameKind = 0x01;
constexpr int AudioFrameKindOffset = 0;       // u8, AudioFrameKind
constexpr int AudioFrameShapeOffset = 1;      // u8, ShapeCode
constexpr int AudioFrameSegmentOffset = 2;    // u16
constexpr int AudioFrameSequenceOffset = 4;   // u32
constexpr int AudioFramePositionOffset = 8;   // u32
constexpr int AudioFrameReservedOffset = 12;  // u32, zero
constexpr int AudioFrameHeaderBytes = 16;     // the samples from here
constexpr int AudioFrameChannels = 2;
constexpr int AudioFrameBytes = AudioFrameHeaderBytes +
                                BlockSamples * AudioFrameChannels * int(sizeof(int16_t));

// The wire value of a shape, and its name in JSON.
uint8_t ShapeCode(desktop::BlockShape shape);
const char* ShapeName(desktop::BlockShape shape);

std::string BuildAudioFrame(const desktop::PlayedBlock& block, uint32_t sequence);

// FNV-1a, 32 bits, of the frame's samples (everything after the header):
// what the page's worklet reports for the samples it was handed.
uint32_t FrameChecksum(const std::string& frame);

}  // namespace orvanta::web
