// The send pump: a step that owes nothing, and the CPU time of the encoder
// and the pump per second of streamed stereo audio with a listening client,
// on the fake platform (no sockets, no Win32, no Wine: bench/e2e.sh measures
// the real DLL).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/output.h"
#include "frame/output_ops.h"
#include "audio/pump.h"
#include "fake/fake_platform.h"
#include "proto/host_abi.h"
#include "remote/client.h"
#include "remote/refresh.h"
#include "settings/settings.h"

namespace orvanta {
namespace {

constexpr ClientEndpoint Listener{0x7F000001, 40000};  // 127.0.0.1

void StartStream() {
  fake::ResetFake();
  fake::Fake().tick = 1000;
  DownMono = false;
  StopPumpClock();
  AllocateRings();
  Open(44100, 2, 16, 2000, 500);
  StoreClient(Listener);
  CanWrite();  // starts the clock
}

void EndStream() {
  ForgetClient();
  Close();
  ReleaseRings();
  fake::ResetFake();
}

// A step with the clock running, a known client, no block owed and no
// refresh due: the drain, the refresh test and the tick readings.
void BM_PumpIdleStep(benchmark::State& state) {
  StartStream();
  for (auto _ : state) PumpAudio();
  benchmark::DoNotOptimize(SampleCarry);
  EndStream();
}
BENCHMARK(BM_PumpIdleStep);

// A player with a ten-title playlist, as the status datagram asks for it.
struct Playlist {
  std::vector<std::string> titles;
  Playlist() {
    for (int i = 0; i < 10; ++i) titles.push_back("Artist " + std::to_string(i) + " - Title of track " + std::to_string(i));
  }
};

platform::HostAnswer AnswerHost(const fake::HostCall& call, const Playlist& list) {
  if (call.msg != host::WmUser) return {true, 0};
  switch (call.lParam) {
    case host::QueryPosition: return {true, call.wParam == 0 ? 83000 : 215};
    case host::QueryListLength: return {true, static_cast<intptr_t>(list.titles.size())};
    case host::QueryListIndex: return {true, 3};
    case host::QueryTitle:
      return {true, reinterpret_cast<intptr_t>(list.titles[call.wParam % list.titles.size()].c_str())};
    default: return {true, 0};
  }
}

// One second of music-like stereo, written in a loop: two voices and a
// little noise, so the encoder sees varied steps.
std::vector<char> OneSecond() {
  constexpr int32_t Frames = 576 * 77;  // just over a second, whole Writes
  std::vector<char> out;
  out.reserve(Frames * 4);
  uint32_t noise = 12345;
  for (int32_t i = 0; i < Frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double n = static_cast<int32_t>(noise) / 2147483648.0;
    double l = 9000 * std::sin(i * 2 * M_PI * 220 / 44100) + 4000 * std::sin(i * 2 * M_PI * 1375 / 44100) + 600 * n;
    double r = 7000 * std::sin(i * 2 * M_PI * 330 / 44100) + 5000 * std::sin(i * 2 * M_PI * 2750 / 44100) - 600 * n;
    for (double v : {l, r}) {
      auto s = static_cast<uint16_t>(static_cast<int16_t>(v));
      out.push_back(static_cast<char>(s & 0xFF));
      out.push_back(static_cast<char>(s >> 8));
    }
  }
  return out;
}

// 60 s of audio as a player drives it through Open/CanWrite/Write on the
// fake platform, so what is timed is the encoder and the pump: every 10 ms
// it asks CanWrite and writes 576 frames while there is room. The fake clock
// stands in for time; the fake endpoint records the datagrams (that copy is
// counted too).
void BM_PumpCpuPerSecondOfStereoAudioOnFakePlatform(benchmark::State& state) {
  constexpr uint32_t Seconds = 60;
  constexpr uint32_t StepMs = 10;
  const Playlist list;
  const std::vector<char> music = OneSecond();
  const auto musicFrames = static_cast<uint32_t>(music.size() / 4);
  size_t datagrams = 0;

  for (auto _ : state) {
    state.PauseTiming();
    StartStream();
    fake::Fake().host = [&list](const fake::HostCall& call) { return AnswerHost(call, list); };
    fake::Fake().datagrams.reserve(3000);
    uint32_t at = 0;
    state.ResumeTiming();

    for (uint32_t t = 0; t < Seconds * 1000; t += StepMs) {
      fake::Fake().tick += StepMs;
      while (CanWrite() >= 576 * 4) {
        Write(music.data() + at * 4, 576 * 4);
        at += 576;
        if (at >= musicFrames) at = 0;
      }
    }

    state.PauseTiming();
    datagrams = fake::Fake().datagrams.size();
    EndStream();
    state.ResumeTiming();
  }
  state.counters["datagrams"] = static_cast<double>(datagrams);
  // Seconds of CPU per second of audio (shown with an SI prefix: u = us).
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      static_cast<double>(Seconds) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PumpCpuPerSecondOfStereoAudioOnFakePlatform)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta
