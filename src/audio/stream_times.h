// The stream's two clocks as the host asks for them while no pass-through
// plays it: the position the client hears (the blocks the pump has taken off
// the rings) and the position written (those plus what is still queued).
// Both are counted in the rings' own 44.1 kHz samples, so the format the
// host opened the stream with plays no part, and both start from the value
// of the last Flush, as a player expects after a seek.
#pragma once
#include <cstdint>

namespace orvanta {

void RestartStreamTimes(int32_t startMs);  // Open (0) and Flush (its value)
void StopStreamTimes();                    // Close
bool StreamIsOpen();                       // from Open to Close

void CountTakenBlock();  // the pump took one block off the rings

int32_t OutputTimeMs();   // start + ms of the blocks taken since
int32_t WrittenTimeMs();  // the same + ms still queued in the rings

void ResetStreamTimes();  // load-time state

}  // namespace orvanta
