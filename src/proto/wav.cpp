/*
 * Walks the RIFF chunks of a WAV held in memory, checks its format fields and locates its samples;
 * in the other direction it lays out a header and little-endian samples. ReadWav16 chains the
 * reading side: LoadFile fills a buffer, ParseWav finds the layout in it, and ParseWav16 copies
 * the samples out. The format chunk has to come before the data chunk, because the frame size it
 * gives decides how many data bytes count. A failure travels up as false with a message in error,
 * and nothing is kept between calls.
 */
#include "proto/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "proto/wire.h"

namespace orvanta {

namespace {

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatExtensible = 0xFFFE;
constexpr uint32_t FormatBytes = 16;            // the fields every format chunk has
constexpr uint32_t ExtensibleFormatBytes = 40;  // ... and those of the extensible one
// The sub-format's 16 bytes run from 24 to 40, so the ExtensibleFormatBytes check must pass before
// they are compared.
constexpr size_t SubFormatOffset = 24;
// KSDATAFORMAT_SUBTYPE_PCM as it is stored.
constexpr uint8_t PcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                      0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Bytes outside printable ASCII become '?', so a damaged chunk name cannot put control characters
// into an error message.
std::string Tag(const uint8_t* at) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(at[i]);
    text += (at[i] >= 0x20 && at[i] < 0x7F) ? c : '?';
  }
  return "'" + text + "'";
}

// Answers false so that a caller can set the message and leave in one return statement.
bool Fail(std::string& error, const std::string& why) {
  error = why;
  return false;
}

// The caller guarantees that size bytes are readable at fmt. On failure out may already hold some
// of the fields, so it counts only when the answer is true.
bool ReadFormat(const uint8_t* fmt, uint32_t size, WavFormat& out, std::string& error) {
  if (size < FormatBytes)
    return Fail(error, "format chunk too short (" + std::to_string(size) + " bytes, need 16)");
  uint16_t tag = GetU16(fmt);
  if (tag == FormatExtensible) {
    if (size < ExtensibleFormatBytes)
      return Fail(error, "extensible format chunk too short (" + std::to_string(size) +
                             " bytes, need 40)");
    if (std::memcmp(fmt + SubFormatOffset, PcmSubFormat, sizeof PcmSubFormat) != 0)
      return Fail(error, "not integer PCM (extensible sub-format)");
  } else if (tag != FormatPcm) {
    // "0x" with four digits and the terminator takes 7 bytes; a 16-bit tag never needs more
    // digits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", tag);
    return Fail(error, std::string("not integer PCM (format tag ") + hex + ")");
  }
  out.channels = GetU16(fmt + 2);
  out.sampleRate = GetU32(fmt + 4);
  out.blockAlign = GetU16(fmt + 12);
  out.bitsPerSample = GetU16(fmt + 14);
  if (out.channels == 0) return Fail(error, "no channels");
  // The upper bound lets ParseWav16 store the rate in an int without changing it.
  if (out.sampleRate == 0 || out.sampleRate > 0x7FFFFFFF)
    return Fail(error, "sample rate " + std::to_string(out.sampleRate) + " out of range");
  if (out.bitsPerSample == 0 || out.bitsPerSample > 32)
    return Fail(error, std::to_string(out.bitsPerSample) + " bits a sample");
  // Anything else would split frames differently from what the header says.
  uint32_t frameBytes = uint32_t(out.channels) * ((out.bitsPerSample + 7u) / 8u);
  // Samples narrower than their bytes are rounded up: 2 channels of 12 bits give 2 * ((12 + 7) /
  // 8) = 4 bytes a frame. With zero channels and zero bits refused above, a blockAlign that passes
  // here is never 0, and ParseWav divides by it.
  if (out.blockAlign != frameBytes)
    return Fail(error, "block align " + std::to_string(out.blockAlign) + " is not " +
                           std::to_string(frameBytes) + " (" + std::to_string(out.channels) +
                           " channels of " + std::to_string(out.bitsPerSample) + " bits)");
  return true;
}

}  // namespace

