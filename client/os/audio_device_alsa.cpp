#include <alsa/asoundlib.h>

#include <chrono>
#include <thread>

#include "os/audio_device_linux.h"

namespace orvanta::desktop {

namespace {

// alsa-lib prints its own diagnostics; the error returned says enough.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaDevice : public AudioDevice {
 public:
  AlsaDevice(snd_pcm_t* pcm, int rate, int latencyMs) : pcm_(pcm), rate_(rate), ahead_(latencyMs) {}
  ~AlsaDevice() override { snd_pcm_close(pcm_); }

  bool Write(const int16_t* frames, size_t count, std::string& error) override {
    // A device that takes frames faster than they play (ALSA's null device
    // takes them at once) is held to the clock: never more than the
    // latency ahead of real time.
    const auto now = std::chrono::steady_clock::now();
    if (written_ == 0) start_ = now;
    const auto due = start_ + std::chrono::microseconds(written_ * 1000000 / uint64_t(rate_)) -
                     std::chrono::milliseconds(ahead_);
    if (due > now) std::this_thread::sleep_until(due);
    size_t done = 0;
    while (done < count) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames + 2 * done, count - done);
      if (n < 0) n = snd_pcm_recover(pcm_, int(n), 1);  // an underrun: start again
      if (n < 0) {
        error = std::string("sound device: ALSA: ") + snd_strerror(int(n));
        return false;
      }
      done += size_t(n);
    }
    written_ += count;
    return true;
  }

  void Drain() override { snd_pcm_drain(pcm_); }

 private:
  snd_pcm_t* pcm_;
  int rate_;
  int ahead_;
  uint64_t written_ = 0;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace

std::unique_ptr<AudioDevice> OpenAlsa(int sampleRate, int latencyMs, std::string& error) {
  snd_lib_error_set_handler(Quiet);
  snd_pcm_t* pcm = nullptr;
  // Non-blocking open: a device held by another program is an error, not a wait.
  int r = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (r >= 0) r = snd_pcm_nonblock(pcm, 0);
  if (r >= 0)
    r = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                           unsigned(sampleRate), 1, unsigned(latencyMs) * 1000);
  if (r < 0) {
    if (pcm) snd_pcm_close(pcm);
    error = std::string("ALSA: ") + snd_strerror(r);
    return nullptr;
  }
  return std::make_unique<AlsaDevice>(pcm, sampleRate, latencyMs);
}

}  // namespace orvanta::desktop
