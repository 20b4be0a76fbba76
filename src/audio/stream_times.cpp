#include "audio/stream_times.h"

#include <atomic>

#include "audio/output.h"
#include "proto/wire.h"

namespace orvanta {

namespace {

// Written by the thread that opens, flushes and pumps the stream (the
// decode thread), read by whichever thread asks for the times (the player's
// window thread).
std::atomic<int32_t> StartMs{0};
std::atomic<uint32_t> TakenBlocks{0};
std::atomic<bool> IsOpen{false};

// 44.1 samples per ms; the product stays inside 64 bits for any count.
int32_t Ms(uint64_t samples) {
  return static_cast<int32_t>(static_cast<int64_t>(StartMs.load()) +
                              static_cast<int64_t>(samples * 10 / 441));
}

uint64_t TakenSamples() { return uint64_t{TakenBlocks.load()} * BlockSamples; }

}  // namespace

void RestartStreamTimes(int32_t startMs) {
  TakenBlocks.store(0);
  StartMs.store(startMs);
  IsOpen.store(true);
}

void StopStreamTimes() {
  IsOpen.store(false);
  TakenBlocks.store(0);
  StartMs.store(0);
}

bool StreamIsOpen() { return IsOpen.load(); }

void CountTakenBlock() { TakenBlocks.fetch_add(1); }

int32_t OutputTimeMs() { return Ms(TakenSamples()); }

int32_t WrittenTimeMs() {
  // Before the first Open the counters are not a stream's.
  int32_t queued = StreamIsOpen() ? RingSamples - FreeSamples.load() : 0;
  if (queued < 0) queued = 0;
  return Ms(TakenSamples() + static_cast<uint64_t>(queued));
}

void ResetStreamTimes() { StopStreamTimes(); }

}  // namespace orvanta