bool ParseWav(const uint8_t* bytes, size_t size, WavLayout& out, std::string& error) {
  out = WavLayout{};
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return Fail(error, "not a RIFF WAVE file");
  bool haveFormat = false;
  std::string lastOverrun;
  // 64-bit offsets: a chunk size near 4 GB moves past the end, never back
  // (each step is at least the 8 bytes of a chunk header), on any platform.
  const uint64_t end = size;
  uint64_t pos = 12;
  // Runs only while a whole 8-byte chunk header is left, so the name and size can be read and end
  // - body cannot go below zero.
  while (pos + 8 <= end) {
    const uint8_t* head = bytes + pos;
    const uint64_t body = pos + 8;
    const uint64_t chunkSize = GetU32(head + 4);
    const uint64_t left = end - body;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      // A cut format chunk is an error, unlike a cut data chunk, since part of its fields would be
      // missing.
      if (chunkSize > left)
        return Fail(error, "format chunk cut short (" + std::to_string(left) + " of " +
                               std::to_string(chunkSize) + " bytes)");
      if (!ReadFormat(bytes + body, uint32_t(chunkSize), out.format, error)) return false;
      haveFormat = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat) return Fail(error, "data chunk before the format chunk");
      uint64_t take = chunkSize < left ? chunkSize : left;
      // With 1003 bytes left and 4-byte frames, 1003 % 4 = 3 is dropped and 1000 remain.
      take -= take % out.format.blockAlign;
      out.dataOffset = size_t(body);
      out.dataBytes = size_t(take);
      return true;
    }
    // An overrunning chunk is not an error by itself: pos lands past end, the loop stops, and this
    // note explains why the wanted chunk was never found.
    if (chunkSize > left)
      lastOverrun = " (" + Tag(head) + " chunk of " + std::to_string(chunkSize) + " bytes at " +
                    std::to_string(pos) + ", " + std::to_string(left) + " left)";
    // The low bit adds the pad byte: a chunk of 5 bytes moves pos by 6 past its header.
    pos = body + chunkSize + (chunkSize & 1);
  }
  // Only 1 to 7 bytes can be left here, too few for another chunk header.
  if (pos < end) lastOverrun += " (" + std::to_string(end - pos) + " stray bytes at the end)";
  return Fail(error, std::string(haveFormat ? "no data chunk" : "no format chunk") + lastOverrun);
}

// Standard C alone, the same on every platform. A folder opens on some
// systems but cannot be read: the first byte tells it apart before its size
// (which says nothing of what reading it gives) is taken.
bool LoadFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Fail(error, std::strerror(errno));
  // EOF without a stream error is an empty file, which loads as an empty buffer; EOF with one
  // means that reading failed.
  const bool readable = std::fgetc(f) != EOF || !std::ferror(f);
  // Cleared so that EOVERFLOW below can only come from the seeks or ftell, not from an earlier
  // call.
  errno = 0;
  const bool sized = readable && std::fseek(f, 0, SEEK_END) == 0;
  const long length = sized ? std::ftell(f) : -1;
  // The seek back to the start also undoes the byte taken by fgetc; without it the read would
  // begin at the end.
  if (!readable || length < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    // Taken before fclose, which may change errno.
    const bool tooLarge = errno == EOVERFLOW;
    std::fclose(f);
    return Fail(error, !readable  ? "not a regular file"
                       : tooLarge ? "too large to load"
                                  : "cannot find the file's size");
  }
  // Beyond max_size, resize throws length_error, which the bad_alloc handler below would not
  // catch.
  if (static_cast<unsigned long>(length) > out.max_size()) {
    std::fclose(f);
    return Fail(error, "too large to load (" + std::to_string(length) + " bytes)");
  }
  try {
    out.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    return Fail(error, "no memory for " + std::to_string(length) + " bytes");
  }
  size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    out.clear();
    return Fail(error, "read failed");
  }
  out.resize(got);  // shorter when the file shrank meanwhile
  return true;
}

bool ParseWav16(const uint8_t* bytes, size_t size, WavSamples& out, std::string& error) {
  out = WavSamples{};
  WavLayout layout;
  if (!ParseWav(bytes, size, layout, error)) return false;
  if (layout.format.bitsPerSample != 16)
    return Fail(error, "not 16-bit PCM (" + std::to_string(layout.format.bitsPerSample) + " bits)");
  out.channels = layout.format.channels;
  out.sampleRate = static_cast<int>(layout.format.sampleRate);
  // dataBytes is a multiple of channels * 2 here, so the division is exact and the samples make
  // whole frames.
  out.samples.resize(layout.dataBytes / 2);
  const uint8_t* data = bytes + layout.dataOffset;
  for (size_t i = 0; i < out.samples.size(); ++i)
    out.samples[i] = static_cast<int16_t>(GetU16(data + 2 * i));
  return true;
}

bool ReadWav16(const std::string& path, WavSamples& out, std::string& error) {
  out = WavSamples{};
  std::vector<uint8_t> bytes;
  if (!LoadFile(path, bytes, error) || !ParseWav16(bytes.data(), bytes.size(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// h must have room for WavHeaderBytes. dataBytes may be at most WavMaxDataBytes, or the RIFF size
// wraps: 1000 bytes of data give 1036 there. A stream's writer can call this again with the final
// count.
void PutWavHeader(uint8_t* h, int channels, uint32_t sampleRate, uint32_t dataBytes) {
  const uint16_t frameBytes = static_cast<uint16_t>(channels * 2);
  std::memcpy(h, "RIFF", 4);
  PutU32(h + 4, static_cast<uint32_t>(WavHeaderBytes - 8) + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, FormatBytes);
  PutU16(h + 20, FormatPcm);
  PutU16(h + 22, static_cast<uint16_t>(channels));
  PutU32(h + 24, sampleRate);
  // Bytes per second: 44100 Hz in stereo gives 44100 * 4 = 176400.
  PutU32(h + 28, sampleRate * frameBytes);
  PutU16(h + 32, frameBytes);
  PutU16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, dataBytes);
}

// The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
void PutPcm16(uint8_t* out, const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) PutU16(out + 2 * i, static_cast<uint16_t>(samples[i]));
}

}  // namespace orvanta
