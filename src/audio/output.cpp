#include "audio/output.h"

#include <cstring>
#include <new>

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

// DownMono is read once for every group of eight frames. To the dialog's
// thread that is the same as a reading per frame (nothing can order its store
// between two adjacent readings here), a switch still takes effect inside the
// buffer being stored, and each group compiles to vector code.
constexpr int32_t FramesPerReading = 8;

// Both targets are little-endian, like the buffer: a frame is one 32-bit
// word, left sample in the low half.
inline uint32_t FrameAt(const unsigned char* src, int32_t i) {
  uint32_t word;
  std::memcpy(&word, src + i * BytesPerFrame, sizeof word);
  return word;
}

inline void CopyFrames(const unsigned char* __restrict src, int16_t* __restrict left,
                       int16_t* __restrict right, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    uint32_t word = FrameAt(src, i);
    left[i] = static_cast<int16_t>(word);
    right[i] = static_cast<int16_t>(word >> 16);
  }
}

inline void MixFrames(const unsigned char* __restrict src, int16_t* __restrict left,
                      int16_t* __restrict right, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    uint32_t word = FrameAt(src, i);
    int32_t l = static_cast<int16_t>(word);
    int32_t r = static_cast<int16_t>(word >> 16);
    // The sum always fits in 32 bits; C++ division truncates toward zero,
    // so (-1 + 0) / 2 is 0 and (-3 + 0) / 2 is -1.
    left[i] = static_cast<int16_t>((l + r) / 2);
    right[i] = static_cast<int16_t>(r);
  }
}

inline void StoreGroup(const unsigned char* src, int16_t* left, int16_t* right, int32_t frames) {
  if (DownMono.load(std::memory_order_relaxed))
    MixFrames(src, left, right, frames);
  else
    CopyFrames(src, left, right, frames);
}

// One contiguous run of frames into the same slots of both rings.
void StoreRun(const unsigned char* src, int16_t* left, int16_t* right, int32_t frames) {
  int32_t i = 0;
  for (; i + FramesPerReading <= frames; i += FramesPerReading)
    StoreGroup(src + i * BytesPerFrame, left + i, right + i, FramesPerReading);
  if (i < frames) StoreGroup(src + i * BytesPerFrame, left + i, right + i, frames - i);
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

void OpenStream(int32_t bitsPerSample) {
  Is16Bit.store(bitsPerSample == 16 ? 1 : 0);
  ResetPositions();
}

void CloseStream() {
  ClearRings();
  Is16Bit.store(0);
  Paused.store(0);
  ResetPositions();
}

void FlushStream() {
  ClearRings();
  ResetPositions();
}

bool StoreFrames(const char* buffer, int32_t length) {
  int32_t frames = length > 0 ? length / BytesPerFrame : 0;
  if (frames > FreeSamples.load(std::memory_order_acquire)) return false;
  // Players end a stream with Write(NULL, 0); a null buffer holds no frame.
  if (frames == 0 || buffer == nullptr || LeftRing == nullptr) return true;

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
  return true;
}

int32_t FreeBytes() { return FreeSamples.load(std::memory_order_acquire) * BytesPerFrame; }

void ResetOutput() {
  ReleaseRings();
  WriteIndex = 0;
  FreeSamples.store(0);
  StreamPos = 0;
  Is16Bit.store(0);
  Paused.store(0);
}

}  // namespace orvanta
