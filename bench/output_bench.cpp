// Write, per frame: the copy into both rings and the counter updates, plus
// the idle pump step every Write runs first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/output.h"
#include "frame/output_ops.h"
#include "audio/pump.h"
#include "fake/fake_platform.h"
#include "remote/client.h"
#include "settings/settings.h"

namespace orvanta {
namespace {

std::vector<char> StereoBuffer(int32_t frames) {
  std::vector<char> out;
  out.reserve(static_cast<size_t>(frames) * 4);
  for (int32_t i = 0; i < frames; ++i) {
    auto l = static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(i * 0.0627)));
    auto r = static_cast<uint16_t>(static_cast<int16_t>(9000 * std::sin(i * 0.0411 + 1)));
    for (uint16_t v : {l, r}) {
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>(v >> 8));
    }
  }
  return out;
}

// Arguments: frames per Write, DownMono.
void BM_WritePerFrame(benchmark::State& state) {
  const auto frames = static_cast<int32_t>(state.range(0));
  fake::ResetFake();
  fake::Fake().tick = 1000;  // stands still: the pump owes nothing
  ForgetClient();
  DownMono = state.range(1) != 0;
  AllocateRings();
  Open(44100, 2, 16, 2000, 500);
  CanWrite();  // starts the clock
  std::vector<char> buf = StereoBuffer(frames);

  for (auto _ : state) {
    int32_t taken = Write(buf.data(), frames * 4);
    benchmark::DoNotOptimize(taken);
    // Give the room back as the pump would, so the ring never fills.
    FreeSamples.store(RingSamples, std::memory_order_relaxed);
  }
  benchmark::DoNotOptimize(LeftRing[WriteIndex]);
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate |
                                                       benchmark::Counter::kInvert);

  Close();
  ReleaseRings();
  DownMono = false;
  StopPumpClock();
  fake::ResetFake();
}
BENCHMARK(BM_WritePerFrame)
    ->ArgNames({"frames", "mono"})
    ->Args({576, 0})
    ->Args({576, 1})
    ->Args({4096, 0})
    ->Args({4096, 1});

}  // namespace
}  // namespace orvanta
