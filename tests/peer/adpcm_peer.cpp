// Peer check for the ADPCM encoder.
//
//   adpcm_peer write DIR     varied test signal -> DIR/source.raw (s16le),
//                            DIR/ours.raw (the encoder's running predictor,
//                            one per sample) and DIR/test.wav (IMA ADPCM WAV)
//   adpcm_peer compare DIR   checks DIR/sox.raw and DIR/ffmpeg.raw (s16le
//                            decodes of test.wav) and prints PASS/FAIL lines
//
// Exit status of compare: 0 when every check passed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "proto/adpcm.h"
#include "proto/wav.h"
#include "proto/wire.h"

using orvanta::AdpcmHeader;
using orvanta::AdpcmState;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = orvanta::BlockSamples;
constexpr int kCodeBytes = orvanta::DatagramBytes - orvanta::AudioCodesOffset;
constexpr int kBlockAlign = 4 + kCodeBytes;
constexpr int kSamplesPerBlock = kBlock + 1;  // the decoder also expands the pad nibble
constexpr double kPi = 3.14159265358979323846;

int16_t Sat(double v) {
  long r = std::lround(v);
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return static_cast<int16_t>(r);
}

struct Lcg {
  uint32_t s = 12345;
  // Uniform in [-1, 1).
  double Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<int32_t>(s) / 2147483648.0;
  }
};

struct Segment {
  const char* name;
  size_t begin, end;
};

std::vector<int16_t> MakeSignal(std::vector<Segment>* segments = nullptr) {
  std::vector<int16_t> s;
  size_t mark = 0;
  auto segment = [&](const char* name) {
    if (segments) segments->push_back({name, mark, s.size()});
    mark = s.size();
  };
  Lcg rng;
  auto seconds = [](double t) { return static_cast<int>(t * kRate); };
  // Two tones.
  for (int i = 0; i < seconds(1.0); ++i)
    s.push_back(Sat(12000 * std::sin(2 * kPi * 440 * i / kRate) +
                    6000 * std::sin(2 * kPi * 3520 * i / kRate)));
  segment("two tones");
  // Logarithmic sweep 20 Hz to 20 kHz.
  {
    const int n = seconds(1.5);
    const double f0 = 20, f1 = 20000, k = std::log(f1 / f0);
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate, T = static_cast<double>(n) / kRate;
      const double phase = 2 * kPi * f0 * T / k * (std::exp(t / T * k) - 1);
      s.push_back(Sat(24000 * std::sin(phase)));
    }
  }
  segment("sweep");
  // White noise, moderate then full scale.
  for (int i = 0; i < seconds(1.0); ++i) s.push_back(Sat(16000 * rng.Next()));
  for (int i = 0; i < seconds(0.5); ++i) s.push_back(Sat(32768 * rng.Next()));
  segment("noise");
  // Full-scale square at 220 Hz.
  for (int i = 0; i < seconds(0.5); ++i) s.push_back((i * 440 / kRate) % 2 ? -32768 : 32767);
  segment("square");
  // Silence.
  for (int i = 0; i < seconds(0.5); ++i) s.push_back(0);
  segment("silence");
  // Extremes: alternating every sample, then held runs of each.
  for (int i = 0; i < seconds(0.25); ++i) s.push_back(i % 2 ? -32768 : 32767);
  for (int i = 0; i < seconds(0.25); ++i) s.push_back((i / 1000) % 2 ? -32768 : 32767);
  segment("extremes");
  // A quiet tone with a little noise, ending in silence to fill the last block.
  for (int i = 0; i < seconds(0.5); ++i)
    s.push_back(Sat(300 * std::sin(2 * kPi * 1000 * i / kRate) + 20 * rng.Next()));
  while (s.size() % kBlock) s.push_back(0);
  segment("quiet tone");
  return s;
}

// Appends little-endian, through proto/wire's helpers.
void Append16(std::vector<uint8_t>& b, uint16_t v) {
  b.resize(b.size() + 2);
  orvanta::PutU16(&b[b.size() - 2], v);
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  orvanta::PutU32(&b[b.size() - 4], v);
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

bool WriteFile(const std::string& path, const void* data, size_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && ok;
}

bool ReadS16(const std::string& path, std::vector<int16_t>& out) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!orvanta::LoadFile(path, bytes, error)) return false;
  out.resize(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(orvanta::GetU16(&bytes[2 * i]));
  return true;
}

