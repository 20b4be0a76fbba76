#include <windows.h>
#include <mmsystem.h>

#include <cstring>
#include <vector>

#include "os/audio_device.h"

namespace orvanta::desktop {

namespace {

// The card's queue: Buffers headers of up to BufferFrames frames each.
constexpr int Buffers = 8;

std::string MmError(MMRESULT code) {
  char text[MAXERRORLENGTH] = "";
  waveOutGetErrorTextA(code, text, sizeof text);
  return text[0] ? std::string(text) : "error " + std::to_string(code);
}

class WaveOutDevice : public AudioDevice {
 public:
  WaveOutDevice(HWAVEOUT out, HANDLE done, size_t bufferFrames)
      : out_(out), done_(done), frames_(bufferFrames) {
    for (Slot& s : slots_) {
      s.data.resize(frames_ * 2);
      std::memset(&s.header, 0, sizeof s.header);
      s.header.dwFlags = WHDR_DONE;
    }
  }
  ~WaveOutDevice() override {
    waveOutReset(out_);
    for (Slot& s : slots_)
      if (s.prepared) waveOutUnprepareHeader(out_, &s.header, sizeof s.header);
    waveOutClose(out_);
    CloseHandle(done_);
  }

  bool Write(const int16_t* frames, size_t count, std::string& error) override {
    while (count > 0) {
      Slot& s = slots_[next_];
      // The oldest header comes back once the card has played it.
      while (!(s.header.dwFlags & WHDR_DONE)) WaitForSingleObject(done_, 100);
      if (s.prepared) waveOutUnprepareHeader(out_, &s.header, sizeof s.header);
      const size_t n = count < frames_ ? count : frames_;
      std::memcpy(s.data.data(), frames, n * 4);
      std::memset(&s.header, 0, sizeof s.header);
      s.header.lpData = reinterpret_cast<LPSTR>(s.data.data());
      s.header.dwBufferLength = DWORD(n * 4);
      MMRESULT r = waveOutPrepareHeader(out_, &s.header, sizeof s.header);
      if (r == MMSYSERR_NOERROR) r = waveOutWrite(out_, &s.header, sizeof s.header);
      if (r != MMSYSERR_NOERROR) {
        error = "sound device: " + MmError(r);
        return false;
      }
      s.prepared = true;
      next_ = (next_ + 1) % Buffers;
      frames += n * 2;
      count -= n;
    }
    return true;
  }

  void Drain() override {
    for (Slot& s : slots_)
      while (!(s.header.dwFlags & WHDR_DONE)) WaitForSingleObject(done_, 100);
  }

 private:
  struct Slot {
    WAVEHDR header;
    std::vector<int16_t> data;
    bool prepared = false;
  };
  HWAVEOUT out_;
  HANDLE done_;
  size_t frames_;
  Slot slots_[Buffers];
  int next_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::OpenDefault(int sampleRate, int latencyMs,
                                                      std::string& error) {
  if (waveOutGetNumDevs() == 0) {
    error = "no sound device: Windows reports no audio output";
    return nullptr;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = DWORD(sampleRate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = DWORD(sampleRate) * 4;
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT out = nullptr;
  MMRESULT r = waveOutOpen(&out, WAVE_MAPPER, &format, DWORD_PTR(done), 0, CALLBACK_EVENT);
  if (r != MMSYSERR_NOERROR) {
    CloseHandle(done);
    error = "no sound device: " + MmError(r);
    return nullptr;
  }
  // The whole queue holds about latencyMs.
  size_t frames = size_t(sampleRate) * size_t(latencyMs) / 1000 / Buffers;
  if (frames < 256) frames = 256;
  return std::make_unique<WaveOutDevice>(out, done, frames);
}

}  // namespace orvanta::desktop
