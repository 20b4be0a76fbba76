#include "proto/adpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace orvanta;

namespace {

// Splits the header low byte first, so a first sample of 1000 (0x03E8) reads as E8 03 in the
// expected lists.
std::vector<uint8_t> HeaderBytes(AdpcmHeader h) {
  return {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16),
          static_cast<uint8_t>(h >> 24)};
}

// Sample 0 travels in the header, so count samples need count - 1 codes, packed eight to a 4-byte
// word and rounded up. Nine samples fill one word exactly; ten give 17 - 1 = 16, 16 / 8 = 2 words;
// 2048 give 256 words, or 1024 bytes.
int WordsFor(int count) { return (count - 1 + 7) / 8; }

// Encodes into a buffer with guard bytes on both sides; every byte the
// encoder must write starts as 0xA5 so a skipped write shows.
struct Encoded {
  AdpcmHeader header;
  std::vector<uint8_t> bytes;
  // False if a byte on either side of the output no longer holds kFill.
  bool guardsIntact;
};

constexpr int kGuard = 16;
constexpr uint8_t kFill = 0xA5;

// The signal needs at least two samples, because the header's step index comes from the difference
// between the first two.
Encoded Encode(const std::vector<int16_t>& s) {
  const int n = static_cast<int>(s.size());
  std::vector<uint8_t> buf(kGuard + 4 * WordsFor(n) + kGuard, kFill);
  const AdpcmHeader h = EncodeAdpcmBlock(s.data(), n, buf.data() + kGuard);
  bool guards = true;
  // One index walks both guards: i counts up from the front of the buffer and down from its back.
  for (int i = 0; i < kGuard; ++i)
    guards = guards && buf[i] == kFill && buf[buf.size() - 1 - i] == kFill;
  return {h, std::vector<uint8_t>(buf.begin() + kGuard, buf.end() - kGuard), guards};
}

// Even codes sit in the low nibble and odd ones in the high nibble, so byte 0x43 holds code 0 = 3
// and code 1 = 4.
int CodeAt(const std::vector<uint8_t>& bytes, int k) {
  return (k & 1) ? bytes[k / 2] >> 4 : bytes[k / 2] & 15;
}

// The encoder's running predictor after each sample, sample 0 the header's.
std::vector<int16_t> RunningPredictor(const std::vector<int16_t>& s, AdpcmHeader h,
                                      std::vector<int>* codes = nullptr) {
  AdpcmState st = StateFromHeader(h);
  std::vector<int16_t> p{st.predictor};
  for (size_t i = 1; i < s.size(); ++i) {
    // The call updates st, so the predictor is read after it. Each step depends on the one before,
    // and samples must be fed in order.
    const int c = EncodeAdpcmSample(s[i], st);
    if (codes) codes->push_back(c);
    p.push_back(st.predictor);
  }
  return p;
}

// ---------------------------------------------------------------------------
// Known vectors: header bytes, codes, output bytes and the predictor run.
// Empty expectations are not checked for that case.

struct Vector {
  std::string name;
  std::vector<int16_t> samples;
  std::vector<uint8_t> header;
  std::vector<int> codes;
  std::vector<uint8_t> output;  // the whole output when given
  std::vector<int> predictors;  // after samples 1..n-1
  std::vector<int> indexes;     // step index after samples 1..n-1
};

