// How the decode thread feeds the output, after the player's own inputs:
// when it asks CanWrite, what its DSP stage makes of a chunk, how it writes
// it and how it ends the stream.
#pragma once
#include <cstdint>
#include <vector>

namespace hostsim {

enum class InputStyle {
  // in_wave, and in_flac/in_mp4 through their output helper: CanWrite must
  // exceed one 576-frame chunk; the chunk goes through the DSP stage and is
  // written in one Write whose answer is never looked at.
  Wave,
  // in_mp3: CanWrite must cover an 1152-frame chunk, twice that while a DSP
  // is active (a DSP may double it); the chunk is written in two Writes (the
  // part completing its cut buffer, then the rest), answers never looked at.
  Mp3,
  // The simpler host of old: a 576-frame chunk only when CanWrite covers it,
  // a refused Write offered again after 10 ms, no DSP.
  OfferAgain,
};

enum class DspStage { None, Double, Halve };

// The player's DSP hook (dsp_dosamples): frames of blockAlign bytes in,
// the frames it gives out (doubling: each frame twice, a tempo halved;
// halving: every other frame) in out. Answers the bytes in out.
int32_t RunDsp(DspStage dsp, const char* in, int32_t frames, int32_t blockAlign,
               std::vector<char>& out);

extern InputStyle Input;
extern DspStage Dsp;
// in_vorbis ends a stream with Write(buffer, 0), not Write(NULL, 0).
extern bool EndWithBuffer;

}  // namespace hostsim
