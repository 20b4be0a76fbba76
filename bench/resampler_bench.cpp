// The resampler alone, on the same second of 48 kHz stereo (float, two
// tones a channel) to 44.1 kHz in 576-frame calls as Write makes them: soxr
// at the quality audio/convert.cpp uses (high, 20 bits) and at the others it
// offers, beside libsamplerate's fastest sinc and speexdsp, where their -dev
// packages are installed (bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#include <soxr.h>
#ifdef ORV_BENCH_SAMPLERATE
#include <samplerate.h>
#endif
#ifdef ORV_BENCH_SPEEXDSP
#include <speex/speex_resampler.h>
#endif

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr int Rate = 48000, Chunk = 576;

const std::vector<float>& OneSecond() {
  static const std::vector<float> in = [] {
    std::vector<float> v(Rate * 2);
    for (int i = 0; i < Rate; ++i) {
      v[2 * i] = float(0.4 * std::sin(i * 2 * M_PI * 220 / Rate) +
                       0.2 * std::sin(i * 2 * M_PI * 1375 / Rate));
      v[2 * i + 1] = float(0.4 * std::sin(i * 2 * M_PI * 330 / Rate) +
                           0.2 * std::sin(i * 2 * M_PI * 2750 / Rate));
    }
    return v;
  }();
  return in;
}

// Seconds of CPU per second of audio (shown with an SI prefix: u = us).
void CountSeconds(benchmark::State& state) {
  state.counters["cpu_per_audio_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate |
                                                             benchmark::Counter::kInvert);
}

void BM_ConvertResamplerAlone48kStereoSoxr(benchmark::State& state, unsigned long quality) {
  const std::vector<float>& in = OneSecond();
  std::vector<float> out(4096 * 2);
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(quality, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t r = soxr_create(Rate, 44100, 2, &error, &io, &q, &runtime);
  if (error != nullptr) {
    state.SkipWithError(error);
    return;
  }
  for (auto _ : state) {
    for (int at = 0; at + Chunk <= Rate; at += Chunk) {
      const float* p = in.data() + 2 * at;
      size_t left = Chunk;
      for (;;) {
        size_t used = 0, made = 0;
        soxr_process(r, p, left, &used, out.data(), 4096, &made);
        p += 2 * used;
        left -= used;
        if (made < 4096 && (left == 0 || used == 0)) break;
      }
      benchmark::DoNotOptimize(out[0]);
    }
  }
  state.SetLabel(soxr_engine(r));
  soxr_delete(r);
  CountSeconds(state);
}
BENCHMARK_CAPTURE(BM_ConvertResamplerAlone48kStereoSoxr, high_20bit, SOXR_HQ)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertResamplerAlone48kStereoSoxr, very_high_28bit, SOXR_VHQ)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertResamplerAlone48kStereoSoxr, medium_16bit, SOXR_MQ)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertResamplerAlone48kStereoSoxr, low_16bit, SOXR_LQ)
    ->Unit(benchmark::kMicrosecond);

#ifdef ORV_BENCH_SAMPLERATE
void BM_ConvertResamplerAlone48kStereoLibsamplerate(benchmark::State& state, int converter) {
  const std::vector<float>& in = OneSecond();
  std::vector<float> out(Chunk * 2 + 64);
  int error = 0;
  SRC_STATE* src = src_new(converter, 2, &error);
  if (src == nullptr) {
    state.SkipWithError(src_strerror(error));
    return;
  }
  for (auto _ : state) {
    for (int at = 0; at + Chunk <= Rate; at += Chunk) {
      SRC_DATA d{};
      d.data_in = in.data() + 2 * at;
      d.input_frames = Chunk;
      d.data_out = out.data();
      d.output_frames = static_cast<long>(out.size() / 2);
      d.src_ratio = 44100.0 / Rate;
      src_process(src, &d);
      benchmark::DoNotOptimize(out[0]);
    }
  }
  src_delete(src);
  state.SetLabel(src_get_name(converter));
  CountSeconds(state);
}
BENCHMARK_CAPTURE(BM_ConvertResamplerAlone48kStereoLibsamplerate, fastest_sinc, SRC_SINC_FASTEST)
    ->Unit(benchmark::kMicrosecond);
#endif

#ifdef ORV_BENCH_SPEEXDSP
void BM_ConvertResamplerAlone48kStereoSpeexdsp(benchmark::State& state, int quality) {
  const std::vector<float>& in = OneSecond();
  std::vector<float> out(Chunk * 2 + 64);
  int error = 0;
  SpeexResamplerState* s = speex_resampler_init(2, Rate, 44100, quality, &error);
  if (s == nullptr) {
    state.SkipWithError(speex_resampler_strerror(error));
    return;
  }
  speex_resampler_skip_zeros(s);
  for (auto _ : state) {
    for (int at = 0; at + Chunk <= Rate; at += Chunk) {
      spx_uint32_t inLen = Chunk, outLen = static_cast<spx_uint32_t>(out.size() / 2);
      speex_resampler_process_interleaved_float(s, in.data() + 2 * at, &inLen, out.data(), &outLen);
      benchmark::DoNotOptimize(out[0]);
    }
  }
  speex_resampler_destroy(s);
  CountSeconds(state);
}
BENCHMARK_CAPTURE(BM_ConvertResamplerAlone48kStereoSpeexdsp, quality_0, 0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertResamplerAlone48kStereoSpeexdsp, quality_3, 3)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
