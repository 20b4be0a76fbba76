#include "proto/adpcm.h"

namespace orvanta {
namespace {

constexpr int16_t kStep[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,
                               19,    21,    23,    25,    28,    31,    34,    37,    41,    45,
                               50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
                               130,   143,   157,   173,   190,   209,   230,   253,   279,   307,
                               337,   371,   408,   449,   494,   544,   598,   658,   724,   796,
                               876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
                               2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,
                               5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899,
                               15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the three magnitude bits of a code (the sign bit plays no part).
constexpr int16_t kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------
// The plain encoder step, written as the algorithm reads. EncodeAdpcmSample
// uses it; the block encoders use the faster step below, which must agree
// with it bit for bit.

uint8_t PlainStep(int x, int& predictor, int& index) {
  int step = kStep[index];
  int diff = x - predictor;
  uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  int vpdiff = step >> 3;
  for (uint8_t bit = 4; bit != 0; bit >>= 1) {
    if (diff > step) {  // strictly greater: equal leaves the bit clear
      code |= bit;
      diff -= step;
      vpdiff += step;
    }
    step >>= 1;
  }
  predictor = Clamp((code & 8) ? predictor - vpdiff : predictor + vpdiff, -32768, 32767);
  index = Clamp(index + kIndexAdjust[code & 7], 0, 88);
  return code;
}

// ---------------------------------------------------------------------------
// The block encoders' step.
//
// Per step index, one 64-byte row: the step and its halvings, and for each
// outcome of the first two magnitude tests the rows that the two outcomes of
// the third test lead to. The serial path from one sample to the next is
// then a handful of compares and conditional moves plus one load, with the
// index clamp folded into the table.
//
// Arithmetic: with a = |x - predictor|, a2 what the first two tests leave of
// it and e = step/8 (+ step/4 when the third test passes), vpdiff is
// e + (a - a2); since predictor + sign * a = x, the new predictor is
// x + sign * (e - a2), which needs neither the original a nor a multiply.

struct NextRows {
  uint32_t ifClear, ifSet;  // byte offsets into kRows.row, by the third test
};

struct Row {
  NextRows next[4];  // by (first bit, second bit)
  int32_t step, half, quarter, eighth, eighthPlusQuarter;
  int32_t pad[3];
};

struct RowTable {
  Row row[89];
};

constexpr RowTable MakeRows() {
  RowTable t{};
  for (int i = 0; i < 89; ++i) {
    Row& r = t.row[i];
    const int s = kStep[i];
    r.step = s;
    r.half = s >> 1;
    r.quarter = s >> 2;
    r.eighth = s >> 3;
    r.eighthPlusQuarter = (s >> 3) + (s >> 2);
    for (int m = 0; m < 8; ++m) {
      const uint32_t offset = static_cast<uint32_t>(Clamp(i + kIndexAdjust[m], 0, 88)) *
                              sizeof(Row);
      if (m & 1) {
        r.next[m >> 1].ifSet = offset;
      } else {
        r.next[m >> 1].ifClear = offset;
      }
    }
  }
  return t;
}

constexpr RowTable kRows = MakeRows();

struct Chain {
  int predictor;
  const Row* row;
};

inline Chain ChainFromHeader(AdpcmHeader h) {
  return Chain{static_cast<int16_t>(h & 0xFFFF), &kRows.row[h >> 16]};
}

// The three selects of a step, in the form that suits the target CPU (the
// build picks the header): TakeStep, LastTest and Abs, and ORV_RARE for the
// predictor's clamp.
#include ORV_ADPCM_STEP_HEADER

ORV_INLINE unsigned FastStep(Chain& c, int x) {
  const Row* row = c.row;
  const int d = x - c.predictor;
  const int negative = d >> 31;  // all ones below the predictor
  int a = Abs(d);
  const unsigned b4 = TakeStep(a, row->step);
  const unsigned b2 = TakeStep(a, row->half);
  const unsigned both = b4 * 2 + b2;
  uintptr_t next = row->next[both].ifClear;
  const uintptr_t nextIfSet = row->next[both].ifSet;
  int e = row->eighth;
  const unsigned b1 = LastTest(a, row->quarter, e, row->eighthPlusQuarter, next, nextIfSet);
  // x + sign * (e - a2): the predictor moved by vpdiff towards x.
  int p = ((e - a) ^ negative) + (x - negative);
  if (ORV_RARE(static_cast<unsigned>(p + 32768) > 65535u)) p = p < 0 ? -32768 : 32767;
  c.predictor = p;
  c.row = reinterpret_cast<const Row*>(reinterpret_cast<const char*>(kRows.row) + next);
  return both * 2 + b1 + (static_cast<unsigned>(negative) & 8u);
}

// Standard IMA ADPCM decoding: the bit-by-bit vpdiff sum and the same clamps.
int16_t StandardDecode(uint8_t code, AdpcmState& state) {
  const int index = Clamp(state.index, 0, 88);
  const int step = kStep[index];
  int vpdiff = step >> 3;
  if (code & 4) vpdiff += step;
  if (code & 2) vpdiff += step >> 1;
  if (code & 1) vpdiff += step >> 2;
  int p = state.predictor;
  p = (code & 8) ? p - vpdiff : p + vpdiff;
  p = Clamp(p, -32768, 32767);
  state.predictor = static_cast<int16_t>(p);
  state.index = static_cast<uint16_t>(Clamp(index + kIndexAdjust[code & 7], 0, 88));
  return state.predictor;
}

// Little-endian whatever the host; compilers fold this into one store.
inline void StoreWord(uint8_t* out, uint32_t w) {
  out[0] = static_cast<uint8_t>(w);
  out[1] = static_cast<uint8_t>(w >> 8);
  out[2] = static_cast<uint8_t>(w >> 16);
  out[3] = static_cast<uint8_t>(w >> 24);
}

}  // namespace

AdpcmState StateFromHeader(AdpcmHeader header) {
  return AdpcmState{static_cast<int16_t>(header & 0xFFFF), static_cast<uint16_t>(header >> 16)};
}

AdpcmHeader MakeAdpcmHeader(int16_t s0, int16_t s1) {
  int d = static_cast<int>(s1) - static_cast<int>(s0);
  d = d < 0 ? -d : d;
  if (d > 32767) d = 32767;
  int index = 0;
  while (kStep[index] < d) ++index;
  return (static_cast<uint32_t>(index) << 16) | static_cast<uint16_t>(s0);
}

uint8_t EncodeAdpcmSample(int16_t sample, AdpcmState& state) {
  int predictor = state.predictor;
  int index = Clamp(state.index, 0, 88);
  const uint8_t code = PlainStep(sample, predictor, index);
  state.predictor = static_cast<int16_t>(predictor);
  state.index = static_cast<uint16_t>(index);
  return code;
}

AdpcmHeader EncodeAdpcmBlock(const int16_t* samples, int count, uint8_t* output) {
  const AdpcmHeader header = MakeAdpcmHeader(samples[0], samples[1]);
  Chain c = ChainFromHeader(header);
  const int codes = count - 1;
  const int16_t* in = samples + 1;
  int done = 0;
  for (; done + 8 <= codes; done += 8) {
    uint32_t w = 0;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) w |= FastStep(c, in[done + k]) << (4 * k);
    StoreWord(output, w);
    output += 4;
  }
  if (done < codes) {
    uint32_t w = 0;
    for (int k = 0; done + k < codes; ++k) w |= FastStep(c, in[done + k]) << (4 * k);
    StoreWord(output, w);
  }
  return header;
}

void EncodeAdpcmBlockPair(const int16_t* left, const int16_t* right, int count, uint8_t* leftOut,
                          uint8_t* rightOut, AdpcmHeader& leftHeader, AdpcmHeader& rightHeader) {
  // Each chain is a serial dependency; the two share nothing, so running
  // them side by side lets one proceed while the other waits.
  const AdpcmHeader lh = MakeAdpcmHeader(left[0], left[1]);
  const AdpcmHeader rh = MakeAdpcmHeader(right[0], right[1]);
  Chain l = ChainFromHeader(lh);
  Chain r = ChainFromHeader(rh);
  const int codes = count - 1;
  const int16_t* li = left + 1;
  const int16_t* ri = right + 1;
  int done = 0;
  for (; done + 8 <= codes; done += 8) {
    uint32_t lw = 0;
    uint32_t rw = 0;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      lw |= FastStep(l, li[done + k]) << (4 * k);
      rw |= FastStep(r, ri[done + k]) << (4 * k);
    }
    StoreWord(leftOut, lw);
    StoreWord(rightOut, rw);
    leftOut += 4;
    rightOut += 4;
  }
  if (done < codes) {
    uint32_t lw = 0;
    uint32_t rw = 0;
    for (int k = 0; done + k < codes; ++k) {
      lw |= FastStep(l, li[done + k]) << (4 * k);
      rw |= FastStep(r, ri[done + k]) << (4 * k);
    }
    StoreWord(leftOut, lw);
    StoreWord(rightOut, rw);
  }
  leftHeader = lh;
  rightHeader = rh;
}

void DecodeAdpcmBlock(AdpcmHeader header, const uint8_t* codes, int count, int16_t* out) {
  AdpcmState state = StateFromHeader(header);
  if (state.index > 88) state.index = 88;
  out[0] = state.predictor;
  for (int j = 1; j < count; ++j) {
    const int k = j - 1;
    const uint8_t byte = codes[k >> 1];
    const uint8_t code = (k & 1) ? (byte >> 4) : (byte & 15);
    out[j] = StandardDecode(code, state);
  }
}

}  // namespace orvanta
