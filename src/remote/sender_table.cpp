#include "remote/sender_table.h"

namespace orvanta {

namespace {
Sender Senders[SenderSlots];
int Used = 0;
}  // namespace

bool TokenBucket::Take(uint32_t now, int32_t burst, uint32_t intervalMs) {
  const uint32_t earned = (now - tick) / intervalMs;  // modulo 2^32
  if (earned > 0) {
    const int64_t sum = static_cast<int64_t>(tokens) + earned;
    tokens = sum > burst ? burst : static_cast<int32_t>(sum);
    tick += earned * intervalMs;
  }
  if (tokens == 0) return false;
  --tokens;
  return true;
}

bool Sender::Heard(uint16_t port, int answerRun, uint32_t now) {
  lastSeen = now;
  if (held && now - heldSince < ReflectorHoldMs && port == heldPort) return false;
  if (answerRun >= ReflectorStreak) {
    held = true;
    heldPort = port;
    heldSince = now;
    return false;
  }
  return true;
}

Sender& SenderEntry(uint32_t ipv4, uint32_t now) {
  int oldest = 0;
  for (int i = 0; i < Used; ++i) {
    if (Senders[i].ipv4 == ipv4) return Senders[i];
    if (now - Senders[i].lastSeen > now - Senders[oldest].lastSeen) oldest = i;
  }
  Sender& entry = Used < SenderSlots ? Senders[Used++] : Senders[oldest];
  entry = Sender{ipv4, now, {PressBurst, now}, {RefreshBurst, now}, {AnswerBurst, now}, false,
                 0,    0};
  return entry;
}

void ClearSenders() { Used = 0; }

}  // namespace orvanta
