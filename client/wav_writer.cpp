#include "wav_writer.h"

#include <cerrno>
#include <cstring>

namespace orvanta::remote {

namespace {

constexpr long HeaderBytes = 44;
// The RIFF size field is 32 bits: stop adding frames before it overflows.
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - (HeaderBytes - 8);

void Put16(uint8_t* at, uint16_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

uint32_t Get32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24;
}
uint16_t Get16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void FillHeader(uint8_t* h, int channels, int rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, uint16_t(channels));
  Put32(h + 24, uint32_t(rate));
  Put32(h + 28, uint32_t(rate * channels * 2));
  Put16(h + 32, uint16_t(channels * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) Close();
}

bool WavWriter::Open(const std::string& path, int channels, int sampleRate) {
  if (file_) Close();
  channels_ = channels;
  frames_ = 0;
  failed_ = false;
  rate_ = sampleRate;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error_ = path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t header[HeaderBytes];
  FillHeader(header, channels_, rate_, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) failed_ = true;
  return true;
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
  if (!file_ || failed_) return false;
  const uint64_t frameBytes = uint64_t(channels_) * 2;
  if ((frames_ + frames) * frameBytes > MaxDataBytes) {
    error_ = "WAV file full (4 GB)";
    failed_ = true;
    return false;
  }
  uint8_t buffer[4096];
  size_t total = frames * size_t(channels_);
  for (size_t i = 0; i < total;) {
    size_t n = 0;
    for (; i < total && n + 2 <= sizeof buffer; ++i, n += 2) Put16(buffer + n, uint16_t(samples[i]));
    if (std::fwrite(buffer, 1, n, file_) != n) {
      error_ = std::string("write failed: ") + std::strerror(errno);
      failed_ = true;
      return false;
    }
  }
  frames_ += frames;
  return true;
}

bool WavWriter::Close() {
  if (!file_) return !failed_;
  uint8_t header[HeaderBytes];
  FillHeader(header, channels_, rate_, uint32_t(frames_ * uint64_t(channels_) * 2));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, file_) != sizeof header)
    failed_ = true;
  if (std::fclose(file_) != 0) failed_ = true;
  file_ = nullptr;
  if (failed_ && error_.empty()) error_ = "write failed";
  return !failed_;
}

bool ReadWav(const std::string& path, WavData& out, std::string& error) {
  out = WavData{};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    std::fclose(f);
    return false;
  };
  uint8_t riff[12];
  if (std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return fail("not a WAV file");
  bool haveFormat = false;
  for (;;) {
    uint8_t chunk[8];
    if (std::fread(chunk, 1, 8, f) != 8) return fail("no data chunk");
    uint32_t size = Get32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (size < 16 || std::fread(fmt, 1, 16, f) != 16) return fail("short format chunk");
      uint16_t tag = Get16(fmt);
      out.channels = Get16(fmt + 2);
      out.sampleRate = int(Get32(fmt + 4));
      if ((tag != 1 && tag != 0xFFFE) || Get16(fmt + 14) != 16 || out.channels < 1)
        return fail("not 16-bit PCM");
      haveFormat = true;
      if (std::fseek(f, long(size - 16 + (size & 1)), SEEK_CUR) != 0) return fail("truncated");
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return fail("data before format");
      // A writer that streams leaves the size all ones: a size past the
      // file's end is taken as the rest of the file, as is a short last chunk.
      long here = std::ftell(f);
      if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return fail("cannot seek");
      long end = std::ftell(f);
      if (end < here || std::fseek(f, here, SEEK_SET) != 0) return fail("cannot seek");
      if (uint64_t(end - here) < size) size = uint32_t(end - here);
      std::vector<uint8_t> bytes(size);
      size_t got = std::fread(bytes.data(), 1, size, f);
      size_t frameBytes = size_t(out.channels) * 2;
      got -= got % frameBytes;
      out.samples.resize(got / 2);
      for (size_t i = 0; i < out.samples.size(); ++i) out.samples[i] = int16_t(Get16(&bytes[2 * i]));
      std::fclose(f);
      return true;
    } else if (std::fseek(f, long(size + (size & 1)), SEEK_CUR) != 0) {
      return fail("truncated");
    }
  }
}

}  // namespace orvanta::remote
