#include "schedule.h"

#include <algorithm>
#include <utility>

#include "event_log.h"

namespace hostsim {

Schedule::Schedule(std::vector<ScheduledActions> items) : items_(std::move(items)) {
  // Actions of the same time keep the order of the command line.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const ScheduledActions& a, const ScheduledActions& b) {
                     return a.atMs < b.atMs;
                   });
}

DWORD Schedule::WaitMs() const {
  if (next_ >= items_.size()) return INFINITE;
  int64_t wait = items_[next_].atMs - SinceStartMs();
  return wait <= 0 ? 0 : static_cast<DWORD>(wait);
}

const std::string* Schedule::TakeDue() {
  if (next_ >= items_.size() || items_[next_].atMs > SinceStartMs()) return nullptr;
  return &items_[next_++].actions;
}

}  // namespace hostsim
