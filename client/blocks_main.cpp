// orvanta-blocks: the audio datagrams the plugin makes of a 16-bit stereo
// WAV file played from its start, left then right for every whole block,
// 1032 bytes each, back to back; and, if asked, those blocks decoded, as a
// WAV file. The end-to-end tests compare what arrives with these, byte for
// byte and sample for sample.
#include <cstdio>
#include <string>
#include <vector>

#include "proto/adpcm.h"
#include "proto/wav.h"
#include "proto/wire.h"
#include "listen/wav_writer.h"

using namespace orvanta;

namespace {

int Failed(const std::string& message) {
  std::fprintf(stderr, "orvanta-blocks: %s\n", message.c_str());
  return 1;
}

// Block k of the file as the plugin sends it: its two datagrams, and the
// frames they decode to.
struct BlockEncoder {
  const int n = BlockSamples;
  std::vector<int16_t> left = std::vector<int16_t>(n), right = left, back = left;
  std::vector<int16_t> frames = std::vector<int16_t>(2 * n);
  uint8_t datagram[DatagramBytes];

  // The datagrams to out; false when writing failed.
  bool Write(const WavSamples& wav, size_t k, std::FILE* out) {
    for (int i = 0; i < n; ++i) {
      left[i] = wav.samples[2 * (k * n + i)];
      right[i] = wav.samples[2 * (k * n + i) + 1];
    }
    for (bool first : {true, false}) {
      AdpcmHeader h = EncodeAdpcmBlock(first ? left.data() : right.data(), n,
                                       datagram + AudioCodesOffset);
      PutAudioPrefix(datagram, uint32_t(k * n), first, h);
      DecodeAdpcmBlock(h, datagram + AudioCodesOffset, n, back.data());
      for (int i = 0; i < n; ++i) frames[2 * i + (first ? 0 : 1)] = back[i];
      if (std::fwrite(datagram, 1, sizeof datagram, out) != sizeof datagram) return false;
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: orvanta-blocks SOURCE.wav OUT.bin [DECODED.wav]\n");
    return 2;
  }
  WavSamples wav;
  std::string error;
  if (!ReadWav16(argv[1], wav, error)) return Failed(error);
  if (wav.channels != 2) {
    std::fprintf(stderr, "orvanta-blocks: %s: need 2 channels, not %d\n", argv[1], wav.channels);
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  desktop::WavWriter decoded;
  if (argc == 4 && !decoded.Open(argv[3], 2, wav.sampleRate)) return Failed(decoded.error());
  BlockEncoder encoder;
  size_t blocks = wav.frames() / size_t(BlockSamples);
  for (size_t k = 0; k < blocks; ++k) {
    if (!encoder.Write(wav, k, out)) {
      std::perror(argv[2]);
      return 1;
    }
    if (decoded.open() && !decoded.Write(encoder.frames.data(), BlockSamples))
      return Failed(decoded.error());
  }
  if (decoded.open() && !decoded.Close()) return Failed(decoded.error());
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::printf("%zu blocks\n", blocks);
  return 0;
}
