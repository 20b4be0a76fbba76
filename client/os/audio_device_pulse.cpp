#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "os/audio_device_linux.h"

namespace orvanta::desktop {

namespace {

// A server that takes longer than this to answer counts as none.
constexpr auto ConnectBound = std::chrono::seconds(5);

class PulseDevice : public AudioDevice {
 public:
  explicit PulseDevice(pa_simple* s) : s_(s) {}
  ~PulseDevice() override { pa_simple_free(s_); }
  bool Write(const int16_t* frames, size_t count, std::string& error) override {
    int code = 0;
    if (pa_simple_write(s_, frames, count * 4, &code) < 0) {
      error = std::string("sound device: ") + pa_strerror(code);
      return false;
    }
    return true;
  }
  void Drain() override {
    int code = 0;
    pa_simple_drain(s_, &code);
  }

 private:
  pa_simple* s_;
};

// The server's buffer: latencyMs of sound, the rest as it likes.
pa_buffer_attr Buffering(const pa_sample_spec& format, int latencyMs) {
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(latencyMs) * 1000, &format));
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.fragsize = uint32_t(-1);
  return attr;
}

// pa_simple_new blocks until the server answers: it runs on a thread of
// its own and is waited for within a bound, so that a server that never
// answers is an error, not a hang. A connection that comes after the
// bound is freed by that thread.
struct Opening {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false, abandoned = false;
  pa_simple* s = nullptr;
  int code = 0;
};

void StartOpening(const std::shared_ptr<Opening>& opening, pa_sample_spec format,
                  pa_buffer_attr attr) {
  std::thread([opening, format, attr] {
    int code = 0;
    pa_simple* s = pa_simple_new(nullptr, "orvanta-remote", PA_STREAM_PLAYBACK, nullptr,
                                 "Orvanta stream", &format, nullptr, &attr, &code);
    std::lock_guard<std::mutex> lock(opening->mutex);
    if (opening->abandoned) {
      if (s) pa_simple_free(s);
      return;
    }
    opening->s = s;
    opening->code = code;
    opening->finished = true;
    opening->done.notify_all();
  }).detach();
}

}  // namespace

std::unique_ptr<AudioDevice> OpenPulse(int sampleRate, int latencyMs, std::string& error) {
  pa_sample_spec format{PA_SAMPLE_S16LE, uint32_t(sampleRate), 2};
  auto opening = std::make_shared<Opening>();
  StartOpening(opening, format, Buffering(format, latencyMs));
  std::unique_lock<std::mutex> lock(opening->mutex);
  if (!opening->done.wait_for(lock, ConnectBound, [&] { return opening->finished; })) {
    opening->abandoned = true;
    error = "PulseAudio: the server did not answer within 5 s";
    return nullptr;
  }
  struct {
    pa_simple* s;
    int code;
  } r{opening->s, opening->code};
  if (!r.s) {
    error = std::string("PulseAudio: ") + pa_strerror(r.code);
    return nullptr;
  }
  return std::make_unique<PulseDevice>(r.s);
}

}  // namespace orvanta::desktop
