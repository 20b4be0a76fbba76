// The stream's own format, as Open announced it, turned into what the rings
// hold: 44.1 kHz, 16-bit, stereo. Samples of 8 (unsigned), 16, 24 or 32 bits
// are read little-endian; one channel goes to both sides, three to eight are
// mixed down to two; any rate from 8 kHz to 192 kHz is resampled with
// soxr. One stream at a time: the converter's state is
// module-level, created by StartConversion and freed by StopConversion.
#pragma once
#include <cstdint>

namespace orvanta {

constexpr int32_t RingRate = 44100;  // the rings' (and the pump's) rate
constexpr int32_t MinStreamRate = 8000;
constexpr int32_t MaxStreamRate = 192000;
constexpr int32_t MaxStreamChannels = 8;  // 7.1

struct StreamFormat {
  int32_t sampleRate = RingRate;
  int32_t channels = 2;
  int32_t bitsPerSample = 16;

  int32_t frameBytes() const { return channels * (bitsPerSample / 8); }
  // What the rings hold already: stored as it comes, unconverted.
  bool isRingFormat() const {
    return sampleRate == RingRate && channels == 2 && bitsPerSample == 16;
  }
  bool resampled() const { return sampleRate != RingRate; }
};

bool FormatSupported(const StreamFormat& format);

// Prepares the conversion of a supported format (the resampler when the rate
// is not 44.1 kHz); false when the resampler cannot be had.
bool StartConversion(const StreamFormat& format);
// Flush: the resampler forgets the audio it was given, so nothing from before
// the flush sounds after it.
void RestartConversion();
// Close, Quit: the resampler is freed.
void StopConversion();

// The most ring frames that `inputFrames` more input frames can give,
// counting what the resampler still holds back from earlier calls.
int64_t MaxRingFrames(int64_t inputFrames);
// The most input frames whose MaxRingFrames fits in ringFrames.
int64_t InputFramesFitting(int32_t ringFrames);

// Where converted audio goes: interleaved 16-bit stereo frames at 44.1 kHz.
using RingSink = void (*)(const int16_t* frames, int32_t count);

// Converts whole frames of the started format and hands the result on, in
// runs, in order.
void ConvertFrames(const uint8_t* input, int32_t frames, RingSink sink);
// The end of the stream: what the resampler still holds comes out, and the
// next frames start it afresh.
void DrainConversion(RingSink sink);

}  // namespace orvanta
