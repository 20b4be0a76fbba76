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

using orvanta::BlockSamples;
using orvanta::DatagramBytes;
using orvanta::AudioCodesOffset;

// Both channels of every block with the pair encoder, codes written into two
// datagram-sized buffers at offset 8 as the pump does.
void BM_AdpcmPairMusic(benchmark::State& state) {
  const Music& m = TenMinutesOfMusic();
  const size_t blocks = m.Frames() / BlockSamples;
  alignas(8) uint8_t left[DatagramBytes], right[DatagramBytes];
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) {
      AdpcmHeader lh, rh;
      orvanta::bench::EncodeBlockPair(m, b, left, right, lh, rh);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * BlockSamples * 2);
}
BENCHMARK(BM_AdpcmPairMusic)->Unit(benchmark::kMillisecond);

// The same samples, one plain block call per channel.
void BM_AdpcmPlainMusic(benchmark::State& state) {
  const Music& m = TenMinutesOfMusic();
  const size_t blocks = m.Frames() / BlockSamples;
  alignas(8) uint8_t left[DatagramBytes], right[DatagramBytes];
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) {
      AdpcmHeader lh = orvanta::EncodeAdpcmBlock(&m.left[b * BlockSamples], BlockSamples,
                                                 left + AudioCodesOffset);
      AdpcmHeader rh = orvanta::EncodeAdpcmBlock(&m.right[b * BlockSamples], BlockSamples,
                                                 right + AudioCodesOffset);
      orvanta::PutU32(left + orvanta::AudioHeaderOffset, lh);
      orvanta::PutU32(right + orvanta::AudioHeaderOffset, rh);
      benchmark::DoNotOptimize(left);
      benchmark::DoNotOptimize(right);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * BlockSamples * 2);
}
BENCHMARK(BM_AdpcmPlainMusic)->Unit(benchmark::kMillisecond);

// The standard decoder, as the desktop remote runs it per received block.
void BM_AdpcmDecodeMusic(benchmark::State& state) {
  const Music& m = TenMinutesOfMusic();
  const size_t blocks = 1024;  // a representative stretch, encoded once
  static uint8_t codes[blocks][1024];
  static AdpcmHeader headers[blocks];
  for (size_t b = 0; b < blocks; ++b)
    headers[b] = orvanta::EncodeAdpcmBlock(&m.left[b * BlockSamples], BlockSamples, codes[b]);
  int16_t out[BlockSamples];
  for (auto _ : state) {
    for (size_t b = 0; b < blocks; ++b) {
      orvanta::DecodeAdpcmBlock(headers[b], codes[b], BlockSamples, out);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blocks * BlockSamples);
}
BENCHMARK(BM_AdpcmDecodeMusic)->Unit(benchmark::kMillisecond);

}  // namespace
