#include "pcm_source.h"

#include <cstddef>
#include <utility>

#include "proto/wav.h"

namespace hostsim {

namespace {

// The file read whole and parsed; bytes keeps it all.
bool Parse(const std::string& path, std::vector<uint8_t>& bytes, orvanta::WavLayout& layout,
           std::string& error) {
  if (orvanta::LoadFile(path, bytes, error) &&
      orvanta::ParseWav(bytes.data(), bytes.size(), layout, error))
    return true;
  error = path + ": " + error;
  return false;
}

}  // namespace

bool LoadWav(const std::string& path, PcmSource& out, std::string& error) {
  std::vector<uint8_t> bytes;
  orvanta::WavLayout layout;
  if (!Parse(path, bytes, layout, error)) return false;
  out.sampleRate = static_cast<int32_t>(layout.format.sampleRate);
  out.channels = layout.format.channels;
  out.bitsPerSample = layout.format.bitsPerSample;
  out.blockAlign = layout.format.blockAlign;
  // The samples moved to the front of the file's own buffer: no second copy.
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(layout.dataOffset));
  bytes.resize(layout.dataBytes);
  out.data = std::move(bytes);
  return true;
}

int64_t WavDurationMs(const std::string& path) {
  std::vector<uint8_t> bytes;
  orvanta::WavLayout layout;
  std::string error;
  if (!Parse(path, bytes, layout, error)) return -1;
  return static_cast<int64_t>(layout.dataBytes / layout.format.blockAlign * 1000 /
                              layout.format.sampleRate);
}

PcmSource Silence(int64_t milliseconds) {
  PcmSource s;
  s.data.assign(static_cast<size_t>(milliseconds * s.sampleRate / 1000) * s.blockAlign, 0);
  return s;
}

}  // namespace hostsim