std::vector<uint8_t> S16Bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b;
  b.reserve(2 * s.size());
  for (int16_t v : s) Append16(b, static_cast<uint16_t>(v));
  return b;
}

int Write(const std::string& dir) {
  const std::vector<int16_t> src = MakeSignal();
  const int blocks = static_cast<int>(src.size() / kBlock);

  std::vector<uint8_t> data;
  std::vector<int16_t> predictor;
  for (int b = 0; b < blocks; ++b) {
    const int16_t* in = &src[static_cast<size_t>(b) * kBlock];
    uint8_t codes[kCodeBytes];
    const AdpcmHeader h = orvanta::EncodeAdpcmBlock(in, kBlock, codes);
    Append32(data, h);
    data.insert(data.end(), codes, codes + kCodeBytes);
    // The encoder's own running predictor, sample by sample.
    AdpcmState st = orvanta::StateFromHeader(h);
    predictor.push_back(st.predictor);
    for (int j = 1; j < kBlock; ++j) {
      orvanta::EncodeAdpcmSample(in[j], st);
      predictor.push_back(st.predictor);
    }
  }

  std::vector<uint8_t> wav;
  const uint32_t fmtBytes = 20, factBytes = 4;
  const uint32_t dataBytes = static_cast<uint32_t>(data.size());
  PutTag(wav, "RIFF");
  Append32(wav, 4 + (8 + fmtBytes) + (8 + factBytes) + (8 + dataBytes));
  PutTag(wav, "WAVE");
  PutTag(wav, "fmt ");
  Append32(wav, fmtBytes);
  Append16(wav, 0x11);   // IMA ADPCM
  Append16(wav, 1);      // channels
  Append32(wav, kRate);  // sample rate
  Append32(wav, static_cast<uint32_t>(1.0 * kRate * kBlockAlign / kSamplesPerBlock));
  Append16(wav, kBlockAlign);
  Append16(wav, 4);  // bits per sample
  Append16(wav, 2);  // extra size
  Append16(wav, kSamplesPerBlock);
  PutTag(wav, "fact");
  Append32(wav, factBytes);
  Append32(wav, static_cast<uint32_t>(blocks) * kSamplesPerBlock);
  PutTag(wav, "data");
  Append32(wav, dataBytes);
  wav.insert(wav.end(), data.begin(), data.end());

  const std::vector<uint8_t> srcBytes = S16Bytes(src), predBytes = S16Bytes(predictor);
  if (!WriteFile(dir + "/test.wav", wav.data(), wav.size()) ||
      !WriteFile(dir + "/source.raw", srcBytes.data(), srcBytes.size()) ||
      !WriteFile(dir + "/ours.raw", predBytes.data(), predBytes.size())) {
    std::printf("FAIL: cannot write into %s\n", dir.c_str());
    return 1;
  }
  std::printf("wrote %d blocks (%.2f s) of 1028 bytes\n", blocks,
              static_cast<double>(src.size()) / kRate);
  return 0;
}

int passed = 0, failed = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  (ok ? passed : failed)++;
}

// Sample j of block b from a decode that yields kSamplesPerBlock per block.
int16_t At(const std::vector<int16_t>& d, int b, int j) {
  return d[static_cast<size_t>(b) * kSamplesPerBlock + j];
}

// Over source samples [begin, end); the decode's pad samples are skipped.
double Snr(const std::vector<int16_t>& src, const std::vector<int16_t>& dec, size_t begin,
           size_t end) {
  double sig = 0, noise = 0;
  for (size_t i = begin; i < end; ++i) {
    const double s = src[i];
    const double e = s - At(dec, static_cast<int>(i / kBlock), static_cast<int>(i % kBlock));
    sig += s * s;
    noise += e * e;
  }
  if (sig == 0) return noise == 0 ? INFINITY : -INFINITY;
  return 10 * std::log10(sig / (noise > 0 ? noise : 1e-9));
}

// sox's decode against the encoder's own predictor, block by block.
void CompareSoxWithOurs(const std::vector<int16_t>& sox, const std::vector<int16_t>& ours,
                        int blocks) {
  char line[256];
  int badBlocks = 0;
  std::string first;
  for (int b = 0; b < blocks; ++b) {
    for (int j = 0; j < kBlock; ++j) {
      const int16_t want = ours[static_cast<size_t>(b) * kBlock + j];
      if (At(sox, b, j) != want) {
        if (first.empty()) {
          std::snprintf(line, sizeof line, "; first at block %d sample %d: sox %d, ours %d", b, j,
                        At(sox, b, j), want);
          first = line;
        }
        ++badBlocks;
        break;
      }
    }
  }
  std::snprintf(line, sizeof line,
                "sox equals the encoder's predictor at samples 0..2047 of every block "
                "(%d of %d blocks differ)",
                badBlocks, blocks);
  Check(badBlocks == 0, line + first);
}

