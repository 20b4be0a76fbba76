// IMA ADPCM, one block at a time: a 32-bit header (first sample, step index)
// and 4-bit codes packed eight to a little-endian word, first code lowest.
// Pure functions: no state between calls, no allocation.
#pragma once
#include <cstdint>

namespace orvanta {

// bits 0-15: the block's first sample (predictor); bits 16-31: step index 0..88.
// On the wire: predictor lo, predictor hi, index, 0.
using AdpcmHeader = uint32_t;

struct AdpcmState {
  int16_t predictor;
  uint16_t index;  // 0..88
};

AdpcmState StateFromHeader(AdpcmHeader header);

// The header of a block that begins s0, s1: index from |s1 - s0|.
AdpcmHeader MakeAdpcmHeader(int16_t s0, int16_t s1);

// Encodes one sample against state (strict magnitude test); answers the code.
uint8_t EncodeAdpcmSample(int16_t sample, AdpcmState& state);

// Encodes samples[0..count-1] (count >= 2): count-1 codes into
// ceil((count-1)/8) words at output, as bytes, little-endian.
AdpcmHeader EncodeAdpcmBlock(const int16_t* samples, int count, uint8_t* output);

// Two independent blocks side by side; bytes identical to two
// EncodeAdpcmBlock calls, left first.
void EncodeAdpcmBlockPair(const int16_t* left, const int16_t* right, int count, uint8_t* leftOut,
                          uint8_t* rightOut, AdpcmHeader& leftHeader, AdpcmHeader& rightHeader);

// Standard IMA ADPCM decoding of a block (bit-by-bit vpdiff sum; an index
// above 88 is taken as 88): out[0] is the header's sample, out[j] the predictor after
// code j, j = 1..count-1; codes packed as EncodeAdpcmBlock writes them.
void DecodeAdpcmBlock(AdpcmHeader header, const uint8_t* codes, int count, int16_t* out);

}  // namespace orvanta
