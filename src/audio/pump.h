// The real-time send pump: paces the rings at exactly 44.1 samples per ms and
// sends every owed and queued block as audio datagrams.
#pragma once
#include <cstdint>

namespace orvanta {

extern uint32_t PumpTick;     // tick of the last step that computed a due count; 0 = stopped
extern int32_t SampleCarry;   // whole samples owed, not yet sent
extern int32_t TenthsCarry;   // tenths of a sample owed, 0..9, so the long-run rate is exact

void PumpAudio();

// Close: the next step starts the clock afresh.
void StopPumpClock();

}  // namespace orvanta
