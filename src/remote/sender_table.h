// What the plugin keeps of each recent sender of commands: budgets of its
// own, so that one sender sending fast spends only its own, and how quickly
// its datagrams follow the plugin's, so that a service that answers every
// datagram is told by its behaviour. A small table keyed by address (a
// sender that changes its port gets no fresh budget); when it is full the
// sender heard longest ago makes room. Touched only on the thread that
// dispatches commands.
#pragma once
#include <cstdint>

namespace orvanta {

constexpr int SenderSlots = 8;

// Presses (and stream-form commands): PressBurst back to back, then one
// every PressIntervalMs, per sender.
constexpr int32_t PressBurst = 16;
constexpr uint32_t PressIntervalMs = 20;
// Refreshes a sender's commands bring: RefreshBurst, then one every
// RefreshEveryMs, per sender; a command past it is handled without one.
constexpr int32_t RefreshBurst = 4;
constexpr uint32_t RefreshEveryMs = 100;

// A datagram that arrives within QuickReplyUs after one the plugin sent
// its sender reads as an answer to it. ReflectorStreak of them in a row
// hold the sender as a reflector for ReflectorHoldMs; from the second in a
// row on, one does nothing.
constexpr uint32_t QuickReplyUs = 2000;
constexpr int ReflectorStreak = 6;
constexpr uint32_t ReflectorHoldMs = 10000;

// A token bucket on the tick count, full when made.
struct TokenBucket {
  int32_t tokens;
  uint32_t tick;
  bool Take(uint32_t now, int32_t burst, uint32_t intervalMs);
};

struct Sender {
  uint32_t ipv4;
  uint32_t lastSeen;
  TokenBucket presses;
  TokenBucket refreshes;
  // Quick answers in a row from one port of the address (a service has
  // its own port; the address may hold a real client besides).
  uint16_t watchedPort;
  int quickStreak;
  bool held;  // the watched port, as a reflector, since heldSince
  uint32_t heldSince;

  // Counts one datagram from port; answers whether it may act (not from
  // the port held as a reflector, not the second quick answer in a row).
  bool Heard(uint16_t port, bool quick, uint32_t now);
};

// The sender's entry, made (full budgets) when it has none.
Sender& SenderEntry(uint32_t ipv4, uint32_t now);
void ClearSenders();

}  // namespace orvanta
