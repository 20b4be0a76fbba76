// libsamplerate's converters on their own, on one second of 48 kHz stereo
// to 44.1 kHz in 576-frame calls as Write makes them: what each quality
// costs beside the conversion the plugin uses (SRC_SINC_FASTEST,
// audio/convert.cpp).
#include <benchmark/benchmark.h>

#include <samplerate.h>

#include <cmath>
#include <vector>

namespace {

void BM_ConvertResamplerAlonePerSecondOf48kStereo(benchmark::State& state) {
  constexpr int Rate = 48000, Chunk = 576;
  std::vector<float> in(Rate * 2), out(Chunk * 2 + 64);
  for (int i = 0; i < Rate; ++i) {
    in[2 * i] = 0.4f * std::sin(i * 2 * M_PI * 220 / Rate) + 0.2f * std::sin(i * 2 * M_PI * 1375 / Rate);
    in[2 * i + 1] = 0.4f * std::sin(i * 2 * M_PI * 330 / Rate) + 0.2f * std::sin(i * 2 * M_PI * 2750 / Rate);
  }
  int error = 0;
  SRC_STATE* src = src_new(static_cast<int>(state.range(0)), 2, &error);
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
  state.SetLabel(src_get_name(static_cast<int>(state.range(0))));
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConvertResamplerAlonePerSecondOf48kStereo)
    ->ArgName("converter")
    ->Arg(SRC_SINC_FASTEST)
    ->Arg(SRC_SINC_MEDIUM_QUALITY)
    ->Arg(SRC_SINC_BEST_QUALITY)
    ->Arg(SRC_LINEAR)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
