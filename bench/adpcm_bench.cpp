// ADPCM encoder and decoder throughput; items are samples (frames x channels).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "proto/adpcm.h"
#include "music_signal.h"

namespace {

using orvanta::AdpcmHeader;
using orvanta::bench::Music;
using orvanta::bench::TenMinutesOfMusic;

constexpr int kBlock = 2048;

// Both channels of every block with the pair encoder, codes written into two
// datagram-sized buffers at offset 8 as the pump does.
void BM_AdpcmPairMusic(benchmark::State& state) {
  const Music& m = TenMinutesOfMusic();
  const size_t blocks = m.Frames() / kBlock;
  alignas(8) uint8_t left[1032], right[1032];
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) {
      AdpcmHeader lh, rh;
      orvanta::EncodeAdpcmBlockPair(&m.left[b * kBlock], &m.right[b * kBlock], kBlock, left + 8,
                                    right + 8, lh, rh);
      std::memcpy(left + 4, &lh, 4);
      std::memcpy(right + 4, &rh, 4);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * kBlock * 2);
}
BENCHMARK(BM_AdpcmPairMusic)->Unit(benchmark::kMillisecond);

// The same samples, one plain block call per channel.
void BM_AdpcmPlainMusic(benchmark::State& state) {
  const Music& m = TenMinutesOfMusic();
  const size_t blocks = m.Frames() / kBlock;
  alignas(8) uint8_t left[1032], right[1032];
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) {
      AdpcmHeader lh = orvanta::EncodeAdpcmBlock(&m.left[b * kBlock], kBlock, left + 8);
      AdpcmHeader rh = orvanta::EncodeAdpcmBlock(&m.right[b * kBlock], kBlock, right + 8);
      std::memcpy(left + 4, &lh, 4);
      std::memcpy(right + 4, &rh, 4);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * kBlock * 2);
}
BENCHMARK(BM_AdpcmPlainMusic)->Unit(benchmark::kMillisecond);

// The standard decoder, as the desktop remote runs it per received block.
void BM_AdpcmDecodeMusic(benchmark::State& state) {
  const Music& m = TenMinutesOfMusic();
  const size_t blocks = 1024;  // a representative stretch, encoded once
  static uint8_t codes[blocks][1024];
  static AdpcmHeader headers[blocks];
  for (size_t b = 0; b < blocks; ++b)
    headers[b] = orvanta::EncodeAdpcmBlock(&m.left[b * kBlock], kBlock, codes[b]);
  int16_t out[kBlock];
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) {
      orvanta::DecodeAdpcmBlock(headers[b], codes[b], kBlock, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * kBlock);
}
BENCHMARK(BM_AdpcmDecodeMusic)->Unit(benchmark::kMillisecond);

}  // namespace
