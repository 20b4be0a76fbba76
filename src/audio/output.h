// The sample rings and the output operations' own work on them. Plain
// functions: frame/ wraps them in the host's calling convention and adds the
// pump step and the forwarding.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "proto/wire.h"

namespace orvanta {

constexpr int32_t RingSamples = 131072;  // a whole number of blocks
static_assert(RingSamples % BlockSamples == 0, "a block never straddles the ring's end");

// Room kept back from what FreeBytes offers: players write more than they
// were offered (in_mp3 and in_vorbis never look at CanWrite's answer
// between chunks; in_wave and the in_flac/in_mp4 output helper ask for one
// chunk, then let the user's DSP plugins make up to twice as many samples
// of it), as the player's own outputs take it. 16384 samples (371 ms) hold
// a doubled 576-frame chunk at any rate down to 8 kHz with room to spare.
constexpr int32_t HeadroomSamples = 16384;
static_assert(HeadroomSamples % BlockSamples == 0 && HeadroomSamples < RingSamples,
              "whole blocks, and room beyond them");

// Held by every call that touches the rings, their positions or the
// resampler: the player calls Flush, Pause and Close from its window thread
// while its decode thread writes. Never held across a call into the host
// or the pass-through.
extern std::mutex StreamLock;

extern int16_t* LeftRing;                 // left sample, or the mono mix while DownMono is on
extern int16_t* RightRing;                // right sample, always
extern int32_t WriteIndex;                // next slot StoreFrames fills, in both rings
extern std::atomic<int32_t> FreeSamples;  // slots not holding queued samples
extern uint32_t StreamPos;                // stream position of the next block to send
extern std::atomic<int32_t> Is16Bit;      // 1 while a stream the rings take is open
extern std::atomic<int32_t> Paused;       // argument of the last Pause
// Ring frames of audio the host wrote beyond the rings and the headroom,
// dropped; counted since Init.
extern std::atomic<int64_t> DroppedFrames;

void AllocateRings();  // Init: both rings, zero-filled
void ReleaseRings();   // Quit

// Positions reset, Is16Bit set, the stream's format taken for
// the Writes to come. False for a format the rings cannot be fed from (see
// audio/convert.h): the stream's Writes are then taken and dropped.
bool OpenStream(int32_t sampleRate, int32_t channels, int32_t bitsPerSample);
void CloseStream();  // rings cleared, not paused, positions reset
void FlushStream();  // rings cleared, positions reset

// Stores the frames of a host buffer, in the format the stream was opened
// with, in the rings as 44.1 kHz 16-bit stereo. Every buffer is taken: what
// goes beyond CanWrite's answer fills the headroom, and only what the
// rings cannot hold at all is dropped (counted in DroppedFrames). A buffer
// that ends inside a frame keeps that frame's bytes for the next one. A
// Write of no bytes, with a buffer or NULL (the end of a stream), brings out
// what the resampler still holds.
void StoreFrames(const char* buffer, int32_t length);

// Room for Write, in bytes of the stream's format, the headroom left out.
int32_t FreeBytes();

void ResetOutput();  // everything back to its load-time state

}  // namespace orvanta
