#include "audio/pump.h"

#include <cstdint>

#include "audio/output.h"
#include "audio/stream_times.h"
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
std::atomic<uint32_t> PauseTick{0};
std::atomic<uint32_t> PausedMs{0};

namespace {

// Real time owes 44.1 samples per ms. Counting in tenths of a sample keeps it
// exact: dropping the fraction at every step would run the stream slow
// (16 ms steps would give 705 instead of 705.6), and the host, throttled by
// CanWrite, would starve a local output that plays at the true rate.
constexpr uint64_t TenthsPerMs = 441;
constexpr uint64_t TenthsPerSample = 10;

// Why OwedLimit is 100 ms. A step owes what it carried (under a block, up to
// 2047 samples) plus the time since the previous step. A player's decode
// thread steps every 10 to 11 ms (seen under Wine with hostsim: 7759 steps
// in 30 s, 99.9% of the gaps 11 ms or less, the longest 25 ms), and a host
// that paces itself at real time hands over a block's last 576 frames up to
// a chunk and a sleep late (13 ms plus 10 to 20 ms). A block plus 53 ms
// covers both with room to spare, so normal play never loses owed time;
// only a real stall does, and its audio then follows late instead of in a
// burst.
static_assert(OwedLimit >= BlockSamples + 2205, "a block and 50 ms of lateness");

// One block from slot as the lossless form: the samples as they are in the
// rings, in parts of a datagram each.
void SendPcmBlock(const AudioLink& link, const AudioTarget& target, uint32_t slot, bool mono) {
  uint8_t datagram[PcmDatagramBytes];
  const int parts = mono ? PcmMonoParts : PcmStereoParts;
  for (int part = 0; part < parts; ++part) {
    PutPcmPart(datagram, StreamPos, part, LeftRing + slot, mono ? nullptr : RightRing + slot);
    link.send(target, datagram, PcmDatagramBytes);
  }
}

// One block from slot: left (flagged) then right, or the mono mix alone.
void SendBlock(const AudioLink& link, const AudioTarget& target, uint32_t slot) {
  const bool mono = DownMono.load(std::memory_order_relaxed);
  if (target.pcm) {
    SendPcmBlock(link, target, slot, mono);
    return;
  }
  uint8_t first[DatagramBytes];
  uint8_t second[DatagramBytes];
  AdpcmHeader firstHeader;
  AdpcmHeader secondHeader;

  if (mono) {
    firstHeader = EncodeAdpcmBlock(LeftRing + slot, BlockSamples, first + AudioCodesOffset);
    PutAudioPrefix(first, StreamPos, true, firstHeader);
    link.send(target, first, DatagramBytes);
    return;
  }
  EncodeAdpcmBlockPair(LeftRing + slot, RightRing + slot, BlockSamples, first + AudioCodesOffset,
                       second + AudioCodesOffset, firstHeader, secondHeader);
  PutAudioPrefix(first, StreamPos, true, firstHeader);
  link.send(target, first, DatagramBytes);
  PutAudioPrefix(second, StreamPos, false, secondHeader);
  link.send(target, second, DatagramBytes);
}

// Is16Bit is set by an Open whose stream the rings take and cleared by
// Close: only then do the rings hold the host's audio.
bool StreamOpenForClient() {
  return Is16Bit.load(std::memory_order_relaxed) != 0 && LeftRing != nullptr &&
         RightRing != nullptr;
}

}  // namespace

// Pause may come on another thread than the pump's (players pause from
// their window thread). A resume adds the pause's length before it clears
// Paused, so a step that sees the stream running also sees that length.
int32_t PausePump(int32_t pause) {
  uint32_t now = platform::TickCount();
  int32_t previous = Paused.load();
  if (previous == 0 && pause != 0) PauseTick.store(now);
  if (previous != 0 && pause == 0) PausedMs.fetch_add(now - PauseTick.load());
  Paused.store(pause);
  return previous;
}

bool WholeBlockQueued() { return FreeSamples.load(std::memory_order_acquire) <= SendRoomLimit; }

bool PumpClockRunning() { return PumpRunning; }

void StartPumpClock() {
  uint32_t now = platform::TickCount();
  PumpTick = now;
  PumpRunning = true;
  // Nothing before the clock's start is owed, paused or not.
  PausedMs.store(0);
  if (Paused.load() != 0) PauseTick.store(now);
}

void SendOwedBlocks(const AudioLink& link) {
  if (Paused.load() != 0) return;

  uint32_t now = platform::TickCount();
  uint32_t elapsed = now - PumpTick;  // modulo 2^32: the tick wrap is harmless
  // The clock stood from each pause to its resume. A pause that began just
  // after the previous reading can make the paused length the larger.
  // A step that sees Paused clear also sees the length its resume added, so
  // the locked exchange is needed only once there is one.
  uint32_t paused = PausedMs.load();
  if (paused != 0) paused = PausedMs.exchange(0);
  elapsed = elapsed > paused ? elapsed - paused : 0;
  // At most (2^32 - 1) * 441 + 9 tenths: far inside 64 bits.
  uint64_t tenths = elapsed * TenthsPerMs + static_cast<uint64_t>(TenthsCarry);
  TenthsCarry = static_cast<int32_t>(tenths % TenthsPerSample);
  int64_t owed = static_cast<int64_t>(tenths / TenthsPerSample) + SampleCarry;
  // Time the host let pass without audio (a stall between steps, or a ring
  // it filled too late) is not repaid beyond OwedLimit: the client's clock
  // ran on meanwhile, and a burst would only arrive too late for it.
  if (owed > OwedLimit) owed = OwedLimit;
  // The next step counts from this reading: a second reading here would drop
  // whatever tick passed in between.
  PumpTick = now;

  while (owed >= BlockSamples && FreeSamples.load(std::memory_order_acquire) <= SendRoomLimit) {
    // With no client the block is consumed all the same, so the ring drains
    // at the paced rate and the host is never held up. Without rings (after
    // Quit), or without an open stream (before the first Open the zeroed
    // rings count as full), there is nothing to hear, and the block is
    // consumed likewise.
    const AudioTarget target = link.target();
    if (target.known && StreamOpenForClient()) SendBlock(link, target, StreamPos % RingSamples);
    StreamPos += BlockSamples;
    owed -= BlockSamples;
    FreeSamples.fetch_add(BlockSamples, std::memory_order_release);
    CountTakenBlock();
  }
  SampleCarry = static_cast<int32_t>(owed);
}

void StopPumpClock() {
  PumpTick = 0;
  PumpRunning = false;
  SampleCarry = 0;
  TenthsCarry = 0;
  PausedMs.store(0);
  PauseTick.store(0);
}

void ResetPump() { StopPumpClock(); }

}  // namespace orvanta
