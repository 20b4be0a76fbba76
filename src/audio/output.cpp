#include "audio/output.h"

#include <cstring>
#include <new>

#include "audio/pump.h"
#include "remote/refresh.h"
#include "settings/settings.h"

namespace orvanta {

int16_t* LeftRing = nullptr;
int16_t* RightRing = nullptr;
int32_t WriteIndex = 0;
std::atomic<int32_t> FreeSamples{0};
uint32_t StreamPos = 0;
std::atomic<int32_t> Is16Bit{0};
std::atomic<int32_t> Paused{0};

namespace {

constexpr int32_t BytesPerFrame = 4;  // interleaved 16-bit little-endian stereo
constexpr int32_t OpenAnswer = 256;

inline int16_t SampleAt(const unsigned char* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// One contiguous run of frames into slots at..at+frames-1 of both rings.
// DownMono is read for every frame: the dialog can switch it while a buffer
// is being stored, and the switch takes effect at that frame.
void StoreRun(const unsigned char* src, int16_t* left, int16_t* right, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i, src += BytesPerFrame) {
    int32_t l = SampleAt(src);
    int32_t r = SampleAt(src + 2);
    // The sum of two 16-bit samples always fits; C++ division truncates
    // toward zero, so (-1 + 0) / 2 is 0 and (-3 + 0) / 2 is -1.
    int32_t mixed = (l + r) / 2;
    left[i] = static_cast<int16_t>(DownMono.load(std::memory_order_relaxed) ? mixed : l);
    right[i] = static_cast<int16_t>(r);
  }
}

void ClearRings() {
  if (LeftRing) std::memset(LeftRing, 0, sizeof(int16_t) * RingSamples);
  if (RightRing) std::memset(RightRing, 0, sizeof(int16_t) * RingSamples);
}

void ResetPositions() {
  WriteIndex = 0;
  StreamPos = 0;
  FreeSamples.store(RingSamples, std::memory_order_release);
}

}  // namespace

void AllocateRings() {
  if (!LeftRing) LeftRing = new (std::nothrow) int16_t[RingSamples];
  if (!RightRing) RightRing = new (std::nothrow) int16_t[RingSamples];
  if (!LeftRing || !RightRing) {
    // Without both rings the plugin takes audio but keeps none of it.
    ReleaseRings();
    return;
  }
  ClearRings();
}

void ReleaseRings() {
  delete[] LeftRing;
  delete[] RightRing;
  LeftRing = nullptr;
  RightRing = nullptr;
}

int32_t ORV_CDECL Open(int32_t, int32_t, int32_t bitsPerSample, int32_t, int32_t) {
  Is16Bit.store(bitsPerSample == 16 ? 1 : 0);
  ResetPositions();
  return OpenAnswer;
}

void ORV_CDECL Close() {
  ClearRings();
  Is16Bit.store(0);
  Paused.store(0);
  // The client hears the closed, unpaused state at once.
  RefreshRemote(true);
  StopPumpClock();
  ResetPositions();
}

int32_t ORV_CDECL Write(const char* buffer, int32_t length) {
  PumpAudio();

  int32_t frames = length > 0 ? length / BytesPerFrame : 0;
  if (frames > FreeSamples.load(std::memory_order_acquire)) return 1;
  // Players end a stream with Write(NULL, 0); a null buffer holds no frame.
  if (frames == 0 || buffer == nullptr || LeftRing == nullptr) return 0;

  const unsigned char* src = reinterpret_cast<const unsigned char*>(buffer);
  int32_t at = WriteIndex;
  int32_t first = RingSamples - at;  // room before the ring's end
  if (first > frames) first = frames;
  StoreRun(src, LeftRing + at, RightRing + at, first);
  if (frames > first)
    StoreRun(src + first * BytesPerFrame, LeftRing, RightRing, frames - first);

  at += frames;
  if (at >= RingSamples) at -= RingSamples;
  WriteIndex = at;
  // Release: the pump may read these slots as soon as it sees the room drop.
  FreeSamples.fetch_sub(frames, std::memory_order_release);
  return 0;
}

int32_t ORV_CDECL CanWrite() {
  PumpAudio();
  return FreeSamples.load(std::memory_order_acquire) * BytesPerFrame;
}

// Only a pass-through plugin sounds locally; samples queued for the client
// play no part in the answer.
int32_t ORV_CDECL IsPlaying() { return 0; }

int32_t ORV_CDECL Pause(int32_t pause) { return Paused.exchange(pause); }

// The audio sent to the client is never scaled or panned.
void ORV_CDECL SetVolume(int32_t) {}

void ORV_CDECL SetPan(int32_t) {}

void ORV_CDECL Flush(int32_t) {
  ClearRings();
  ResetPositions();
}

}  // namespace orvanta
