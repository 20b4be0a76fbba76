#include "audio/convert.h"

#include <samplerate.h>

#include <cstring>

namespace orvanta {

namespace {

// SRC_SINC_FASTEST: a band-limited sinc (about 97 dB of rejection, 80% of
// the band kept), far above what 4-bit ADPCM carries, at a fraction of the
// encoder's own cost per second of audio (bench convert has the figures).
// The linear and zero-order converters alias audibly; the medium and best
// sincs cost several times more for nothing the handheld can reproduce.
constexpr int ResamplerQuality = SRC_SINC_FASTEST;

// The resampler keeps back the input its filter still needs, never more than
// a few dozen frames (its half length, scaled by the ratio when
// downsampling); counted in ring frames it stays well below this, for every
// rate from 8 to 192 kHz.
constexpr int64_t HeldRingFrames = 512;

// Work is done in slices of this many input frames, so the scratch buffers
// have a fixed size and the audio path allocates nothing.
constexpr int32_t SliceFrames = 512;
// Ring frames a slice can give: 512 x 44100 / 8000 is 2823, and the
// resampler may add what it held back.
constexpr int32_t OutFrames = 4096;

float SliceIn[SliceFrames * 2];
float SliceOut[OutFrames * 2];
int16_t SliceRing[OutFrames * 2];

// --- reading one sample as a float in [-1, 1) --------------------------------

constexpr float Scale8 = 1.0f / 128.0f;
constexpr float Scale16 = 1.0f / 32768.0f;
constexpr float Scale32 = 1.0f / 2147483648.0f;

template <int Bytes>
inline float SampleAt(const uint8_t* p);

template <>
inline float SampleAt<1>(const uint8_t* p) {  // unsigned, 128 is silence
  return (static_cast<int32_t>(p[0]) - 128) * Scale8;
}
template <>
inline float SampleAt<2>(const uint8_t* p) {
  return static_cast<int16_t>(p[0] | (p[1] << 8)) * Scale16;
}
template <>
inline float SampleAt<3>(const uint8_t* p) {  // placed in the top of 32 bits: the sign comes along
  uint32_t v = (uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24);
  return static_cast<int32_t>(v) * Scale32;
}
template <>
inline float SampleAt<4>(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return static_cast<int32_t>(v) * Scale32;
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
    {}, {}, {},
    {FL, FR, FC},                      // 3.0
    {FL, FR, BL, BR},                  // quad
    {FL, FR, FC, BL, BR},              // 5.0
    {FL, FR, FC, LFE, BL, BR},         // 5.1
    {FL, FR, FC, LFE, BC, SL, SR},     // 6.1
    {FL, FR, FC, LFE, BL, BR, SL, SR}, // 7.1
};

// --- the stream being converted ---------------------------------------------------

StreamFormat Format;
SRC_STATE* Resampler = nullptr;
Gains Mix[MaxStreamChannels];
void (*Decode)(const uint8_t* in, int32_t frames, float* out) = nullptr;

template <int Bytes>
void DecodeFrames(const uint8_t* in, int32_t frames, float* out) {
  const int32_t channels = Format.channels;
  if (channels == 1) {
    for (int32_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = SampleAt<Bytes>(in + i * Bytes);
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

// To the nearest 16-bit value, clipped (the library's own conversion).
void ToRing(const float* in, int32_t frames, RingSink sink) {
  src_float_to_short_array(in, SliceRing, frames * 2);
  sink(SliceRing, frames);
}

// Feeds frames (possibly none, at the end) and passes on everything the
// resampler gives, until it has taken all of them.
void Resample(const float* in, int32_t frames, bool end, RingSink sink) {
  SRC_DATA data{};
  data.data_in = in;  // never null: the library skips the end-of-input step for a null input
  data.input_frames = frames;
  data.data_out = SliceOut;
  data.output_frames = OutFrames;
  data.end_of_input = end ? 1 : 0;
  data.src_ratio = double(RingRate) / Format.sampleRate;
  for (;;) {
    if (src_process(Resampler, &data) != 0) return;  // a bad state: the slice is lost, not the stream
    if (data.output_frames_gen > 0) ToRing(SliceOut, static_cast<int32_t>(data.output_frames_gen), sink);
    data.data_in += data.input_frames_used * 2;
    data.input_frames -= data.input_frames_used;
    bool full = data.output_frames_gen == OutFrames;
    if (!full && (data.input_frames == 0 || data.input_frames_used == 0)) return;
  }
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
    int error = 0;
    Resampler = src_new(ResamplerQuality, 2, &error);
    if (Resampler == nullptr) {
      Decode = nullptr;
      return false;
    }
  }
  return true;
}

void RestartConversion() {
  if (Resampler != nullptr) src_reset(Resampler);
}

void StopConversion() {
  if (Resampler != nullptr) src_delete(Resampler);
  Resampler = nullptr;
  Decode = nullptr;
  Format = StreamFormat{};
}

int64_t MaxRingFrames(int64_t inputFrames) {
  if (!Format.resampled() || inputFrames <= 0) return inputFrames > 0 ? inputFrames : 0;
  return inputFrames * RingRate / Format.sampleRate + HeldRingFrames;
}

int64_t InputFramesFitting(int32_t ringFrames) {
  if (!Format.resampled()) return ringFrames > 0 ? ringFrames : 0;
  if (ringFrames < HeldRingFrames) return 0;
  // The largest n with n * 44100 / rate, rounded down, at most the room.
  return ((ringFrames - HeldRingFrames + 1) * int64_t(Format.sampleRate) - 1) / RingRate;
}

void ConvertFrames(const uint8_t* input, int32_t frames, RingSink sink) {
  if (Decode == nullptr) return;
  const int32_t frameBytes = Format.frameBytes();
  while (frames > 0) {
    int32_t n = frames < SliceFrames ? frames : SliceFrames;
    Decode(input, n, SliceIn);
    if (Resampler != nullptr)
      Resample(SliceIn, n, false, sink);
    else
      ToRing(SliceIn, n, sink);
    input += n * frameBytes;
    frames -= n;
  }
}

void DrainConversion(RingSink sink) {
  if (Resampler == nullptr) return;
  Resample(SliceIn, 0, true, sink);
  src_reset(Resampler);
}

}  // namespace orvanta
