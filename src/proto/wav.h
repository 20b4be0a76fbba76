// WAV files, for hostsim, orvanta-remote and the tests: read from bytes in
// memory (whatever they hold, the reader never loops, never reads past
// them and never allocates more than they are), and the 44-byte header of a
// 16-bit PCM file written as a stream (header first, frames appended, the
// sizes filled in at the end).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

struct WavFormat {
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t blockAlign = 0;  // bytes per frame: channels * bytes per sample
  uint16_t bitsPerSample = 0;
};

struct WavLayout {
  WavFormat format;
  size_t dataOffset = 0;  // of the first sample, in the bytes parsed
  size_t dataBytes = 0;   // whole frames, all of them within the bytes parsed
};

// Integer PCM: format 1, or the extensible format with the PCM sub-format.
// Chunks other than "fmt " and "data" are passed over, an odd size padded
// to even. A data size past the end (a streaming writer leaves it all ones)
// stands for what the bytes hold; a last partial frame is left out. False,
// with error saying why, for anything else.
bool ParseWav(const uint8_t* bytes, size_t size, WavLayout& out, std::string& error);

// The whole file, in a buffer sized from the file's size (so never larger
// than what the file holds). False, with error, when it cannot be read.
bool LoadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// The frames of a 16-bit PCM WAV, interleaved.
struct WavSamples {
  int channels = 0;
  int sampleRate = 0;
  std::vector<int16_t> samples;
  size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// ParseWav, and 16 bits a sample.
bool ParseWav16(const uint8_t* bytes, size_t size, WavSamples& out, std::string& error);
// LoadFile and ParseWav16; error begins with the path.
bool ReadWav16(const std::string& path, WavSamples& out, std::string& error);

// --- writing ---------------------------------------------------------------

constexpr size_t WavHeaderBytes = 44;
// The RIFF size field (data + 36) is 32 bits: the most data a file can say it holds.
constexpr uint64_t WavMaxDataBytes = 0xFFFFFFFFull - (WavHeaderBytes - 8);

// The canonical header of a 16-bit PCM file holding dataBytes of samples.
void PutWavHeader(uint8_t* out, int channels, uint32_t sampleRate, uint32_t dataBytes);
// count samples, 2 bytes each, little-endian.
void PutPcm16(uint8_t* out, const int16_t* samples, size_t count);

}  // namespace orvanta
