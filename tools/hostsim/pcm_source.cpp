#include "pcm_source.h"

#include <cstdio>
#include <cstring>

namespace hostsim {

namespace {

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint16_t FormatPcm = 1;
constexpr uint16_t FormatExtensible = 0xFFFE;

// Reads the header; leaves the file at the first data byte and sets dataBytes
// (whole frames). The caller closes the file.
bool ReadHeader(FILE* f, const std::string& path, PcmSource& out, uint64_t& dataBytes,
                std::string& error) {
  unsigned char riff[12];
  if (fread(riff, 1, 12, f) != 12 || memcmp(riff, "RIFF", 4) != 0 ||
      memcmp(riff + 8, "WAVE", 4) != 0) {
    error = "not a RIFF WAVE file: " + path;
    return false;
  }
  bool haveFormat = false;
  for (;;) {
    unsigned char head[8];
    if (fread(head, 1, 8, f) != 8) break;
    uint32_t size = Le32(head + 4);
    if (memcmp(head, "fmt ", 4) == 0) {
      unsigned char fmt[40] = {};
      uint32_t take = size < sizeof fmt ? size : sizeof fmt;
      if (size < 16 || fread(fmt, 1, take, f) != take) break;
      uint32_t skip = size - take + (size & 1);
      if (skip > 0) fseek(f, static_cast<long>(skip), SEEK_CUR);
      uint16_t tag = Le16(fmt);
      if (tag == FormatExtensible && size >= 40) tag = Le16(fmt + 24);  // sub-format GUID
      if (tag != FormatPcm) {
        error = "not PCM: " + path;
        return false;
      }
      out.channels = Le16(fmt + 2);
      out.sampleRate = static_cast<int32_t>(Le32(fmt + 4));
      out.blockAlign = Le16(fmt + 12);
      out.bitsPerSample = Le16(fmt + 14);
      if (out.channels == 0 || out.sampleRate <= 0 || out.blockAlign == 0) {
        error = "bad format chunk: " + path;
        return false;
      }
      haveFormat = true;
    } else if (memcmp(head, "data", 4) == 0) {
      if (!haveFormat) break;
      long here = ftell(f);
      fseek(f, 0, SEEK_END);
      long end = ftell(f);
      fseek(f, here, SEEK_SET);
      uint64_t available = end > here ? static_cast<uint64_t>(end - here) : 0;
      // A streaming writer may leave the size at 0 or all ones: take the rest.
      uint64_t bytes = (size == 0 || size == 0xFFFFFFFFu || size > available) ? available : size;
      dataBytes = bytes - bytes % static_cast<uint64_t>(out.blockAlign);
      return true;
    } else {
      fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR);
    }
  }
  error = "no format or data chunk: " + path;
  return false;
}

}  // namespace

bool LoadWav(const std::string& path, PcmSource& out, std::string& error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = "cannot open " + path;
    return false;
  }
  uint64_t bytes = 0;
  bool ok = ReadHeader(f, path, out, bytes, error);
  if (ok) {
    out.data.resize(static_cast<size_t>(bytes));
    if (bytes > 0 && fread(out.data.data(), 1, out.data.size(), f) != out.data.size()) {
      error = "short read: " + path;
      ok = false;
    }
  }
  fclose(f);
  return ok;
}

int64_t WavDurationMs(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  PcmSource header;
  uint64_t bytes = 0;
  std::string error;
  bool ok = ReadHeader(f, path, header, bytes, error);
  fclose(f);
  if (!ok) return -1;
  return static_cast<int64_t>(bytes / header.blockAlign * 1000 / header.sampleRate);
}

PcmSource Silence(int64_t milliseconds) {
  PcmSource s;
  s.data.assign(static_cast<size_t>(milliseconds * s.sampleRate / 1000) * s.blockAlign, 0);
  return s;
}

}  // namespace hostsim
