#include "audio/output.h"

#include <cstring>
#include <new>

#include "audio/convert.h"
#include "settings/settings.h"

namespace orvanta {

int16_t* LeftRing = nullptr;
int16_t* RightRing = nullptr;
int32_t WriteIndex = 0;
std::atomic<int32_t> FreeSamples{0};
uint32_t StreamPos = 0;
std::atomic<int32_t> Is16Bit{0};
std::atomic<int32_t> Paused{0};
std::atomic<int64_t> DroppedFrames{0};
std::mutex StreamLock;

namespace {

constexpr int32_t BytesPerFrame = 4;  // interleaved 16-bit little-endian stereo

// The stream's format as Open announced it, and the bytes of a frame that a
// Write's buffer ended inside (at most one frame's, less one byte).
StreamFormat InputFormat;
bool InputRefused = false;  // Open was refused: Writes are taken and dropped
constexpr int32_t MaxFrameBytes = MaxStreamChannels * 4;
unsigned char PartialFrame[MaxFrameBytes];
int32_t PartialBytes = 0;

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
  PartialBytes = 0;
  FreeSamples.store(RingSamples, std::memory_order_release);
}

// Close, Quit: Writes without a stream are read as the rings' own format.
void ForgetFormat() {
  StopConversion();
  InputFormat = StreamFormat{};
  InputRefused = false;
  PartialBytes = 0;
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
  DroppedFrames.store(0);
}

void ReleaseRings() {
  ForgetFormat();
  delete[] LeftRing;
  delete[] RightRing;
  LeftRing = nullptr;
  RightRing = nullptr;
}

bool OpenStream(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
  ResetPositions();
  ForgetFormat();
  StreamFormat format{sampleRate, channels, bitsPerSample};
  // Is16Bit tells the client a stream plays: once converted, every stream
  // the rings take is 16-bit, an 8 or 24-bit one as much as a 16-bit one.
  if (!StartConversion(format)) {
    Is16Bit.store(0);
    InputRefused = true;
    return false;
  }
  Is16Bit.store(1);
  InputFormat = format;
  return true;
}

void CloseStream() {
  ClearRings();
  Is16Bit.store(0);
  Paused.store(0);
  ResetPositions();
  ForgetFormat();
}

void FlushStream() {
  ClearRings();
  ResetPositions();
  // The audio after a seek starts the resampler afresh: nothing from before
  // it is heard again, and nothing of it is held back longer than at a start.
  RestartConversion();
}

namespace {

// Frames of the rings' own format into the rings, from WriteIndex on; what
// does not fit is dropped and counted, never written over queued audio.
void StoreRingFrames(const unsigned char* src, int32_t frames) {
  const int32_t room = FreeSamples.load(std::memory_order_acquire);
  if (frames > room) {
    DroppedFrames.fetch_add(frames - room, std::memory_order_relaxed);
    frames = room;
  }
  if (frames <= 0) return;
  int32_t at = WriteIndex;
  int32_t first = RingSamples - at;  // room before the ring's end
  if (first > frames) first = frames;
  StoreRun(src, LeftRing + at, RightRing + at, first);
  if (frames > first) StoreRun(src + first * BytesPerFrame, LeftRing, RightRing, frames - first);

  at += frames;
  if (at >= RingSamples) at -= RingSamples;
  WriteIndex = at;
  // Release: the pump may read these slots as soon as it sees the room drop.
  FreeSamples.fetch_sub(frames, std::memory_order_release);
}

// What the converter gives. Both targets are little-endian: the 16-bit
// pairs are the rings' bytes.
void StoreConverted(const int16_t* frames, int32_t count) {
  StoreRingFrames(reinterpret_cast<const unsigned char*>(frames), count);
}

// Whole frames of the stream's format: 44.1 kHz 16-bit stereo straight in,
// anything else through the converter.
void StoreInput(const unsigned char* src, int32_t frames) {
  if (InputFormat.isRingFormat())
    StoreRingFrames(src, frames);
  else
    ConvertFrames(src, frames, StoreConverted);
}

}  // namespace

void StoreFrames(const char* buffer, int32_t length) {
  // A stream the rings cannot take: every Write is taken (the pass-through
  // plays it), none is kept.
  if (InputRefused) return;
  if (length < 0) length = 0;  // no frame, and the partial one stays as it is
  const int32_t frameBytes = InputFormat.frameBytes();
  // Players end a stream with a Write of no bytes: the resampler's last
  // frames. Most pass NULL; in_vorbis passes its sample buffer. A DSP that
  // made nothing of a chunk writes none either: the resampler then starts
  // afresh with the next buffer, and nothing is lost.
  if (length == 0) {
    if (LeftRing != nullptr) DrainConversion(StoreConverted);
    return;
  }
  if (buffer == nullptr || LeftRing == nullptr) return;

  const unsigned char* src = reinterpret_cast<const unsigned char*>(buffer);
  int32_t left = length;
  if (PartialBytes > 0) {
    // The frame a previous buffer began, completed from this one.
    int32_t need = frameBytes - PartialBytes;
    int32_t take = left < need ? left : need;
    std::memcpy(PartialFrame + PartialBytes, src, static_cast<size_t>(take));
    PartialBytes += take;
    src += take;
    left -= take;
    if (PartialBytes < frameBytes) return;
    StoreInput(PartialFrame, 1);
    PartialBytes = 0;
  }
  int32_t whole = left / frameBytes;
  if (whole > 0) StoreInput(src, whole);
  PartialBytes = left - whole * frameBytes;
  std::memcpy(PartialFrame, src + whole * frameBytes, static_cast<size_t>(PartialBytes));
}

int32_t FreeBytes() {
  int32_t room = FreeSamples.load(std::memory_order_acquire) - HeadroomSamples;
  if (room <= 0) return 0;
  // Whole frames of the stream's format, less what a partial one already holds.
  int64_t bytes = InputFramesFitting(room) * InputFormat.frameBytes() - PartialBytes;
  if (bytes < 0) return 0;
  return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

void ResetOutput() {
  ReleaseRings();
  WriteIndex = 0;
  FreeSamples.store(0);
  StreamPos = 0;
  Is16Bit.store(0);
  Paused.store(0);
  DroppedFrames.store(0);
}

}  // namespace orvanta
