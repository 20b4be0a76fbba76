#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <future>
#include <thread>

#include "audio_device.h"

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

}  // namespace

std::unique_ptr<AudioDevice> AudioDevice::OpenDefault(int sampleRate, int latencyMs,
                                                      std::string& error) {
  pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sampleRate), 2};
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(latencyMs) * 1000, &spec));
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(-1);
  attr.fragsize = uint32_t(-1);
  // pa_simple_new blocks until the server answers: bounded here, so that a
  // server that never answers is an error, not a hang.
  struct Result {
    pa_simple* s;
    int code;
  };
  auto opening = std::async(std::launch::async, [spec, attr] {
    int code = 0;
    pa_simple* s = pa_simple_new(nullptr, "orvanta-remote", PA_STREAM_PLAYBACK, nullptr,
                                 "Orvanta stream", &spec, nullptr, &attr, &code);
    return Result{s, code};
  });
  if (opening.wait_for(ConnectBound) != std::future_status::ready) {
    error = "no sound device: the PulseAudio server did not answer within 5 s";
    // The opening thread is left to end by itself; the process does not wait for it.
    new std::future<Result>(std::move(opening));
    return nullptr;
  }
  Result r = opening.get();
  if (!r.s) {
    error = std::string("no sound device: PulseAudio: ") + pa_strerror(r.code);
    return nullptr;
  }
  return std::make_unique<PulseDevice>(r.s);
}

}  // namespace orvanta::desktop
