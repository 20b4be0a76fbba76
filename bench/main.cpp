// orvanta_bench: every registered benchmark, plus
//   --write-music=PATH   write the ten minutes of music the ADPCM benchmarks
//                        encode, as interleaved s16le stereo, and exit
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music_signal.h"

namespace {

int WriteMusic(const std::string& path) {
  const orvanta::bench::Music& m = orvanta::bench::TenMinutesOfMusic();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> buf;
  buf.reserve(4 * 65536);
  bool ok = true;
  for (size_t i = 0; i < m.Frames() && ok; ++i) {
    for (int16_t v : {m.left[i], m.right[i]}) {
      buf.push_back(static_cast<uint8_t>(v));
      buf.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    if (buf.size() >= 4 * 65536 || i + 1 == m.Frames()) {
      ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
      buf.clear();
    }
  }
  ok = std::fclose(f) == 0 && ok;
  std::printf("%zu frames\n", m.Frames());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-music=", 14) == 0) return WriteMusic(argv[i] + 14);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
