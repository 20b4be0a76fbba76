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

struct Format {
  int32_t rate = 44100, channels = 2, bits = 16;
  int32_t frameBytes() const { return channels * bits / 8; }
};

void StartStream(const Format& format = {}) {
  fake::ResetFake();
  fake::Fake().tick = 1000;
  DownMono = false;
  StopPumpClock();
  AllocateRings();
  Open(format.rate, format.channels, format.bits, 2000, 500);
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
    for (int i = 0; i < 10; ++i)
      titles.push_back("Artist " + std::to_string(i) + " - Title of track " + std::to_string(i));
  }
};

platform::HostAnswer AnswerHost(const fake::HostCall& call, const Playlist& list) {
  if (call.msg != host::WmUser) return {true, 0};
  switch (call.lParam) {
    case host::QueryPosition: return {true, call.wParam == 0 ? 83000 : 215};
    case host::QueryListLength: return {true, static_cast<intptr_t>(list.titles.size())};
    case host::QueryListIndex: return {true, 3};
    case host::QueryTitle:
      return {true,
              reinterpret_cast<intptr_t>(list.titles[call.wParam % list.titles.size()].c_str())};
    default: return {true, 0};
  }
}

// One second of music-like audio in the given format, written in a loop:
// two voices and a little noise, so the encoder sees varied steps (the
// first two channels carry them, the others a share of each).
std::vector<char> OneSecond(const Format& f = {}) {
  const int32_t frames = (f.rate + 575) / 576 * 576;  // just over a second, whole Writes
  std::vector<char> out;
  out.reserve(static_cast<size_t>(frames) * f.frameBytes());
  uint32_t noise = 12345;
  const double scale = std::ldexp(1.0, f.bits - 16);  // from 16-bit units
  for (int32_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double n = static_cast<int32_t>(noise) / 2147483648.0;
    double l = 9000 * std::sin(i * 2 * M_PI * 220 / f.rate) +
               4000 * std::sin(i * 2 * M_PI * 1375 / f.rate) + 600 * n;
    double r = 7000 * std::sin(i * 2 * M_PI * 330 / f.rate) +
               5000 * std::sin(i * 2 * M_PI * 2750 / f.rate) - 600 * n;
    for (int32_t c = 0; c < f.channels; ++c) {
      double v = c == 0 ? l : c == 1 ? r : (c % 2 ? 0.5 * r : 0.5 * l);
      auto s = static_cast<int64_t>(v * scale);
      if (f.bits == 8) s += 128;
      for (int32_t b = 0; b < f.bits / 8; ++b) out.push_back(static_cast<char>(s >> (8 * b)));
    }
  }
  return out;
}

// 60 s of audio as a player drives it through Open/CanWrite/Write on the
// fake platform, so what is timed is the encoder and the pump: every 10 ms
// it asks CanWrite and writes 576 frames while there is room. The fake clock
// stands in for time; the fake endpoint records the datagrams (that copy is
// counted too).
void PlaySeconds(benchmark::State& state, const Format& format) {
  constexpr uint32_t Seconds = 60;
  constexpr uint32_t StepMs = 10;
  const Playlist list;
  const std::vector<char> music = OneSecond(format);
  const int32_t frameBytes = format.frameBytes();
  const int32_t writeBytes = 576 * frameBytes;
  const auto musicFrames = static_cast<uint32_t>(music.size() / frameBytes);
  size_t datagrams = 0;

  for (auto _ : state) {
    state.PauseTiming();
    StartStream(format);
    fake::Fake().host = [&list](const fake::HostCall& call) { return AnswerHost(call, list); };
    fake::Fake().datagrams.reserve(3000);
    uint32_t at = 0;
    state.ResumeTiming();

    for (uint32_t t = 0; t < Seconds * 1000; t += StepMs) {
      fake::Fake().tick += StepMs;
      while (CanWrite() >= writeBytes) {
        Write(music.data() + static_cast<size_t>(at) * frameBytes, writeBytes);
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
  state.counters["cpu_per_audio_s"] =
      benchmark::Counter(static_cast<double>(Seconds) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PumpCpuPerSecondOfStereoAudioOnFakePlatform(benchmark::State& state) {
  PlaySeconds(state, Format{});
}
BENCHMARK(BM_PumpCpuPerSecondOfStereoAudioOnFakePlatform)->Unit(benchmark::kMillisecond);

// The same for streams the rings cannot take as they come: conversion
// (resampling, widths, channels) plus encoding and the pump, per second of
// audio. 44100/2/16 is the path without conversion, for comparison.
void BM_ConvertCpuPerSecondOfAudioByFormat(benchmark::State& state) {
  PlaySeconds(state,
              Format{static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                     static_cast<int32_t>(state.range(2))});
}
BENCHMARK(BM_ConvertCpuPerSecondOfAudioByFormat)
    ->ArgNames({"rate", "channels", "bits"})
    ->Args({44100, 2, 16})
    ->Args({48000, 2, 16})
    ->Args({44100, 2, 24})
    ->Args({22050, 1, 16})
    ->Args({44100, 1, 8})
    ->Args({96000, 2, 24})
    ->Args({48000, 6, 16})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta
