// adpcm_bench_win32 [ROUNDS]: the i686 build of the encoder, as it ships in
// Out_Orvanta.dll, on the ten minutes of stereo music of bench/music_signal.h.
// Each round encodes every 2048-sample block with EncodeAdpcmBlockPair into
// two datagram-sized buffers, as BM_AdpcmPairMusic does natively, and is
// timed with QueryPerformanceCounter (wall clock). One untimed round first.
// Prints one line per round, then
//   median: N samples/s (ROUNDS rounds, F frames x 2 channels a round)
// ROUNDS defaults to 5.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "music_signal.h"
#include "proto/adpcm.h"

namespace {

using orvanta::AdpcmHeader;
using orvanta::bench::Music;

using orvanta::BlockSamples;

// One pass over the music; answers a checksum of what was written, so the
// work has a visible result.
uint32_t EncodeAll(const Music& m) {
  alignas(8) static uint8_t left[orvanta::DatagramBytes], right[orvanta::DatagramBytes];
  const size_t blocks = m.Frames() / BlockSamples;
  uint32_t sum = 0;
  for (size_t b = 0; b < blocks; ++b) {
    AdpcmHeader lh, rh;
    orvanta::bench::EncodeBlockPair(m, b, left, right, lh, rh);
    uint32_t tail;
    std::memcpy(&tail, left + orvanta::DatagramBytes - 4, 4);
    sum = (sum * 31u) ^ lh ^ (rh << 1) ^ tail;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1 || rounds > 1000) {
    std::fprintf(stderr, "usage: adpcm_bench_win32 [ROUNDS 1..1000]\n");
    return 2;
  }
  const Music& m = orvanta::bench::TenMinutesOfMusic();
  const double samples = static_cast<double>(m.Frames()) * 2;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);

  uint32_t check = EncodeAll(m);  // warm-up
  std::vector<double> rates;
  for (int r = 0; r < rounds; ++r) {
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    const uint32_t sum = EncodeAll(m);
    QueryPerformanceCounter(&t1);
    if (sum != check) {
      std::fprintf(stderr, "round %d: output differs from the first pass\n", r + 1);
      return 1;
    }
    const double seconds = static_cast<double>(t1.QuadPart - t0.QuadPart) / freq.QuadPart;
    rates.push_back(samples / seconds);
    std::printf("round %d: %.3f s, %.1f Msamples/s\n", r + 1, seconds, rates.back() / 1e6);
  }
  std::sort(rates.begin(), rates.end());
  const double median = rounds % 2 ? rates[rounds / 2]
                                   : (rates[rounds / 2 - 1] + rates[rounds / 2]) / 2;
  std::printf(
      "median: %.0f samples/s (%d rounds, %lu frames x 2 channels a round, checksum %08lx)\n",
      median, rounds, static_cast<unsigned long>(m.Frames()), static_cast<unsigned long>(check));
  return 0;
}
