// Which HTTP connections the bridge keeps when more come than it takes.
// A connection that has not sent a whole request yet (its head still on
// the way, or waiting for the next one) holds its slot only until a new
// connection needs it: a new one from an address at its own bound takes
// the slot of that address's oldest such connection, and one that finds
// the server full takes the oldest such connection's of all. Only when
// every connection in the way is busy with a request is the new one
// refused. So connections that trickle a request head, however many, can
// delay a browser's next request by a reconnect at most.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace orvanta::web {

class ConnectionSlots {
 public:
  ConnectionSlots(size_t total, size_t perAddress) : total_(total), perAddress_(perAddress) {}

  // A new connection from address: its id, or 0 when it is refused. The
  // connections to close to make room for it are appended to evict (and
  // are no longer counted).
  uint64_t Open(const std::string& address, std::vector<uint64_t>& evict);
  // A whole request came: the connection is busy with it until Waiting.
  void Requested(uint64_t id) { Mark(id, false); }
  void Waiting(uint64_t id) { Mark(id, true); }
  void Closed(uint64_t id);

  size_t open() const { return entries_.size(); }
  size_t OpenFrom(const std::string& address) const;

 private:
  struct Entry {
    uint64_t id;
    std::string address;
    bool waiting;
  };
  void Mark(uint64_t id, bool waiting);
  // Removes the oldest waiting entry (of address, unless empty): its id, 0 if none.
  uint64_t EvictOldest(const std::string* address);

  size_t total_, perAddress_;
  std::list<Entry> entries_;  // oldest first
  uint64_t next_ = 1;
};

}  // namespace orvanta::web
