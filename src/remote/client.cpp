#include "remote/client.h"

#include <mutex>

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
// Where and when (platform::MicroTick) the last datagram went, and how its
// receiver answers (AnswerRun). Sends come from two threads, arrivals from
// the receive thread: the lock is held for a few assignments only.
struct AnswerWatch {
  uint64_t endpoint = NoClientAddress;
  uint64_t sentUs = 0;
  int unanswered = 0;  // sends not answered yet, at most MaxUnanswered
  int run = 0;
};
std::mutex WatchLock;
AnswerWatch Watch;
// A browse command's two refreshes are four sends back to back; one more
// unanswered ends a run.
constexpr int MaxUnanswered = 4;

void NoteSend(ClientEndpoint endpoint) {
  const uint64_t now = platform::MicroTick();
  std::lock_guard<std::mutex> hold(WatchLock);
  if (Watch.endpoint != Pack(endpoint)) {
    Watch = AnswerWatch{Pack(endpoint), now, 1, 0};
    return;
  }
  Watch.sentUs = now;
  if (++Watch.unanswered > MaxUnanswered) {
    Watch.unanswered = MaxUnanswered;
    Watch.run = 0;
  }
}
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
  if (next != word) platform::StreamClientMoved();
}

void StoreClientForm(ClientEndpoint client, uint32_t form) {
  FormAskedTick.store(platform::TickCount(), std::memory_order_release);
  const uint64_t word = ClientAddr.exchange(Pack(client, form), std::memory_order_acq_rel);
  if ((word & EndpointBits) != (Pack(client) & EndpointBits)) platform::StreamClientMoved();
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
  NoteSend(endpoint);
  return platform::SendDatagram(endpoint.ipv4, endpoint.port, data, length);
}

void ClientUnreachable(ClientEndpoint endpoint) {
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  while (Same(EndpointOf(word), endpoint) &&
         !ClientAddr.compare_exchange_weak(word, (word & EndpointBits) | AddressBits,
                                           std::memory_order_acq_rel)) {
  }
}

int AnswerRun(ClientEndpoint sender, uint64_t nowUs) {
  std::lock_guard<std::mutex> hold(WatchLock);
  if (Watch.endpoint != Pack(sender)) return 0;
  // Arrived before the send, or long after: no answer to it.
  if (nowUs < Watch.sentUs || nowUs - Watch.sentUs >= QuickReplyUs) {
    Watch.run = 0;
    return 0;
  }
  // One answer for each send: a datagram with none left to answer (a
  // burst, a flood) is no answer, and ends the run.
  // One answer for each send: a datagram with none left to answer (a
  // burst, a flood) is no answer, and ends the run.
  if (Watch.unanswered == 0) {
    Watch.run = 0;
  } else {
    --Watch.unanswered;
    ++Watch.run;
  }
  return Watch.run;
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
  std::lock_guard<std::mutex> hold(WatchLock);
  Watch = AnswerWatch{};
}

int SendToClient(const uint8_t* data, int length) {
  // One load: address and port belong together.
  return SendToEndpoint(LoadClient(), data, length);
}

}  // namespace orvanta
