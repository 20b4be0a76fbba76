// The sample rings and the output operations that fill them.
#pragma once
#include <atomic>
#include <cstdint>

#include "frame/out_module.h"

namespace orvanta {

constexpr int32_t RingSamples = 131072;  // a whole number of blocks
constexpr int32_t BlockSamples = 2048;

extern int16_t* LeftRing;   // left sample, or the mono mix while DownMono is on
extern int16_t* RightRing;  // right sample, always
extern int32_t WriteIndex;  // next slot Write fills, in both rings
extern std::atomic<int32_t> FreeSamples;  // slots not holding queued samples
extern uint32_t StreamPos;                // stream position of the next block to send
extern std::atomic<int32_t> Is16Bit;      // 1 while a 16-bit stream is open
extern std::atomic<int32_t> Paused;       // argument of the last Pause

void AllocateRings();  // Init: both rings, zero-filled
void ReleaseRings();   // Quit

int32_t ORV_CDECL Open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample,
                       int32_t bufferMs, int32_t prebufferMs);
void ORV_CDECL Close();
int32_t ORV_CDECL Write(const char* buffer, int32_t length);
int32_t ORV_CDECL CanWrite();
int32_t ORV_CDECL IsPlaying();
int32_t ORV_CDECL Pause(int32_t pause);
void ORV_CDECL SetVolume(int32_t volume);
void ORV_CDECL SetPan(int32_t pan);
void ORV_CDECL Flush(int32_t value);

}  // namespace orvanta
