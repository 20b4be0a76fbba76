#include "window_stress.h"

#include <algorithm>

#include "event_log.h"

namespace hostsim {

WindowStress::WindowStress(int32_t periodMs, orvanta::TOutModule* module,
                           const Transport& transport)
    : periodMs_(periodMs), module_(module), transport_(transport) {}

DWORD WindowStress::Tick(DWORD timeout) {
  if (SinceStartMs() >= nextMs_) Step();
  return std::min<DWORD>(timeout, static_cast<DWORD>(periodMs_));
}

void WindowStress::Step() {
  nextMs_ = SinceStartMs() + periodMs_;
  if (!transport_.Playing() || transport_.Paused()) return;
  switch (steps_++ % 8) {
    case 0: module_->Flush(module_->GetOutputTime()); break;
    case 1: module_->Pause(1); break;
    case 2: module_->Pause(0); break;
    case 3: module_->SetVolume(static_cast<int32_t>(steps_ & 255)); break;
    case 4: module_->SetPan(static_cast<int32_t>(steps_ % 255) - 127); break;
    case 5: module_->GetOutputTime(); break;
    case 6: module_->GetWrittenTime(); break;
    case 7: module_->Flush(module_->GetWrittenTime()); break;
  }
  if (steps_ % 1000 == 0) Log.Write("stress steps=%lld", static_cast<long long>(steps_));
}

void WindowStress::LogEnd() const {
  Log.Write("stress-end steps=%lld", static_cast<long long>(steps_));
}

}  // namespace hostsim
