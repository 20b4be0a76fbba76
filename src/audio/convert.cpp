#include "audio/convert.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

#include "proto/wire.h"

namespace orvanta {

namespace {

// soxr's high quality: 20-bit precision, linear phase, flat to 91% of the
// output's band (20.1 kHz at 44.1 kHz) and its stopband from 22.05 kHz, so
// nothing from above the handheld's band folds back into it. Its SSE engine
// costs a fifth of libsamplerate's fastest sinc, which lost the top octave;
// medium quality saves a tenth of that for 0.2 dB lost at 20 kHz and 30 dB
// less stopband, and very high quality (28 bits) needs the double-precision
// engine, for nothing 16-bit ADPCM carries (bench convert has the figures).
constexpr unsigned long ResamplerQuality = SOXR_HQ;

// What the resampler holds back depends on the rate (its filter and the
// block it works in: about 840 ring frames from 48 kHz, 5,900 from 8 kHz), so
// it is counted rather than bounded: the frames fed and given since the
// stream (or the last seek) began. It never gives more than the fed frames'
// share at 44.1 kHz, rounded down, but for a frame of rounding at the end;
// this covers that.
constexpr int64_t SlackRingFrames = 4;

// Work is done in slices of this many input frames, so the scratch buffers
// have a fixed size. The resampler is fed whole slices only: its buffers
// reach their size for that within the first second and never grow again,
// where slices of varying length made them grow now and then for seconds.
constexpr int32_t SliceFrames = 512;
// Ring frames a slice can give: 512 x 44100 / 8000 is 2823; a call that
// fills this is called again for the rest.
constexpr int32_t OutFrames = 4096;

float SliceIn[SliceFrames * 2];
float SliceOut[OutFrames * 2];
int16_t SliceRing[OutFrames * 2];

// --- reading one sample as a float in [-1, 1) --------------------------------

constexpr float Scale8 = 1.0f / 128.0f;
constexpr float Scale16 = 1.0f / 32768.0f;
constexpr float Scale24 = 1.0f / 8388608.0f;
constexpr float Scale32 = 1.0f / 2147483648.0f;

template <int Bytes>
inline float SampleAt(const uint8_t* p);

template <>
inline float SampleAt<1>(const uint8_t* p) {  // unsigned, 128 is silence
  return (static_cast<int32_t>(p[0]) - 128) * Scale8;
}
template <>
inline float SampleAt<2>(const uint8_t* p) {
  return static_cast<int16_t>(GetU16(p)) * Scale16;
}
template <>
inline float SampleAt<3>(const uint8_t* p) {  // two's complement in 24 bits
  int32_t v = static_cast<int32_t>(GetU24(p));
  if (v >= 0x800000) v -= 0x1000000;
  return v * Scale24;
}
template <>
inline float SampleAt<4>(const uint8_t* p) {
  return static_cast<int32_t>(GetU32(p)) * Scale32;
}

// --- mixing down ----------------------------------------------------------------

// Gains of each channel into left and right, for the speaker order a file
// of that many channels has without a channel mask (front left, front right,
// centre, LFE, back, side, as Windows orders them). Centre, back and side
// go in at -3 dB; the LFE is left out (a small speaker cannot carry it).
// Each row is scaled so that full scale on every channel just reaches full
// scale: a mix never clips.
constexpr float H = 0.70710678f;
struct Gains {
  float left, right;
};
constexpr Gains FL{1, 0}, FR{0, 1}, FC{H, H}, LFE{0, 0}, BL{H, 0}, BR{0, H}, BC{0.5f, 0.5f},
    SL{H, 0}, SR{0, H};
constexpr Gains Layouts[MaxStreamChannels + 1][MaxStreamChannels] = {
    {},
    {},
    {},
    {FL, FR, FC},                       // 3.0
    {FL, FR, BL, BR},                   // quad
    {FL, FR, FC, BL, BR},               // 5.0
    {FL, FR, FC, LFE, BL, BR},          // 5.1
    {FL, FR, FC, LFE, BC, SL, SR},      // 6.1
    {FL, FR, FC, LFE, BL, BR, SL, SR},  // 7.1
};

// --- the stream being converted ---------------------------------------------------

StreamFormat Format;
soxr_t Resampler = nullptr;
// Input frames taken (fed or waiting in SliceIn) and ring frames given,
// both less whole seconds: only their difference matters.
int64_t FedFrames = 0, GivenFrames = 0;
int32_t WaitingFrames = 0;  // decoded into SliceIn, not yet fed
Gains Mix[MaxStreamChannels];
void (*Decode)(const uint8_t* in, int32_t frames, float* out) = nullptr;

template <int Bytes>
void DecodeFrames(const uint8_t* in, int32_t frames, float* out) {
  const int32_t channels = Format.channels;
  if (channels == 1) {
    for (int32_t i = 0; i < frames; ++i)
      out[2 * i] = out[2 * i + 1] = SampleAt<Bytes>(in + i * Bytes);
  } else if (channels == 2) {
    for (int32_t i = 0; i < 2 * frames; ++i) out[i] = SampleAt<Bytes>(in + i * Bytes);
  } else {
    for (int32_t i = 0; i < frames; ++i) {
      const uint8_t* frame = in + i * channels * Bytes;
      float l = 0, r = 0;
      for (int32_t c = 0; c < channels; ++c) {
        float v = SampleAt<Bytes>(frame + c * Bytes);
        l += v * Mix[c].left;
        r += v * Mix[c].right;
      }
      out[2 * i] = l;
      out[2 * i + 1] = r;
    }
  }
}

void PrepareMix(int32_t channels) {
  float sum = 0;
  for (int32_t c = 0; c < channels; ++c) sum += Layouts[channels][c].left;
  for (int32_t c = 0; c < channels; ++c)
    Mix[c] = {Layouts[channels][c].left / sum, Layouts[channels][c].right / sum};
}

// To the nearest 16-bit value, clipped.
void ToRing(const float* in, int32_t frames, RingSink sink) {
  for (int32_t i = 0; i < frames * 2; ++i) {
    float v = in[i] * 32768.0f;
    SliceRing[i] = v >= 32767.0f    ? int16_t(32767)
                   : v <= -32768.0f ? int16_t(-32768)
                                    : static_cast<int16_t>(std::lrint(v));
  }
  sink(SliceRing, frames);
}

void CountFrames(int64_t taken, int64_t given) {
  FedFrames += taken;
  GivenFrames += given;
  if (FedFrames >= Format.sampleRate) {
    FedFrames -= Format.sampleRate;
    GivenFrames -= RingRate;
  }
}

// Feeds frames (null input: the end of the stream) and passes on everything
// the resampler gives, until it has taken all of them and has no more.
void Resample(const float* in, int32_t frames, RingSink sink) {
  for (;;) {
    size_t used = 0, made = 0;
    if (soxr_process(Resampler, in, in ? size_t(frames) : 0, &used, SliceOut, OutFrames, &made) !=
        nullptr)
      return;  // a bad state: the slice is lost, not the stream
    if (made > 0) ToRing(SliceOut, static_cast<int32_t>(made), sink);
    CountFrames(0, int64_t(made));
    if (in != nullptr) {
      in += used * 2;
      frames -= static_cast<int32_t>(used);
    }
    if (made < size_t(OutFrames) && (in == nullptr || frames == 0 || used == 0)) return;
  }
}

soxr_t NewResampler(int32_t rate) {
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(ResamplerQuality, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // the caller's thread only
  soxr_error_t error = nullptr;
  soxr_t r = soxr_create(rate, RingRate, 2, &error, &io, &quality, &runtime);
  if (error != nullptr && r != nullptr) {
    soxr_delete(r);
    return nullptr;
  }
  return r;
}

}  // namespace

bool FormatSupported(const StreamFormat& f) {
  bool width = f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 ||
               f.bitsPerSample == 32;
  return width && f.channels >= 1 && f.channels <= MaxStreamChannels &&
         f.sampleRate >= MinStreamRate && f.sampleRate <= MaxStreamRate;
}

bool StartConversion(const StreamFormat& format) {
  StopConversion();
  if (!FormatSupported(format)) return false;
  Format = format;
  switch (format.bitsPerSample / 8) {
    case 1: Decode = DecodeFrames<1>; break;
    case 2: Decode = DecodeFrames<2>; break;
    case 3: Decode = DecodeFrames<3>; break;
    default: Decode = DecodeFrames<4>; break;
  }
  if (format.channels > 2) PrepareMix(format.channels);
  if (format.resampled()) {
    Resampler = NewResampler(format.sampleRate);
    if (Resampler == nullptr) {
      Decode = nullptr;
      return false;
    }
  }
  return true;
}

void RestartConversion() {
  if (Resampler != nullptr) soxr_clear(Resampler);
  FedFrames = GivenFrames = 0;
  WaitingFrames = 0;
}

void StopConversion() {
  if (Resampler != nullptr) soxr_delete(Resampler);
  Resampler = nullptr;
  FedFrames = GivenFrames = 0;
  WaitingFrames = 0;
  Decode = nullptr;
  Format = StreamFormat{};
}

int64_t MaxRingFrames(int64_t inputFrames) {
  if (!Format.resampled()) return inputFrames > 0 ? inputFrames : 0;
  if (inputFrames < 0) inputFrames = 0;
  return (FedFrames + inputFrames) * RingRate / Format.sampleRate - GivenFrames + SlackRingFrames;
}

int64_t InputFramesFitting(int32_t ringFrames) {
  if (!Format.resampled()) return ringFrames > 0 ? ringFrames : 0;
  // The largest total m with m * 44100 / rate, rounded down, at most top.
  int64_t top = ringFrames - SlackRingFrames + GivenFrames;
  if (top < 0) return 0;
  int64_t total = ((top + 1) * Format.sampleRate - 1) / RingRate;
  return total > FedFrames ? total - FedFrames : 0;
}

void ConvertFrames(const uint8_t* input, int32_t frames, RingSink sink) {
  if (Decode == nullptr) return;
  const int32_t frameBytes = Format.frameBytes();
  while (frames > 0) {
    int32_t room = SliceFrames - WaitingFrames;
    int32_t n = frames < room ? frames : room;
    Decode(input, n, SliceIn + 2 * WaitingFrames);
    if (Resampler == nullptr) {
      ToRing(SliceIn, n, sink);
    } else {
      CountFrames(n, 0);
      WaitingFrames += n;
      if (WaitingFrames == SliceFrames) {
        WaitingFrames = 0;
        Resample(SliceIn, SliceFrames, sink);
      }
    }
    input += n * frameBytes;
    frames -= n;
  }
}

void DrainConversion(RingSink sink) {
  if (Resampler == nullptr) return;
  if (WaitingFrames > 0) Resample(SliceIn, WaitingFrames, sink);
  Resample(nullptr, 0, sink);
  RestartConversion();
}

}  // namespace orvanta