std::vector<Vector> KnownVectors() {
  std::vector<Vector> v;
  v.push_back({"silence block",
               std::vector<int16_t>(2048, 0),
               {0, 0, 0, 0},
               {},
               std::vector<uint8_t>(1024, 0),
               std::vector<int>(2047, 0),
               std::vector<int>(2047, 0)});
  v.push_back({"extremes cap d", {32767, -32768}, {0xFF, 0x7F, 0x58, 0x00}, {15}, {}, {}, {}});
  v.push_back({"d=7 index 0", {0, 7}, {0, 0, 0, 0}, {}, {}, {}, {}});
  v.push_back({"d=8 index 1", {0, 8}, {0, 0, 1, 0}, {}, {}, {}, {}});
  v.push_back({"d=100 index 28", {0, 100}, {0, 0, 28, 0}, {}, {}, {}, {}});
  v.push_back({"d=-100 index 28", {100, 0}, {100, 0, 28, 0}, {}, {}, {}, {}});
  v.push_back({"d=29794 index 87", {0, 29794}, {0, 0, 87, 0}, {}, {}, {}, {}});
  v.push_back({"d=29795 index 88", {0, 29795}, {0, 0, 88, 0}, {}, {}, {}, {}});
  v.push_back({"d=32768 index 88", {0, -32768}, {0, 0, 88, 0}, {}, {}, {}, {}});
  v.push_back({"ramp of nine",
               {0, 100, 200, 300, 400, 500, 600, 700, 800},
               {0x00, 0x00, 0x1C, 0x00},
               {3, 4, 3, 3, 4, 3, 3, 4},
               {0x43, 0x33, 0x34, 0x43},
               {92, 201, 303, 395, 504, 606, 698, 807},
               {}});
  // Predictor 0, index 0, sample 7: diff equals the step, bit 4 stays clear.
  v.push_back({"diff equal to step", {0, 7}, {0, 0, 0, 0}, {3}, {0x03, 0, 0, 0}, {4}, {0}});
  v.push_back({"1000 -1000 0",
               {1000, -1000, 0},
               {0xE8, 0x03, 0x3B, 0x00},
               {11, 1},
               {0x1B, 0x00, 0x00, 0x00},
               {-807, -104},
               {58, 57}});
  v.push_back({"three samples: one word, two codes",
               {0, 100, 200},
               {0, 0, 28, 0},
               {3, 4},
               {0x43, 0, 0, 0},
               {92, 201},
               {}});
  v.push_back({"ten samples: two words",
               {0, 100, 200, 300, 400, 500, 600, 700, 800, 900},
               {0x00, 0x00, 0x1C, 0x00},
               {3, 4, 3, 3, 4, 3, 3, 4, 3},
               {0x43, 0x33, 0x34, 0x43, 0x03, 0, 0, 0},
               {92, 201, 303, 395, 504, 606, 698, 807, 909},
               {}});
  // Index pinned at 88 twice, then the predictor stops at 32767.
  v.push_back({"clamp high",
               {32767, -32768, 32767, 32767},
               {0xFF, 0x7F, 0x58, 0x00},
               {15, 7, 0},
               {0x7F, 0x00, 0x00, 0x00},
               {-28669, 32767, 32767},
               {88, 88, 87}});
  // The predictor stops at -32768 on the last sample.
  v.push_back({"clamp low",
               {-32768, 32767, -32768, -32768, -32768, -32768},
               {0x00, 0x80, 0x58, 0x00},
               {7, 15, 0, 8, 8},
               {0xF7, 0x80, 0x08, 0x00},
               {28668, -32768, -28673, -32397, -32768},
               {88, 88, 87, 86, 85}});
  // Index stops at 0 (silence after a small step).
  v.push_back(
      {"index floor", {0, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  return v;
}

TEST(Adpcm, KnownVectors) {
  for (const Vector& v : KnownVectors()) {
    SCOPED_TRACE(v.name);
    const int n = static_cast<int>(v.samples.size());
    const Encoded e = Encode(v.samples);
    EXPECT_TRUE(e.guardsIntact);
    EXPECT_EQ(HeaderBytes(e.header), v.header);
    // The header must depend on the first two samples alone, whatever follows them in the block.
    EXPECT_EQ(HeaderBytes(MakeAdpcmHeader(v.samples[0], v.samples[1])), v.header);
    ASSERT_EQ(static_cast<int>(e.bytes.size()), 4 * WordsFor(n));

    std::vector<int> codes;
    const std::vector<int16_t> pred = RunningPredictor(v.samples, e.header, &codes);
    // Ties the packed block to the per-sample encoder: both must choose the same code for each
    // sample.
    for (int k = 0; k < n - 1; ++k) EXPECT_EQ(CodeAt(e.bytes, k), codes[k]) << "code " << k;
    // Nibbles past the last code are zero.
    for (int k = n - 1; k < 8 * WordsFor(n); ++k) EXPECT_EQ(CodeAt(e.bytes, k), 0) << "pad " << k;

    if (!v.codes.empty()) {
      EXPECT_EQ(codes, v.codes);
    }
    if (!v.output.empty()) {
      EXPECT_EQ(e.bytes, v.output);
    }
    if (!v.predictors.empty()) {
      EXPECT_EQ(std::vector<int>(pred.begin() + 1, pred.end()), v.predictors);
    }
    if (!v.indexes.empty()) {
      // Runs the block a second time from the header, because RunningPredictor hands back
      // predictors but not step indexes.
      AdpcmState st = StateFromHeader(e.header);
      std::vector<int> idx;
      for (int i = 1; i < n; ++i) {
        EncodeAdpcmSample(v.samples[i], st);
        idx.push_back(st.index);
      }
      EXPECT_EQ(idx, v.indexes);
    }

    std::vector<int16_t> decoded(n);
    // The count limits the output to n samples, the first taken from the header. Padding nibbles
    // must not be decoded, as even code 0 can move the predictor by an eighth of the step.
    DecodeAdpcmBlock(e.header, e.bytes.data(), n, decoded.data());
    EXPECT_EQ(decoded, pred);
  }
}

// ---------------------------------------------------------------------------
// The algorithm written out plainly, to hold the fast paths to.

const int kRefStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,
                          19,    21,    23,    25,    28,    31,    34,    37,    41,    45,
                          50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
                          130,   143,   157,   173,   190,   209,   230,   253,   279,   307,
                          337,   371,   408,   449,   494,   544,   598,   658,   724,   796,
                          876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
                          2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,
                          5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
                          15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Index change by the code's three magnitude bits; the sign plays no part. Codes 0 to 3 shrink the
// step slowly, 4 to 7 grow it fast.
const int kRefAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

TEST(Adpcm, HeaderLayout) {
  // Predictor as an unsigned 16-bit pattern in the low half, index above, byte 3 zero.
  EXPECT_EQ(MakeAdpcmHeader(-1, -1), 0x0000FFFFu);
  // -32768 becomes the pattern 0x8000 in the low half, and the capped difference puts 88 (0x58)
  // above it.
  EXPECT_EQ(MakeAdpcmHeader(-32768, 32767), 0x00588000u);
  const AdpcmState st = StateFromHeader(0x00588000u);
  EXPECT_EQ(st.predictor, -32768);
  EXPECT_EQ(st.index, 88);
  // Every d answers the smallest step not below it, in either direction.
  for (int d = 0; d <= 65535; ++d) {
    // A difference above 32767 cannot start from 0 in 16 bits, so those pairs start at -32768: d =
    // 40000 uses -32768 and 7232.
    const int16_t s0 = static_cast<int16_t>(d > 32767 ? -32768 : 0);
    const int16_t s1 = static_cast<int16_t>(d > 32767 ? d - 32768 : d);
    const AdpcmHeader up = MakeAdpcmHeader(s0, s1);
    const AdpcmHeader down = MakeAdpcmHeader(s1, s0);
    // Nothing is masked off, so a nonzero byte 3 would push the value past 88 and fail the range
    // check below.
    const int idx = static_cast<int>(up >> 16);
    ASSERT_EQ(static_cast<int>(down >> 16), idx) << d;
    ASSERT_LE(idx, 88) << d;
    // Together with the check on the step below, this pins the smallest fitting step. For d = 8
    // the index is 1: step 8 is enough and step 7 is not. The cap at 32767 matches the last entry
    // in the table.
    ASSERT_GE(kRefStep[idx], std::min(d, 32767)) << d;
    if (idx > 0) {
      ASSERT_LT(kRefStep[idx - 1], std::min(d, 32767)) << d;
    }
  }
}

// Reads s[0] and s[1] without a size check, so the signal must hold at least two samples.
std::vector<uint8_t> ReferenceEncode(const std::vector<int16_t>& s, AdpcmHeader* header) {
  int d = std::abs(s[1] - s[0]);
  // Without this cap the search below would run off the table for differences above 32767, its
  // last entry.
  if (d > 32767) d = 32767;
  int index = 0;
  while (kRefStep[index] < d) ++index;
  *header = (static_cast<uint32_t>(index) << 16) | static_cast<uint16_t>(s[0]);
  int pred = s[0];
  std::vector<uint8_t> out(4 * WordsFor(static_cast<int>(s.size())), 0);
  for (size_t i = 1; i < s.size(); ++i) {
    // The step is fixed before the index is adjusted, so a code's adjustment first takes effect on
    // the next sample.
    int step = kRefStep[index];
    int diff = s[i] - pred;
    int code = 0;
    if (diff < 0) {
      code = 8;
      diff = -diff;
    }
    // The predictor always moves by at least step >> 3, even for code 0: at step 32767 that is
    // 4095, while at step 7 it is 0.
    int vpdiff = step >> 3;
    for (int bit : {4, 2, 1}) {
      // The comparison is strict. With diff 7 and step 7 the top bit stays clear, then 7 > 3 and 4
      // > 1 set the lower two, giving code 3 and a move of 0 + 3 + 1 = 4.
      if (diff > step) {
        code |= bit;
        diff -= step;
        vpdiff += step;
      }
      step >>= 1;
    }
    pred = (code & 8) ? pred - vpdiff : pred + vpdiff;
    // Keeps the predictor within 16 bits. At the end of the "clamp low" vector, -32397 - 3385
    // would be -35782 and is held at -32768.
    if (pred > 32767) pred = 32767;
    if (pred < -32768) pred = -32768;
    index += kRefAdjust[code & 7];
    if (index < 0) index = 0;
    if (index > 88) index = 88;
    const size_t k = i - 1;
    // The buffer starts zeroed and each nibble is ORed in once, which also leaves the unused
    // nibbles of the last word at zero.
    out[k / 2] |= static_cast<uint8_t>((k & 1) ? code << 4 : code);
  }
  return out;
}

// Random and extreme signals of varied lengths.
std::vector<std::vector<int16_t>> Signals() {
  std::mt19937 rng(20240611);
  std::vector<std::vector<int16_t>> out;
  const int lengths[] = {2, 3, 8, 9, 10, 16, 17, 100, 1023, 2048, 2048, 2049};
  for (int n : lengths) {
    std::uniform_int_distribution<int> full(-32768, 32767);
    std::uniform_int_distribution<int> small(-40, 40);
    std::uniform_int_distribution<int> coin(0, 1);
    std::vector<int16_t> a(n), b(n), c(n), d(n), e(n), f(n), g(n), h(n);
    int walk = 0;
    for (int i = 0; i < n; ++i) {
      a[i] = static_cast<int16_t>(full(rng));   // white, full scale
      b[i] = static_cast<int16_t>(small(rng));  // near silence
      c[i] = coin(rng) ? 32767 : -32768;        // random extremes
      d[i] = (i / 37) % 2 ? 32767 : -32768;     // full-scale square
      e[i] = static_cast<int16_t>(20000 * std::sin(i * 0.05) + small(rng));
      walk = std::max(-32768, std::min(32767, walk + full(rng) / 64));
      f[i] = static_cast<int16_t>(walk);  // random walk
      g[i] = (i % 2) ? 32767 : -32768;    // alternating extremes
      // Bursts: silence, then a loud chirp, then a held extreme.
      h[i] = i < n / 3       ? 0
             : i < 2 * n / 3 ? static_cast<int16_t>(32767 * std::sin(i * i * 1e-4))
                             : -32768;
    }
    for (auto* v : {&a, &b, &c, &d, &e, &f, &g, &h}) out.push_back(*v);
    out.push_back(std::vector<int16_t>(n, 32767));
    out.push_back(std::vector<int16_t>(n, -32768));
  }
  return out;
}

TEST(Adpcm, MatchesPlainAlgorithmOverRandomAndExtremeSignals) {
  const auto signals = Signals();
  for (size_t i = 0; i < signals.size(); ++i) {
    const auto& s = signals[i];
    SCOPED_TRACE("signal " + std::to_string(i) + " length " + std::to_string(s.size()));
    AdpcmHeader refHeader;
    const std::vector<uint8_t> ref = ReferenceEncode(s, &refHeader);
    const Encoded e = Encode(s);
    EXPECT_TRUE(e.guardsIntact);
    EXPECT_EQ(e.header, refHeader);
    // Covers the padding nibbles too, since the reference leaves them zero and the encoder's
    // buffer started as kFill.
    EXPECT_EQ(e.bytes, ref);
  }
}

TEST(Adpcm, DecoderReproducesRunningPredictor) {
  const auto signals = Signals();
  for (size_t i = 0; i < signals.size(); ++i) {
    const auto& s = signals[i];
    SCOPED_TRACE("signal " + std::to_string(i) + " length " + std::to_string(s.size()));
    const Encoded e = Encode(s);
    // The predictors come from the per-sample encoder and the decoded samples from the packed
    // bytes, so a fault in packing or unpacking shows up as a mismatch.
    const std::vector<int16_t> pred = RunningPredictor(s, e.header);
    std::vector<int16_t> decoded(s.size());
    DecodeAdpcmBlock(e.header, e.bytes.data(), static_cast<int>(s.size()), decoded.data());
    ASSERT_EQ(decoded, pred);
  }
}

TEST(Adpcm, PairMatchesTwoPlainBlocks) {
  const auto signals = Signals();
  for (size_t i = 0; i + 1 < signals.size(); ++i) {
    const auto& l = signals[i];
    // Pair each signal with one of the same length but another kind.
    size_t j = i + 1;
    while (j < signals.size() && signals[j].size() != l.size()) ++j;
    // The last signal of a length has no later partner and is skipped; it has already been the
    // right channel of an earlier pair.
    if (j == signals.size()) continue;
    const auto& r = signals[j];
    SCOPED_TRACE("signals " + std::to_string(i) + "," + std::to_string(j));
    const int n = static_cast<int>(l.size());
    const size_t bytes = 4 * WordsFor(n);
    std::vector<uint8_t> lb(bytes + kGuard, kFill), rb(bytes + kGuard, kFill);
    // Starting values that no valid header can equal, as its byte 3 is zero, so a header left
    // unwritten is noticed.
    AdpcmHeader lh = 0xDEADBEEF, rh = 0xDEADBEEF;
    EncodeAdpcmBlockPair(l.data(), r.data(), n, lb.data(), rb.data(), lh, rh);
    const Encoded el = Encode(l), er = Encode(r);
    EXPECT_EQ(lh, el.header);
    EXPECT_EQ(rh, er.header);
    EXPECT_EQ(std::vector<uint8_t>(lb.begin(), lb.begin() + bytes), el.bytes);
    EXPECT_EQ(std::vector<uint8_t>(rb.begin(), rb.begin() + bytes), er.bytes);
    // Only the far side is guarded here; the bytes ahead of the codes are checked in
    // PairWritesIntoDatagramOffsets.
    EXPECT_EQ(std::vector<uint8_t>(lb.begin() + bytes, lb.end()),
              std::vector<uint8_t>(kGuard, kFill));
    EXPECT_EQ(std::vector<uint8_t>(rb.begin() + bytes, rb.end()),
              std::vector<uint8_t>(kGuard, kFill));
  }
}

TEST(Adpcm, PairWritesIntoDatagramOffsets) {
  // The pump hands two datagram buffers at offset 8; the pair must leave the
  // bytes before and after the 1024 code bytes alone.
  std::vector<int16_t> l(2048), r(2048);
  for (int i = 0; i < 2048; ++i) {
    l[i] = static_cast<int16_t>(30000 * std::sin(i * 0.01));
    r[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
  }
  // Eight leading bytes plus the 1024 code bytes of a 2048-sample block.
  uint8_t dl[1032], dr[1032];
  std::fill(dl, dl + 1032, 0x5A);
  std::fill(dr, dr + 1032, 0x5A);
  AdpcmHeader lh, rh;
  EncodeAdpcmBlockPair(l.data(), r.data(), 2048, dl + 8, dr + 8, lh, rh);
  const Encoded el = Encode(l), er = Encode(r);
  EXPECT_EQ(std::vector<uint8_t>(dl + 8, dl + 1032), el.bytes);
  EXPECT_EQ(std::vector<uint8_t>(dr + 8, dr + 1032), er.bytes);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(dl[i], 0x5A);
    EXPECT_EQ(dr[i], 0x5A);
  }
  // Last word holds seven codes; its top nibble is zero.
  EXPECT_EQ(dl[1031] >> 4, 0);
  EXPECT_EQ(dr[1031] >> 4, 0);
  EXPECT_EQ(lh, el.header);
  EXPECT_EQ(rh, er.header);
}

TEST(Adpcm, DecoderToleratesOutOfRangeIndex) {
  // A received header may carry any byte as its index; decoding stays in bounds
  // and treats it as the top of the table.
  const uint8_t codes[4] = {0x77, 0x77, 0x00, 0x00};
  // Nine samples: the header's predictor and the eight codes held in four bytes.
  int16_t high[9], top[9];
  // Index 255 with predictor 0, far beyond the 89 table entries; the next call uses 88, the last
  // valid index, and must give the same samples.
  DecodeAdpcmBlock(0x00FF0000u, codes, 9, high);
  DecodeAdpcmBlock(0x00580000u, codes, 9, top);
  EXPECT_EQ(std::vector<int16_t>(high, high + 9), std::vector<int16_t>(top, top + 9));
}

}  // namespace
