// The WAV reader against malformed input, and what it reads of the writer's files.
#include "proto/wav.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "proto/wire.h"

namespace orvanta {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& b, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  b.insert(b.end(), p, p + n);
}
void Append16(Bytes& b, uint16_t v) {
  b.resize(b.size() + 2);
  PutU16(&b[b.size() - 2], v);
}
void Append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  PutU32(&b[b.size() - 4], v);
}

// A chunk as it is stored: its tag, the size it claims, the bytes it holds
// (which need not agree) and, when asked, the pad byte after an odd size.
Bytes Chunk(const char* tag, uint32_t claimed, const Bytes& body, bool pad = true) {
  Bytes b;
  Append(b, tag, 4);
  Append32(b, claimed);
  Append(b, body.data(), body.size());
  if (pad && body.size() % 2) b.push_back(0);
  return b;
}
Bytes Chunk(const char* tag, const Bytes& body) { return Chunk(tag, uint32_t(body.size()), body); }

Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  Bytes b;
  Append16(b, tag);
  Append16(b, channels);
  Append32(b, rate);
  Append32(b, rate * align);
  Append16(b, align);
  Append16(b, bits);
  return b;
}
Bytes Pcm16(uint16_t channels) { return Fmt(1, channels, 44100, uint16_t(2 * channels), 16); }

