#include "audio/adpcm.h"

namespace orvanta {
namespace {

constexpr int16_t kStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the three magnitude bits of a code.
constexpr int16_t kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The decoder keeps the usual 16-entry form, sign bit included.
constexpr int8_t kIndexTable16[16] = {-1, -1, -1, -1, 2, 4, 6, 8,
                                      -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Next step index and its step for every (index, magnitude) pair, so the
// index clamp and the step lookup cost one load on the encoder's serial path.
// Entry: step in bits 0-15, index in bits 16-31.
struct NextTable {
  uint32_t entry[89 * 8];
};

constexpr NextTable MakeNextTable() {
  NextTable t{};
  for (int i = 0; i < 89; ++i) {
    for (int m = 0; m < 8; ++m) {
      int next = Clamp(i + kIndexAdjust[m], 0, 88);
      t.entry[i * 8 + m] = static_cast<uint32_t>(static_cast<uint16_t>(kStep[next])) |
                           (static_cast<uint32_t>(next) << 16);
    }
  }
  return t;
}

constexpr NextTable kNext = MakeNextTable();

// One chain's running state, kept in registers: the step travels with the
// index so the next sample's thresholds don't wait for a second load.
struct Chain {
  int predictor;
  int index;
  int step;
};

inline Chain ChainFromHeader(AdpcmHeader h) {
  int index = static_cast<int>(h >> 16);
  return Chain{static_cast<int16_t>(h & 0xFFFF), index, kStep[index]};
}

// Strict greater-than at every magnitude bit; written with selects so the
// compiler keeps it free of branches.
inline unsigned Step(Chain& c, int x) {
  int diff = x - c.predictor;
  const bool negative = diff < 0;
  diff = negative ? -diff : diff;
  int s = c.step;
  int vpdiff = s >> 3;
  unsigned code = 0;

  bool b = diff > s;
  diff = b ? diff - s : diff;
  vpdiff = b ? vpdiff + s : vpdiff;
  code = b ? 4u : 0u;
  s >>= 1;

  b = diff > s;
  diff = b ? diff - s : diff;
  vpdiff = b ? vpdiff + s : vpdiff;
  code |= b ? 2u : 0u;
  s >>= 1;

  b = diff > s;
  vpdiff = b ? vpdiff + s : vpdiff;
  code |= b ? 1u : 0u;

  int p = negative ? c.predictor - vpdiff : c.predictor + vpdiff;
  p = p < -32768 ? -32768 : p;
  p = p > 32767 ? 32767 : p;
  c.predictor = p;

  const uint32_t e = kNext.entry[c.index * 8 + static_cast<int>(code)];
  c.index = static_cast<int>(e >> 16);
  c.step = static_cast<int>(e & 0xFFFF);
  return code | (negative ? 8u : 0u);
}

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
  int index = Clamp(state.index, 0, 88);
  Chain c{state.predictor, index, kStep[index]};
  const unsigned code = Step(c, sample);
  state.predictor = static_cast<int16_t>(c.predictor);
  state.index = static_cast<uint16_t>(c.index);
  return static_cast<uint8_t>(code);
}

AdpcmHeader EncodeAdpcmBlock(const int16_t* samples, int count, uint8_t* output) {
  const AdpcmHeader header = MakeAdpcmHeader(samples[0], samples[1]);
  Chain c = ChainFromHeader(header);
  const int codes = count - 1;
  const int16_t* in = samples + 1;
  int done = 0;
  for (; done + 8 <= codes; done += 8) {
    uint32_t w = 0;
    for (int k = 0; k < 8; ++k) w |= Step(c, in[done + k]) << (4 * k);
    StoreWord(output, w);
    output += 4;
  }
  if (done < codes) {
    uint32_t w = 0;
    for (int k = 0; done + k < codes; ++k) w |= Step(c, in[done + k]) << (4 * k);
    StoreWord(output, w);
  }
  return header;
}

void EncodeAdpcmBlockPair(const int16_t* left, const int16_t* right, int count,
                          uint8_t* leftOut, uint8_t* rightOut, AdpcmHeader& leftHeader,
                          AdpcmHeader& rightHeader) {
  // The two chains share nothing; interleaving them lets the processor run
  // one while the other waits on its own dependencies.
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
    for (int k = 0; k < 8; ++k) {
      lw |= Step(l, li[done + k]) << (4 * k);
      rw |= Step(r, ri[done + k]) << (4 * k);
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
      lw |= Step(l, li[done + k]) << (4 * k);
      rw |= Step(r, ri[done + k]) << (4 * k);
    }
    StoreWord(leftOut, lw);
    StoreWord(rightOut, rw);
  }
  leftHeader = lh;
  rightHeader = rh;
}

int16_t DecodeAdpcmSample(uint8_t code, AdpcmState& state) {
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
  state.index = static_cast<uint16_t>(Clamp(index + kIndexTable16[code & 15], 0, 88));
  return state.predictor;
}

void DecodeAdpcmBlock(AdpcmHeader header, const uint8_t* codes, int count, int16_t* out) {
  AdpcmState state = StateFromHeader(header);
  if (state.index > 88) state.index = 88;
  out[0] = state.predictor;
  for (int j = 1; j < count; ++j) {
    const int k = j - 1;
    const uint8_t byte = codes[k >> 1];
    const uint8_t code = (k & 1) ? (byte >> 4) : (byte & 15);
    out[j] = DecodeAdpcmSample(code, state);
  }
}

}  // namespace orvanta