// Our own decoder, as the desktop remote uses it, against sox.
void CompareOurDecoderWithSox(const std::string& dir, const std::vector<int16_t>& sox, int blocks) {
  std::vector<uint8_t> wav;
  std::string error;
  orvanta::LoadFile(dir + "/test.wav", wav, error);  // empty on failure: checked below
  const size_t dataAt = wav.size() - static_cast<size_t>(blocks) * kBlockAlign;
  int mismatches = 0;
  for (int b = 0; b < blocks && wav.size() >= static_cast<size_t>(blocks) * kBlockAlign; ++b) {
    const uint8_t* p = &wav[dataAt + static_cast<size_t>(b) * kBlockAlign];
    const AdpcmHeader h = orvanta::GetU32(p);
    int16_t out[kBlock];
    orvanta::DecodeAdpcmBlock(h, p + 4, kBlock, out);
    for (int j = 0; j < kBlock; ++j) mismatches += out[j] != At(sox, b, j);
  }
  char line[256];
  std::snprintf(line, sizeof line, "our block decoder equals sox (%d samples differ)", mismatches);
  Check(!wav.empty() && mismatches == 0, line);
}

// The two decoders' SNR, segment by segment and over all, against each other
// and against a floor on the tones.
void CompareSnr(const std::vector<int16_t>& src, const std::vector<int16_t>& sox,
                const std::vector<int16_t>& ff) {
  std::vector<Segment> segments;
  MakeSignal(&segments);
  for (const Segment& g : segments) {
    if (std::isinf(Snr(src, sox, g.begin, g.end))) {
      std::printf("  %-10s silent source\n", g.name);
      continue;
    }
    std::printf("  %-10s SNR sox %8.3f dB, ffmpeg %8.3f dB\n", g.name,
                Snr(src, sox, g.begin, g.end), Snr(src, ff, g.begin, g.end));
  }
  char line[256];
  const double soxSnr = Snr(src, sox, 0, src.size()), ffSnr = Snr(src, ff, 0, src.size());
  std::snprintf(line, sizeof line, "ffmpeg SNR %.3f dB within 0.1 dB of sox's %.3f dB", ffSnr,
                soxSnr);
  Check(std::fabs(ffSnr - soxSnr) <= 0.1, line);
  // The encoder must actually track the signal, not merely agree with itself.
  const double toneSnr = Snr(src, sox, segments[0].begin, segments[0].end);
  std::snprintf(line, sizeof line, "sox SNR on the two tones %.3f dB is at least 30 dB", toneSnr);
  Check(toneSnr >= 30, line);
}

int Compare(const std::string& dir) {
  std::vector<int16_t> src, ours, sox, ff;
  if (!ReadS16(dir + "/source.raw", src) || !ReadS16(dir + "/ours.raw", ours)) {
    Check(false, "source and predictor files readable");
    return 1;
  }
  const int blocks = static_cast<int>(src.size() / kBlock);
  const size_t expected = static_cast<size_t>(blocks) * kSamplesPerBlock;
  char line[256];

  const bool soxRead = ReadS16(dir + "/sox.raw", sox);
  std::snprintf(line, sizeof line, "sox decode holds %d blocks of %d samples (%zu of %zu)", blocks,
                kSamplesPerBlock, sox.size(), expected);
  Check(soxRead && sox.size() == expected, line);
  if (soxRead && sox.size() == expected) {
    CompareSoxWithOurs(sox, ours, blocks);
    CompareOurDecoderWithSox(dir, sox, blocks);
  }

  const bool ffRead = ReadS16(dir + "/ffmpeg.raw", ff);
  std::snprintf(line, sizeof line, "ffmpeg decode holds %d blocks of %d samples (%zu of %zu)",
                blocks, kSamplesPerBlock, ff.size(), expected);
  Check(ffRead && ff.size() == expected, line);
  if (soxRead && sox.size() == expected && ffRead && ff.size() == expected)
    CompareSnr(src, sox, ff);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "write") == 0) return Write(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2]);
  std::fprintf(stderr, "usage: adpcm_peer write|compare DIR\n");
  return 2;
}
