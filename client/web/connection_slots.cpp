#include "connection_slots.h"

namespace orvanta::web {

size_t ConnectionSlots::OpenFrom(const std::string& address) const {
  size_t n = 0;
  for (const Entry& e : entries_) n += e.address == address ? 1 : 0;
  return n;
}

uint64_t ConnectionSlots::EvictOldest(const std::string* address) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!it->waiting || (address && it->address != *address)) continue;
    const uint64_t id = it->id;
    entries_.erase(it);
    return id;
  }
  return 0;
}

uint64_t ConnectionSlots::Open(const std::string& address, std::vector<uint64_t>& evict) {
  if (OpenFrom(address) >= perAddress_) {
    const uint64_t id = EvictOldest(&address);
    if (id == 0) return 0;
    evict.push_back(id);
  }
  if (entries_.size() >= total_) {
    const uint64_t id = EvictOldest(nullptr);
    if (id == 0) return 0;
    evict.push_back(id);
  }
  entries_.push_back({next_, address, true});
  return next_++;
}

void ConnectionSlots::Mark(uint64_t id, bool waiting) {
  for (Entry& e : entries_)
    if (e.id == id) e.waiting = waiting;
}

void ConnectionSlots::Closed(uint64_t id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->id == id) {
      entries_.erase(it);
      return;
    }
  }
}

}  // namespace orvanta::web
