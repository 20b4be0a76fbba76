// The output operations of the module record as the host calls them: each
// runs the plugin's own work (audio/, remote/) and, once a pass-through
// plugin is loaded, forwards the call to it.
#pragma once
#include <cstdint>

#include "proto/host_abi.h"

namespace orvanta {

// One step of the send pump, first thing in Write and CanWrite: waiting
// window messages (commands) of this thread, the unforced refresh, then the
// audio real time owes.
void PumpAudio();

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
