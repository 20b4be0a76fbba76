#include "os/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace orvanta::desktop {

namespace {

using Steady = std::chrono::steady_clock;
const Steady::time_point Start = Steady::now();

std::atomic<ClockSource*> source{nullptr};

}  // namespace

double NowMs() {
  if (ClockSource* s = source.load()) return s->NowMs();
  return std::chrono::duration<double, std::milli>(Steady::now() - Start).count();
}

void SleepMs(double ms) {
  if (ms <= 0) return;
  if (ClockSource* s = source.load()) return s->SleepMs(ms);
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

void SleepUntilMs(double at) { SleepMs(at - NowMs()); }

void UseClockSource(ClockSource* s) { source.store(s); }

}  // namespace orvanta::desktop
