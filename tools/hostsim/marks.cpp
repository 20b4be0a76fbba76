#include "marks.h"

#include "event_log.h"

namespace hostsim {

namespace {

// The stamp travels in lParam, 32 bits on the i686 build: microseconds
// modulo 2^32, read back as an unsigned difference (good for 71 minutes).
uint32_t StampNow() { return static_cast<uint32_t>(NowMicros()); }

}  // namespace

bool Marks::Start(HWND window, UINT message, int intervalMs) {
  window_ = window;
  message_ = message;
  intervalMs_ = intervalMs;
  windowStart_ = NowMicros();
  stop_ = false;
  thread_ = CreateThread(nullptr, 0, Post, this, 0, nullptr);
  return thread_ != nullptr;
}

void Marks::Stop() {
  if (thread_ == nullptr) return;
  stop_ = true;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  if (windowCount_ > 0) LogWindow();
  Log.Write("marks-end count=%lld max_delay_us=%lld", static_cast<long long>(totalCount_),
            static_cast<long long>(totalMax_));
}

DWORD WINAPI Marks::Post(LPVOID param) {
  auto* self = static_cast<Marks*>(param);
  while (!self->stop_) {
    PostMessageA(self->window_, self->message_, 0, static_cast<LPARAM>(StampNow()));
    Sleep(static_cast<DWORD>(self->intervalMs_));
  }
  return 0;
}

void Marks::Arrived(LPARAM posted) {
  const int64_t waited = static_cast<uint32_t>(StampNow() - static_cast<uint32_t>(posted));
  ++windowCount_;
  ++totalCount_;
  if (waited > windowMax_) windowMax_ = waited;
  if (waited > totalMax_) totalMax_ = waited;
  if (NowMicros() - windowStart_ >= 1000000) LogWindow();
}

void Marks::LogWindow() {
  Log.Write("marks count=%lld max_delay_us=%lld", static_cast<long long>(windowCount_),
            static_cast<long long>(windowMax_));
  windowStart_ = NowMicros();
  windowCount_ = 0;
  windowMax_ = 0;
}

}  // namespace hostsim
