// convert_bench_win32 [ROUNDS]: the i686 build of the converter, as it ships
// in Out_Orvanta.dll (soxr built from source, its engine chosen by the CPU),
// timed under Wine: each round converts 100 s of each source format in
// 576-frame writes and is timed with GetThreadTimes (CPU of this thread).
// Prints soxr's engine, then per format the median ms of CPU per second of
// audio over ROUNDS rounds (5 by default), after one untimed round.
#include <windows.h>

#include <soxr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/convert.h"

namespace {

constexpr int Seconds = 100;  // Wine counts thread time in 10 ms ticks
constexpr int WriteFrames = 576;

struct Format {
  const char* name;
  int32_t rate, channels, bits;
};
const Format Formats[] = {
    {"48 kHz 16-bit stereo", 48000, 2, 16},   {"22.05 kHz 16-bit mono", 22050, 1, 16},
    {"96 kHz 24-bit stereo", 96000, 2, 24},   {"48 kHz 16-bit 5.1", 48000, 6, 16},
    {"44.1 kHz 24-bit stereo", 44100, 2, 24},
};

int64_t Given = 0;
void Count(const int16_t*, int32_t count) { Given += count; }

double ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  auto ms = [](const FILETIME& t) {
    return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e4;
  };
  return ms(kernel) + ms(user);
}

// One second of a format: a few tones, different in every channel.
std::vector<uint8_t> OneSecond(const Format& f) {
  const int bytes = f.bits / 8;
  std::vector<uint8_t> out(size_t(f.rate) * f.channels * bytes);
  uint32_t x = 12345;
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = uint8_t((x = x * 1664525u + 1013904223u) >> 24) & 0x3F;
  return out;
}

double RoundMs(const Format& f, const std::vector<uint8_t>& second) {
  const int32_t frameBytes = f.channels * f.bits / 8;
  if (!orvanta::StartConversion({f.rate, f.channels, f.bits})) return -1;
  double start = ThreadCpuMs();
  for (int s = 0; s < Seconds; ++s)
    for (int32_t at = 0; at < f.rate; at += WriteFrames)
      orvanta::ConvertFrames(second.data() + size_t(at) * frameBytes,
                             std::min(WriteFrames, f.rate - at), Count);
  orvanta::DrainConversion(Count);
  double ms = ThreadCpuMs() - start;
  orvanta::StopConversion();
  return ms / Seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1 || rounds > 100) {
    std::fprintf(stderr, "usage: convert_bench_win32 [ROUNDS 1..100]\n");
    return 2;
  }
  soxr_t probe = soxr_create(48000, 44100, 2, nullptr, nullptr, nullptr, nullptr);
  std::printf("soxr engine: %s\n", probe ? soxr_engine(probe) : "none");
  soxr_delete(probe);
  for (const Format& f : Formats) {
    std::vector<uint8_t> second = OneSecond(f);
    RoundMs(f, second);
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) ms.push_back(RoundMs(f, second));
    std::sort(ms.begin(), ms.end());
    std::printf("%-24s %6.2f ms of CPU per second of audio (median of %d, %.2f-%.2f)\n", f.name,
                ms[ms.size() / 2], rounds, ms.front(), ms.back());
  }
  return Given > 0 ? 0 : 1;
}
