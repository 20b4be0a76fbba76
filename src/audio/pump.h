// The real-time send pump's clock and audio work: it paces the rings at
// exactly 44.1 samples per ms and sends every owed and queued block as audio
// datagrams. The whole step (messages, refresh, then this) is frame's
// PumpAudio.
#pragma once
#include <cstdint>

#include "audio/output.h"

namespace orvanta {

extern uint32_t PumpTick;     // tick of the last step that computed a due count; 0 while stopped
extern int32_t SampleCarry;   // whole samples owed, not yet sent
extern int32_t TenthsCarry;   // tenths of a sample owed, 0..9, so the long-run rate is exact

// Send only while at least one whole block is queued.
constexpr int32_t SendRoomLimit = RingSamples - BlockSamples;

// Where the blocks go: the client, when one is known.
struct AudioLink {
  bool (*clientKnown)();
  void (*send)(const uint8_t* datagram, int length);
};

bool PumpClockRunning();
void StartPumpClock();  // the first step: the clock starts, nothing is owed yet

// The audio half of a step: unless paused, everything real time owes since
// the previous step, block by block while a whole block is queued. With no
// client known the blocks are consumed unsent.
void SendOwedBlocks(const AudioLink& link);

void StopPumpClock();  // Close: the next step starts the clock afresh
void ResetPump();      // load-time state

}  // namespace orvanta
