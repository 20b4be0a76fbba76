#include "remote/client.h"

#include "platform/platform.h"
#include "proto/wire.h"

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
  ClientAddr.store(Pack(client, form), std::memory_order_release);
}

ClientTarget LoadClientTarget() {
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  return {EndpointOf(word), static_cast<uint32_t>((word >> FormShift) & FormMask)};
}

int SendToEndpoint(ClientEndpoint endpoint, const uint8_t* data, int length) {
  if (!endpoint.known()) return -1;
  return platform::SendDatagram(endpoint.ipv4, endpoint.port, data, length);
}

// Only the address says "no client"; the port is left as it was, and the
// form goes back to the handheld's.
void ForgetClient() {
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  while (!ClientAddr.compare_exchange_weak(word, (word & EndpointBits) | AddressBits,
                                           std::memory_order_acq_rel)) {
  }
}

void ResetClient() { ClientAddr.store(NoClientAddress, std::memory_order_release); }

int SendToClient(const uint8_t* data, int length) {
  // One load: address and port belong together.
  return SendToEndpoint(LoadClient(), data, length);
}

}  // namespace orvanta
