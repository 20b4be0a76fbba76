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
extern std::atomic<int32_t> Is16Bit;      // 1 while a 16-bit stream is open
extern std::atomic<int32_t> Paused;       // argument of the last Pause

void AllocateRings();  // Init: both rings, zero-filled
void ReleaseRings();   // Quit

void OpenStream(int32_t bitsPerSample);  // positions reset, Is16Bit from the width
void CloseStream();                      // rings cleared, not paused, positions reset
void FlushStream();                      // rings cleared, positions reset

// Copies the frames of a host buffer (interleaved 16-bit little-endian
// stereo) into the rings. Answers false, taking nothing, when they do not
// all fit; a null or empty buffer is taken and holds nothing.
bool StoreFrames(const char* buffer, int32_t length);

int32_t FreeBytes();               // room for Write, in host bytes

void ResetOutput();  // everything back to its load-time state

}  // namespace orvanta
