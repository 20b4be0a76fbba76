// Ten minutes of deterministic, music-like stereo at 44.1 kHz: chords with
// overtones, a bass line, a wandering melody, kick and hi-hat, panned apart
// so the channels differ. Built once; whole 2048-sample blocks only.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "proto/adpcm.h"
#include "proto/wire.h"

namespace orvanta::bench {

struct Music {
  std::vector<int16_t> left, right;  // same length, a multiple of 2048
  size_t Frames() const { return left.size(); }
};

namespace music_detail {

struct Lcg {
  uint32_t s;
  uint32_t Next() { return s = s * 1664525u + 1013904223u; }
  float Uniform() { return static_cast<int32_t>(Next()) / 2147483648.0f; }  // [-1, 1)
};

struct SineTable {
  float v[4096];
  SineTable() {
    for (int i = 0; i < 4096; ++i)
      v[i] = static_cast<float>(std::sin(i * 6.283185307179586 / 4096));
  }
  float At(uint32_t phase) const { return v[phase >> 20]; }
};

inline uint32_t PhaseStep(double hz) { return static_cast<uint32_t>(hz / 44100.0 * 4294967296.0); }

// A decaying tone with a few overtones.
struct Voice {
  uint32_t phase[4] = {0, 0, 0, 0};
  uint32_t inc[4] = {0, 0, 0, 0};
  float env = 0, decay = 1, attack = 0, level = 0;
  void Start(double hz, float lvl, float decaySeconds) {
    for (int h = 0; h < 4; ++h) inc[h] = PhaseStep(hz * (h + 1));
    level = lvl;
    env = 0;
    attack = 1.0f / (0.008f * 44100);
    decay = std::exp(-1.0f / (decaySeconds * 44100));
  }
  float Next(const SineTable& t) {
    static constexpr float kHarm[4] = {1.0f, 0.5f, 0.25f, 0.12f};
    float s = 0;
    for (int h = 0; h < 4; ++h) {
      s += kHarm[h] * t.At(phase[h]);
      phase[h] += inc[h];
    }
    if (attack > 0) {
      env += attack;
      if (env >= 1) {
        env = 1;
        attack = 0;
      }
    } else {
      env *= decay;
    }
    return s * env * level;
  }
};

// The band: three chord voices, bass, melody, kick and hat, cued by the
// beat (120 a minute) and mixed to a stereo frame.
struct Band {
  const SineTable table;
  Lcg rng{0x5eed1234u};
  Voice chord[3], bass, melody;
  float kickEnv = 0, hatEnv = 0;
  uint32_t kickPhase = 0;
  double kickHz = 0;
  int chordNo = 0;

  static double Hz(int semis) { return 440.0 * std::pow(2.0, semis / 12.0); }

  // Starts what frame i starts.
  void Cue(size_t i) {
    // Semitones from A4 for a I-V-vi-IV progression in C, three notes each.
    static constexpr int kChords[4][3] = {{-9, -5, -2}, {-2, 2, 5}, {0, 3, 7}, {-4, 0, 3}};
    static constexpr int kBass[4] = {-33, -26, -24, -28};
    static constexpr int kScale[10] = {-9, -7, -5, -2, 0, 3, 5, 7, 10, 12};
    const size_t beat = 22050;
    if (i % (2 * beat) == 0) {
      const int* c = kChords[chordNo % 4];
      for (int k = 0; k < 3; ++k) chord[k].Start(Hz(c[k]), 0.16f, 1.2f);
      bass.Start(Hz(kBass[chordNo % 4]), 0.30f, 0.8f);
      ++chordNo;
    }
    if (i % (beat / 2) == 0) {
      melody.Start(Hz(kScale[rng.Next() % 10] + 12), 0.12f + 0.06f * rng.Uniform(), 0.25f);
      hatEnv = 0.08f;
    }
    if (i % beat == 0) {
      kickEnv = 0.55f;
      kickHz = 110;
    }
  }

  // The next frame, left and right in -1..1 (more where it clips).
  void Mix(float& l, float& r) {
    float c = 0;
    for (auto& v : chord) c += v.Next(table);
    const float b = bass.Next(table);
    const float mel = melody.Next(table);
    const float kick = kickEnv * table.At(kickPhase);
    kickPhase += PhaseStep(kickHz);
    kickHz = kickHz * 0.9998 + 45 * 0.0002;
    kickEnv *= 0.99965f;
    const float hat = hatEnv * rng.Uniform();
    hatEnv *= 0.9985f;
    l = 0.65f * c + b + 0.35f * mel + kick + 0.7f * hat;
    r = 0.35f * c + b + 0.65f * mel + kick + 0.3f * hat + 0.004f * rng.Uniform();
  }
};

inline int16_t Saturate(float x) {
  const float v = x * 32767.0f;
  return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : std::lrint(v)));
}

inline Music Build(size_t frames) {
  Music m;
  m.left.resize(frames);
  m.right.resize(frames);
  Band band;
  for (size_t i = 0; i < frames; ++i) {
    band.Cue(i);
    float l, r;
    band.Mix(l, r);
    m.left[i] = Saturate(l);
    m.right[i] = Saturate(r);
  }
  return m;
}

}  // namespace music_detail

inline const Music& TenMinutesOfMusic() {
  static const Music m = music_detail::Build(10 * 60 * 44100 / BlockSamples * BlockSamples);
  return m;
}

// Block b of both channels, encoded as the pump does: the pair encoder's
// codes and headers straight into two datagram-sized buffers.
inline void EncodeBlockPair(const Music& m, size_t b, uint8_t* left, uint8_t* right,
                            AdpcmHeader& lh, AdpcmHeader& rh) {
  EncodeAdpcmBlockPair(&m.left[b * BlockSamples], &m.right[b * BlockSamples], BlockSamples,
                       left + AudioCodesOffset, right + AudioCodesOffset, lh, rh);
  PutU32(left + AudioHeaderOffset, lh);
  PutU32(right + AudioHeaderOffset, rh);
}

}  // namespace orvanta::bench
