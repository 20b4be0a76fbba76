// convert_wav IN.wav OUT.raw: the plugin's converter (audio/convert) run on a
// WAV file of any format it takes, from its first frame to its last, in the
// 576-frame writes a player makes; OUT gets what the rings would hold, 44.1
// kHz 16-bit stereo, little-endian, no header. Built in both trees: the win32
// one is the converter as the DLL has it, the native one its Linux build.
// Exit status 0 on success, 1 with a line on stderr otherwise.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/convert.h"
#include "proto/wav.h"

namespace {

constexpr int WriteFrames = 576;
FILE* Out = nullptr;
bool WriteFailed = false;

void Keep(const int16_t* frames, int32_t count) {
  if (std::fwrite(frames, 4, size_t(count), Out) != size_t(count)) WriteFailed = true;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "convert_wav: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: convert_wav IN.wav OUT.raw");
  std::vector<uint8_t> bytes;
  std::string error;
  orvanta::WavLayout wav;
  if (!orvanta::LoadFile(argv[1], bytes, error) ||
      !orvanta::ParseWav(bytes.data(), bytes.size(), wav, error))
    return Fail(error);
  orvanta::StreamFormat format;
  format.sampleRate = int32_t(wav.format.sampleRate);
  format.channels = wav.format.channels;
  format.bitsPerSample = wav.format.bitsPerSample;
  if (!orvanta::FormatSupported(format) || !orvanta::StartConversion(format))
    return Fail("a format the converter does not take");
  Out = std::fopen(argv[2], "wb");
  if (Out == nullptr) return Fail(std::string("cannot write ") + argv[2]);
  const uint8_t* at = bytes.data() + wav.dataOffset;
  int64_t left = int64_t(wav.dataBytes / wav.format.blockAlign);
  while (left > 0) {
    const int32_t n = left < WriteFrames ? int32_t(left) : WriteFrames;
    orvanta::ConvertFrames(at, n, Keep);
    at += size_t(n) * wav.format.blockAlign;
    left -= n;
  }
  orvanta::DrainConversion(Keep);
  orvanta::StopConversion();
  if (std::fclose(Out) != 0 || WriteFailed) return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
