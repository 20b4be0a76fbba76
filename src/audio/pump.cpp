#include "audio/pump.h"

#include <cstdint>

#include "audio/output.h"
#include "platform/platform.h"
#include "proto/adpcm.h"
#include "proto/wire.h"
#include "settings/settings.h"

namespace orvanta {

uint32_t PumpTick = 0;
// Whether the clock runs: PumpTick alone cannot say, since the tick count
// passes through 0 at every wrap and a step may read it there.
bool PumpRunning = false;
int32_t SampleCarry = 0;
int32_t TenthsCarry = 0;

namespace {

// Real time owes 44.1 samples per ms. Counting in tenths of a sample keeps it
// exact: dropping the fraction at every step would run the stream slow
// (16 ms steps would give 705 instead of 705.6), and the host, throttled by
// CanWrite, would starve a local output that plays at the true rate.
constexpr uint64_t TenthsPerMs = 441;
constexpr uint64_t TenthsPerSample = 10;

constexpr int64_t CarryLimit = INT32_MAX;  // a pause of days saturates here

// One block from slot: left (flagged) then right, or the mono mix alone.
void SendBlock(const AudioLink& link, uint32_t slot) {
  uint8_t first[DatagramBytes];
  uint8_t second[DatagramBytes];
  AdpcmHeader firstHeader;
  AdpcmHeader secondHeader;

  if (DownMono.load(std::memory_order_relaxed)) {
    firstHeader = EncodeAdpcmBlock(LeftRing + slot, BlockSamples, first + AudioCodesOffset);
    PutAudioPrefix(first, StreamPos, true, firstHeader);
    link.send(first, DatagramBytes);
    return;
  }
  EncodeAdpcmBlockPair(LeftRing + slot, RightRing + slot, BlockSamples,
                       first + AudioCodesOffset, second + AudioCodesOffset, firstHeader,
                       secondHeader);
  PutAudioPrefix(first, StreamPos, true, firstHeader);
  link.send(first, DatagramBytes);
  PutAudioPrefix(second, StreamPos, false, secondHeader);
  link.send(second, DatagramBytes);
}

}  // namespace

bool PumpClockRunning() { return PumpRunning; }

void StartPumpClock() {
  PumpTick = platform::TickCount();
  PumpRunning = true;
}

void SendOwedBlocks(const AudioLink& link) {
  // Paused time is owed at the first step after the pause.
  if (Paused.load(std::memory_order_relaxed) != 0) return;

  uint32_t now = platform::TickCount();
  uint32_t elapsed = now - PumpTick;  // modulo 2^32: the tick wrap is harmless
  // At most (2^32 - 1) * 441 + 9 tenths: far inside 64 bits.
  uint64_t tenths = elapsed * TenthsPerMs + static_cast<uint64_t>(TenthsCarry);
  TenthsCarry = static_cast<int32_t>(tenths % TenthsPerSample);
  int64_t owed = static_cast<int64_t>(tenths / TenthsPerSample) + SampleCarry;
  // The next step counts from this reading: a second reading here would drop
  // whatever tick passed in between.
  PumpTick = now;

  while (owed >= BlockSamples &&
         FreeSamples.load(std::memory_order_acquire) <= SendRoomLimit) {
    // With no client the block is consumed all the same, so the ring drains
    // at the paced rate and the host is never held up. Without rings (after
    // Quit) there is nothing to read, and the block is consumed likewise.
    if (link.clientKnown() && LeftRing != nullptr && RightRing != nullptr)
      SendBlock(link, StreamPos % RingSamples);
    StreamPos += BlockSamples;
    owed -= BlockSamples;
    FreeSamples.fetch_add(BlockSamples, std::memory_order_release);
  }
  SampleCarry = static_cast<int32_t>(owed > CarryLimit ? CarryLimit : owed);
}

void StopPumpClock() {
  PumpTick = 0;
  PumpRunning = false;
  SampleCarry = 0;
  TenthsCarry = 0;
}

void ResetPump() { StopPumpClock(); }

}  // namespace orvanta
