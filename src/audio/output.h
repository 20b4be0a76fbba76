// The sample rings and the output operations' own work on them. Plain
// functions: frame/ wraps them in the host's calling convention and adds the
// pump step and the forwarding.
#pragma once
#include <atomic>
#include <cstdint>

#include "proto/wire.h"

namespace orvanta {

constexpr int32_t RingSamples = 131072;  // a whole number of blocks
static_assert(RingSamples % BlockSamples == 0, "a block never straddles the ring's end");

extern int16_t* LeftRing;   // left sample, or the mono mix while DownMono is on
extern int16_t* RightRing;  // right sample, always
extern int32_t WriteIndex;  // next slot StoreFrames fills, in both rings
extern std::atomic<int32_t> FreeSamples;  // slots not holding queued samples
extern uint32_t StreamPos;                // stream position of the next block to send
extern std::atomic<int32_t> Is16Bit;      // 1 while a stream the rings take is open
extern std::atomic<int32_t> Paused;       // argument of the last Pause

void AllocateRings();  // Init: both rings, zero-filled
void ReleaseRings();   // Quit

// Positions reset, Is16Bit set, the stream's format taken for
// the Writes to come. False for a format the rings cannot be fed from (see
// audio/convert.h): the stream's Writes are then taken and dropped.
bool OpenStream(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
void CloseStream();                      // rings cleared, not paused, positions reset
void FlushStream();                      // rings cleared, positions reset

// Stores the frames of a host buffer, in the format the stream was opened
// with, in the rings as 44.1 kHz 16-bit stereo. Answers false, taking
// nothing, when they might not all fit. A buffer that ends inside a frame
// keeps that frame's bytes for the next one. A null or empty buffer is taken
// and holds nothing; Write(NULL, 0), the end of a stream, also brings out
// what the resampler still holds.
bool StoreFrames(const char* buffer, int32_t length);

int32_t FreeBytes();  // room for Write, in bytes of the stream's format

void ResetOutput();  // everything back to its load-time state

}  // namespace orvanta