// The extensible format: 22 more bytes, the sub-format GUID last.
Bytes Extensible(uint16_t channels, uint16_t bits, uint32_t subFormat) {
  Bytes b = Fmt(0xFFFE, channels, 48000, uint16_t(channels * (bits / 8)), bits);
  Append16(b, 22);
  Append16(b, bits);
  Append32(b, 3);
  Append32(b, subFormat);
  const uint8_t rest[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  Append(b, rest, sizeof rest);
  return b;
}

Bytes Wav(const std::vector<Bytes>& chunks) {
  Bytes b;
  Append(b, "RIFF", 4);
  Append32(b, 0);
  Append(b, "WAVE", 4);
  for (const Bytes& c : chunks) Append(b, c.data(), c.size());
  PutU32(&b[4], uint32_t(b.size() - 8));
  return b;
}

Bytes Head(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

Bytes Filled(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

// RIFF header, an empty chunk, then one whose size 0xFFFFFFF0 read as a
// 32-bit signed offset is -16: back to the empty chunk, for ever.
const Bytes BackwardsLoop = {'R', 'I', 'F', 'F', 20, 0, 0,   0,   'W', 'A', 'V',  'E',  'j',  'u',
                             'n', 'k', 0,   0,   0,  0, 'L', 'I', 'S', 'T', 0xF0, 0xFF, 0xFF, 0xFF};

// b with the n bytes of text written at at, b growing to hold them.
Bytes Patched(Bytes b, size_t at, const char* text, size_t n = 0) {
  if (n == 0) n = std::strlen(text);
  if (b.size() < at + n) b.resize(at + n);
  std::memcpy(&b[at], text, n);
  return b;
}

struct Bad {
  const char* name;
  Bytes bytes;
  const char* error;  // a part of the error text
};

std::vector<Bad> BadInputs() {
  Bytes fmt = Chunk("fmt ", Pcm16(2));
  Bytes data = Chunk("data", Filled(8));
  Bytes header12 = Wav({});
  return {
      {"the 28-byte file whose chunk size 0xFFFFFFF0 points back", BackwardsLoop,
       "no format chunk ('LIST' chunk of 4294967280 bytes at 20, 0 left)"},
      {"the same after a format chunk",
       Wav({fmt, Chunk("junk", {}), Chunk("LIST", 0xFFFFFFF0, {})}), "no data chunk ('LIST'"},
      {"a chunk size of 0xFFFFFFF8 (-8: its own header)", Wav({fmt, Chunk("LIST", 0xFFFFFFF8, {})}),
       "no data chunk ('LIST' chunk of 4294967288 bytes"},
      {"a chunk size of all ones", Wav({fmt, Chunk("LIST", 0xFFFFFFFF, Filled(6)), data}),
       "no data chunk ('LIST' chunk of 4294967295 bytes"},
      {"a chunk size of 2^31", Wav({fmt, Chunk("LIST", 0x80000000, Filled(6)), data}),
       "no data chunk ('LIST' chunk of 2147483648 bytes"},
      {"nothing", {}, "not a RIFF WAVE file"},
      {"11 bytes of the header", Head(header12, 11), "not a RIFF WAVE file"},
      {"RIFX", Patched(Wav({fmt, data}), 3, "X"), "not a RIFF WAVE file"},
      {"AVI instead of WAVE", Patched(Wav({fmt, data}), 8, "AVI "), "not a RIFF WAVE file"},
      {"the RIFF header alone", header12, "no format chunk"},
      {"a chunk header cut short", Patched(header12, 12, "fmt "),
       "no format chunk (4 stray bytes at the end)"},
      {"format chunk too short", Wav({Chunk("fmt ", Head(Pcm16(2), 14)), data}),
       "format chunk too short (14 bytes, need 16)"},
      {"format chunk cut short by the end", Head(Wav({fmt}), 36 - 6),
       "format chunk cut short (10 of 16 bytes)"},
      {"format chunk claiming 4 GB", Wav({Chunk("fmt ", 0xFFFFFFFF, Pcm16(2)), data}),
       "format chunk cut short"},
      {"floating point", Wav({Chunk("fmt ", Fmt(3, 2, 44100, 8, 32)), data}),
       "not integer PCM (format tag 0x0003)"},
      {"IMA ADPCM", Wav({Chunk("fmt ", Fmt(0x11, 1, 44100, 1028, 4)), data}),
       "not integer PCM (format tag 0x0011)"},
      {"extensible but 18 bytes",
       Wav({Chunk("fmt ", Patched(Fmt(0xFFFE, 2, 44100, 4, 16), 16, "\0\0", 2)), data}),
       "extensible format chunk too short (18 bytes, need 40)"},
      {"extensible floating point", Wav({Chunk("fmt ", Extensible(2, 32, 3)), data}),
       "not integer PCM (extensible sub-format)"},
      {"no channels", Wav({Chunk("fmt ", Fmt(1, 0, 44100, 0, 16)), data}), "no channels"},
      {"sample rate 0", Wav({Chunk("fmt ", Fmt(1, 2, 0, 4, 16)), data}),
       "sample rate 0 out of range"},
      {"sample rate 2^31", Wav({Chunk("fmt ", Fmt(1, 2, 0x80000000u, 4, 16)), data}),
       "sample rate 2147483648 out of range"},
      {"0 bits a sample", Wav({Chunk("fmt ", Fmt(1, 2, 44100, 4, 0)), data}), "0 bits a sample"},
      {"64 bits a sample", Wav({Chunk("fmt ", Fmt(1, 1, 44100, 8, 64)), data}), "64 bits a sample"},
      {"block align 0", Wav({Chunk("fmt ", Fmt(1, 2, 44100, 0, 16)), data}),
       "block align 0 is not 4 (2 channels of 16 bits)"},
      {"block align of one channel in stereo", Wav({Chunk("fmt ", Fmt(1, 2, 44100, 2, 16)), data}),
       "block align 2 is not 4"},
      {"no data chunk", Wav({fmt, Chunk("LIST", Filled(5))}), "no data chunk"},
      {"data before the format", Wav({data, fmt}), "data chunk before the format chunk"},
      {"data alone", Wav({data}), "data chunk before the format chunk"},
  };
}

TEST(ParseWav, NoInputMakesItLoop) {
  // A loop would otherwise hang the suite: here it ends the child by alarm.
  EXPECT_EXIT(
      {
        alarm(10);
        for (const Bad& c : BadInputs()) {
          WavLayout layout;
          std::string error;
          ParseWav(c.bytes.data(), c.bytes.size(), layout, error);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ParseWav, MalformedInputIsRefusedWithItsReason) {
  alarm(20);  // should it loop after all: fail, not hang (see above)
  for (const Bad& c : BadInputs()) {
    SCOPED_TRACE(c.name);
    // A copy exactly as long as the input: under -fsanitize=address a read
    // past it stops the test.
    Bytes copy = c.bytes;
    WavLayout layout;
    std::string error;
    EXPECT_FALSE(ParseWav(copy.data(), copy.size(), layout, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  alarm(0);
}

struct Good {
  const char* name;
  Bytes bytes;
  WavFormat format;
  size_t dataOffset;
  size_t dataBytes;
};

TEST(ParseWav, ReadsTheFormatAndWhereTheWholeFramesAre) {
  const WavFormat stereo16{2, 44100, 4, 16};
  const Bytes fmt = Chunk("fmt ", Pcm16(2));  // data of a file of fmt alone begins at 12 + 24 + 8
  const Good cases[] = {
      {"canonical", Wav({fmt, Chunk("data", Filled(16))}), stereo16, 44, 16},
      {"odd-size chunk padded", Wav({fmt, Chunk("LIST", Filled(3)), Chunk("data", Filled(8))}),
       stereo16, 44 + 12, 8},
      {"odd-size chunk before the format",
       Wav({Chunk("junk", Filled(1)), fmt, Chunk("data", Filled(8))}), stereo16, 44 + 10, 8},
      {"data size all ones: what the file holds", Wav({fmt, Chunk("data", 0xFFFFFFFF, Filled(12))}),
       stereo16, 44, 12},
      {"data size past the end, partial frame left out",
       Wav({fmt, Chunk("data", 0x80000000, Filled(14))}), stereo16, 44, 12},
      {"data size odd: whole frames", Wav({fmt, Chunk("data", 9, Filled(9))}), stereo16, 44, 8},
      {"data size shorter than what follows", Wav({fmt, Chunk("data", 8, Filled(20), false)}),
       stereo16, 44, 8},
      {"data size 0", Wav({fmt, Chunk("data", 0, Filled(8), false)}), stereo16, 44, 0},
      {"data with nothing after its header", Wav({fmt, Chunk("data", 400, {})}), stereo16, 44, 0},
      {"format chunk of 18 bytes",
       Wav({Chunk("fmt ",
                  [] {
                    Bytes b = Pcm16(1);
                    Append16(b, 0);
                    return b;
                  }()),
            Chunk("data", Filled(6))}),
       {1, 44100, 2, 16},
       46,
       6},
      {"extensible PCM, 24 bits",
       Wav({Chunk("fmt ", Extensible(2, 24, 1)), Chunk("data", Filled(13))}),
       {2, 48000, 6, 24},
       12 + 48 + 8,
       12},
      {"8-bit mono",
       Wav({Chunk("fmt ", Fmt(1, 1, 8000, 1, 8)), Chunk("data", Filled(5))}),
       {1, 8000, 1, 8},
       44,
       5},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes copy = c.bytes;
    WavLayout layout;
    std::string error;
    ASSERT_TRUE(ParseWav(copy.data(), copy.size(), layout, error)) << error;
    EXPECT_EQ(layout.format.channels, c.format.channels);
    EXPECT_EQ(layout.format.sampleRate, c.format.sampleRate);
    EXPECT_EQ(layout.format.blockAlign, c.format.blockAlign);
    EXPECT_EQ(layout.format.bitsPerSample, c.format.bitsPerSample);
    EXPECT_EQ(layout.dataOffset, c.dataOffset);
    EXPECT_EQ(layout.dataBytes, c.dataBytes);
    // The data is the data chunk's own bytes (Filled begins with 1).
    if (c.dataBytes > 0) {
      EXPECT_EQ(copy[layout.dataOffset], 1);
    }
  }
}

TEST(ParseWav, EveryCutAndEveryByteChangedStaysWithinTheInput) {
  const Bytes files[] = {
      Wav({Chunk("fmt ", Pcm16(2)), Chunk("LIST", Filled(3)), Chunk("data", Filled(16))}),
      Wav({Chunk("fmt ", Extensible(2, 16, 1)), Chunk("data", Filled(8))}),
  };
  for (const Bytes& file : files) {
    for (size_t n = 0; n <= file.size(); ++n) {
      Bytes cut(file.begin(), file.begin() + n);
      WavLayout layout;
      std::string error;
      if (ParseWav(cut.data(), cut.size(), layout, error)) {
        ASSERT_LE(layout.dataOffset + layout.dataBytes, n) << "cut at " << n;
        ASSERT_EQ(layout.dataBytes % layout.format.blockAlign, 0u) << "cut at " << n;
      } else {
        ASSERT_FALSE(error.empty()) << "cut at " << n;
      }
    }
    for (size_t at = 0; at < file.size(); ++at) {
      for (uint8_t value :
           {uint8_t(0x00), uint8_t(0x01), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
        Bytes changed = file;
        changed[at] = value;
        WavLayout layout;
        std::string error;
        if (ParseWav(changed.data(), changed.size(), layout, error)) {
          ASSERT_LE(layout.dataOffset + layout.dataBytes, changed.size())
              << at << "=" << int(value);
          ASSERT_GT(layout.format.blockAlign, 0) << at << "=" << int(value);
        } else {
          ASSERT_FALSE(error.empty()) << at << "=" << int(value);
        }
      }
    }
  }
}

// --- 16-bit samples, files, and the writer's header ---------------------------

TEST(ParseWav16, SamplesAreLittleEndianAndOnly16BitIsTaken) {
  Bytes data;
  for (uint16_t v : {0x0001, 0xFFFE, 0x8000, 0x7FFF}) Append16(data, v);
  WavSamples s;
  std::string error;
  Bytes stereo = Wav({Chunk("fmt ", Pcm16(2)), Chunk("data", data)});
  ASSERT_TRUE(ParseWav16(stereo.data(), stereo.size(), s, error)) << error;
  EXPECT_EQ(s.channels, 2);
  EXPECT_EQ(s.sampleRate, 44100);
  EXPECT_EQ(s.samples, (std::vector<int16_t>{1, -2, -32768, 32767}));
  EXPECT_EQ(s.frames(), 2u);

  Bytes eight = Wav({Chunk("fmt ", Fmt(1, 1, 8000, 1, 8)), Chunk("data", data)});
  EXPECT_FALSE(ParseWav16(eight.data(), eight.size(), s, error));
  EXPECT_EQ(error, "not 16-bit PCM (8 bits)");
  EXPECT_TRUE(s.samples.empty());
}

TEST(WavHeader, RoundTripThroughTheReader) {
  struct Case {
    int channels;
    uint32_t rate;
    size_t frames;
  };
  const Case cases[] = {{1, 44100, 0}, {2, 44100, 3}, {1, 22050, 1001}, {2, 8000, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels * 1000000 + c.rate);
    std::vector<int16_t> pcm(c.frames * size_t(c.channels));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(uint16_t(i * 40503u + 17));
    Bytes file(WavHeaderBytes + 2 * pcm.size());
    PutWavHeader(file.data(), c.channels, c.rate, uint32_t(2 * pcm.size()));
    PutPcm16(file.data() + WavHeaderBytes, pcm.data(), pcm.size());

    EXPECT_EQ(GetU32(&file[4]), file.size() - 8);
    WavLayout layout;
    std::string error;
    ASSERT_TRUE(ParseWav(file.data(), file.size(), layout, error)) << error;
    EXPECT_EQ(layout.dataOffset, WavHeaderBytes);
    EXPECT_EQ(layout.format.blockAlign, 2 * c.channels);
    EXPECT_EQ(GetU32(&file[28]), c.rate * uint32_t(2 * c.channels));  // bytes a second
    WavSamples s;
    ASSERT_TRUE(ParseWav16(file.data(), file.size(), s, error)) << error;
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.sampleRate, int(c.rate));
    EXPECT_EQ(s.samples, pcm);
  }
}

std::string TempPath(const char* name) { return std::string(::testing::TempDir()) + name; }

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Caps this process's address space; not under AddressSanitizer, whose
// shadow memory alone is past any such cap.
void LimitAddressSpace(rlim_t bytes) {
#if !defined(__SANITIZE_ADDRESS__)
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = bytes;
  setrlimit(RLIMIT_AS, &limit);
#else
  (void)bytes;
#endif
}

TEST(ReadWav16, ReadsAFileAndPassesOverOtherChunks) {
  const std::string path = TempPath("orvanta_read_test.wav");
  const std::vector<int16_t> pcm = {1, -2, 300, -32768, 32767, 0};
  Bytes data(2 * pcm.size());
  PutPcm16(data.data(), pcm.data(), pcm.size());
  // A LIST chunk of odd size (padded) between the format and the data.
  Bytes f = Wav({Chunk("fmt ", Pcm16(2)), Chunk("LIST", Filled(3)), Chunk("data", data)});
  WriteFile(path, f);
  WavSamples d;
  std::string error;
  ASSERT_TRUE(ReadWav16(path, d, error)) << error;
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.sampleRate, 44100);
  EXPECT_EQ(d.samples, pcm);

  // A streaming writer's sizes, all ones: the frames the file holds, in
  // memory for those alone (the claimed 4 GB would not fit under the limit).
  for (size_t at : {size_t(4), f.size() - data.size() - 4})
    for (size_t i = 0; i < 4; ++i) f[at + i] = 0xFF;
  WriteFile(path, f);
  EXPECT_EXIT(
      {
        LimitAddressSpace(rlim_t(1) << 30);
        WavSamples big;
        std::string why;
        std::exit(ReadWav16(path, big, why) && big.samples == pcm ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  WriteFile(path, BackwardsLoop);
  EXPECT_FALSE(ReadWav16(path, d, error));
  EXPECT_EQ(error, path + ": no format chunk ('LIST' chunk of 4294967280 bytes at 20, 0 left)");
  EXPECT_FALSE(ReadWav16(TempPath("no-such-file.wav"), d, error));
  EXPECT_EQ(error, TempPath("no-such-file.wav") + ": " + std::strerror(ENOENT));
  std::remove(path.c_str());
}

TEST(LoadFile, HoldsExactlyTheFile) {
  const std::string path = TempPath("orvanta_load_test.bin");
  for (size_t n : {size_t(0), size_t(1), size_t(70000)}) {
    SCOPED_TRACE(n);
    WriteFile(path, Filled(n));
    Bytes got = {9, 9, 9};
    std::string error;
    ASSERT_TRUE(LoadFile(path, got, error)) << error;
    EXPECT_EQ(got, Filled(n));
  }
  std::remove(path.c_str());

  // A folder has a size too, which says nothing of what reading it gives.
  Bytes got;
  std::string error;
  EXPECT_FALSE(LoadFile(::testing::TempDir(), got, error));
  EXPECT_EQ(error, "not a regular file");
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace orvanta
