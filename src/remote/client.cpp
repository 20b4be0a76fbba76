#include "remote/client.h"

#include "platform/platform.h"
#include "proto/wire.h"
#include "remote/sender_table.h"

namespace orvanta {

namespace {
constexpr uint64_t AddressBits = 0xFFFFFFFFull;
constexpr uint64_t EndpointBits = 0xFFFFFFFFFFFFull;  // address and port
constexpr int PortShift = 32;
constexpr int FormShift = 48;
constexpr uint64_t FormMask = 0xFF;

uint64_t Pack(ClientEndpoint client, uint32_t form = StreamFormAdpcm) {
  return (static_cast<uint64_t>(form & FormMask) << FormShift) |
         (static_cast<uint64_t>(client.port) << PortShift) | client.ipv4;
}

ClientEndpoint EndpointOf(uint64_t word) {
  return {static_cast<uint32_t>(word & AddressBits), static_cast<uint16_t>(word >> PortShift)};
}

bool Same(ClientEndpoint a, ClientEndpoint b) { return a.ipv4 == b.ipv4 && a.port == b.port; }

// When the lossless form was last asked for.
std::atomic<uint32_t> FormAskedTick{0};
// Where and when (platform::MicroTick) the last datagram went. Written by
// both sending threads: a reading that pairs one's endpoint with the
// other's time is off by one datagram at most.
std::atomic<uint64_t> LastSentTo{NoClientAddress};
std::atomic<uint64_t> LastSentUs{0};
}  // namespace

// No client until the first accepted datagram, also before Init marks it so.
std::atomic<uint64_t> ClientAddr{NoClientAddress};

ClientEndpoint LoadClient() { return EndpointOf(ClientAddr.load(std::memory_order_acquire)); }

void StoreClient(ClientEndpoint client) {
  const uint64_t endpoint = Pack(client);
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  uint64_t next;
  do {
    next = (word & EndpointBits) == endpoint ? word : endpoint;
  } while (!ClientAddr.compare_exchange_weak(word, next, std::memory_order_acq_rel));
}

void StoreClientForm(ClientEndpoint client, uint32_t form) {
  FormAskedTick.store(platform::TickCount(), std::memory_order_release);
  ClientAddr.store(Pack(client, form), std::memory_order_release);
}

ClientTarget LoadClientTarget() {
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  uint32_t form = static_cast<uint32_t>((word >> FormShift) & FormMask);
  if (form == StreamFormPcm &&
      platform::TickCount() - FormAskedTick.load(std::memory_order_acquire) >= LosslessHoldMs)
    form = StreamFormAdpcm;
  return {EndpointOf(word), form};
}

int SendToEndpoint(ClientEndpoint endpoint, const uint8_t* data, int length) {
  if (!endpoint.known()) return -1;
  // Noted before the send: an answer may arrive before sendto returns.
  LastSentTo.store(Pack(endpoint), std::memory_order_relaxed);
  LastSentUs.store(platform::MicroTick(), std::memory_order_relaxed);
  return platform::SendDatagram(endpoint.ipv4, endpoint.port, data, length);
}

void ClientUnreachable(ClientEndpoint endpoint) {
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  while (Same(EndpointOf(word), endpoint) &&
         !ClientAddr.compare_exchange_weak(word, (word & EndpointBits) | AddressBits,
                                           std::memory_order_acq_rel)) {
  }
}

bool IsQuickAnswer(ClientEndpoint sender, uint64_t nowUs) {
  if (!Same(EndpointOf(LastSentTo.load(std::memory_order_relaxed)), sender)) return false;
  const uint64_t sentUs = LastSentUs.load(std::memory_order_relaxed);
  // Arrived before the send: it cannot answer it.
  return nowUs >= sentUs && nowUs - sentUs < QuickReplyUs;
}

// Only the address says "no client"; the port is left as it was, and the
// form goes back to the handheld's.
void ForgetClient() {
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  while (!ClientAddr.compare_exchange_weak(word, (word & EndpointBits) | AddressBits,
                                           std::memory_order_acq_rel)) {
  }
}

void ResetClient() {
  ClientAddr.store(NoClientAddress, std::memory_order_release);
  LastSentTo.store(NoClientAddress, std::memory_order_relaxed);
  LastSentUs.store(0, std::memory_order_relaxed);
}

int SendToClient(const uint8_t* data, int length) {
  // One load: address and port belong together.
  return SendToEndpoint(LoadClient(), data, length);
}

}  // namespace orvanta
