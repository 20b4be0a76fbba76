// The real-time send pump's clock and audio work: it paces the rings at
// exactly 44.1 samples per ms and sends every owed and queued block as audio
// datagrams. The whole step (messages, refresh, then this) is frame's
// PumpAudio.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/output.h"

namespace orvanta {

extern uint32_t PumpTick;    // tick of the last step that computed a due count; 0 while stopped
extern int32_t SampleCarry;  // whole samples owed, not yet sent
extern int32_t TenthsCarry;  // tenths of a sample owed, 0..9, so the long-run rate is exact

// Send only while at least one whole block is queued.
constexpr int32_t SendRoomLimit = RingSamples - BlockSamples;

// The most a step may owe, carry included: 100 ms (4410 samples). It
// absorbs the host's normal lateness (pump.cpp says how it was chosen);
// after a stall of any length, or while the host supplies audio late, the
// stream runs ahead of real time by this much at most, instead of repaying
// the whole stall in one burst.
constexpr int32_t OwedLimit = 4410;

// Paused time is not owed: Pause notes when a pause began, and the resume
// hands its length to the pump, which takes it off the next elapsed time.
extern std::atomic<uint32_t> PauseTick;  // when the current pause began
extern std::atomic<uint32_t> PausedMs;   // ended pauses not yet taken off

// Where one block goes, read once for the block, so that all its datagrams
// reach the same client in the form that client asked for.
struct AudioTarget {
  bool known;  // a client is known
  bool pcm;    // it asked for the lossless form
  uint32_t ipv4;
  uint16_t port;
};

// Where the blocks go: the client, when one is known.
struct AudioLink {
  AudioTarget (*target)();
  void (*send)(const AudioTarget& target, const uint8_t* datagram, int length);
};

// Pause: stores the new state and holds the clock from a pause to its
// resume. Answers the previous state.
int32_t PausePump(int32_t pause);

// At least one whole block waits in the rings.
bool WholeBlockQueued();

bool PumpClockRunning();
void StartPumpClock();  // the first step: the clock starts, nothing is owed yet

// The audio half of a step: unless paused, everything real time owes since
// the previous step (paused time left out, OwedLimit at most), block by
// block while a whole block is queued. With no client known the blocks are
// consumed unsent.
void SendOwedBlocks(const AudioLink& link);

void StopPumpClock();  // Close: the next step starts the clock afresh
void ResetPump();      // load-time state

}  // namespace orvanta
