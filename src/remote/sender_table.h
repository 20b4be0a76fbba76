// What the plugin keeps of each recent sender of commands: budgets of its
// own, so that one sender sending fast spends only its own, and whether a
// port of it is held as a reflector (a service that answers every datagram,
// told by its behaviour). A small table keyed by address (a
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
constexpr int32_t RefreshBurst = 8;
constexpr uint32_t RefreshEveryMs = 100;

// Status and folder answers to the polls of a sender that is not the
// client: AnswerBurst, then one every RefreshEveryMs.
constexpr int32_t AnswerBurst = 16;

// A datagram that arrives within QuickReplyUs after one the plugin sent its
// sender answers it (remote/client.h, AnswerRun). From NoRefreshRun
// answers in a row on, a command brings no refresh (what would feed a
// loop); from NoPressRun on it presses nothing either; at ReflectorStreak
// the port is held as a reflector for ReflectorHoldMs. One answer is
// chance (a handheld's command sent just after a block arrived) and is
// served in full.
constexpr uint32_t QuickReplyUs = 2000;
constexpr int NoRefreshRun = 2;
constexpr int NoPressRun = 4;
constexpr int ReflectorStreak = 10;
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
  TokenBucket answers;
  bool held;  // heldPort, as a reflector, since heldSince
  uint16_t heldPort;
  uint32_t heldSince;

  // Counts one datagram from port, whose sender had answered answerRun of
  // the plugin's datagrams in a row; answers whether it may act at all (not
  // from a port held as a reflector).
  bool Heard(uint16_t port, int answerRun, uint32_t now);
};

// The sender's entry, made (full budgets) when it has none.
Sender& SenderEntry(uint32_t ipv4, uint32_t now);
void ClearSenders();

}  // namespace orvanta
