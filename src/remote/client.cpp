#include "remote/client.h"

#include "platform/platform.h"

namespace orvanta {

namespace {
constexpr uint64_t AddressBits = 0xFFFFFFFFull;
constexpr int PortShift = 32;

uint64_t Pack(ClientEndpoint client) {
  return (static_cast<uint64_t>(client.port) << PortShift) | client.ipv4;
}
}  // namespace

// No client until the first accepted datagram, also before Init marks it so.
std::atomic<uint64_t> ClientAddr{NoClientAddress};

ClientEndpoint LoadClient() {
  uint64_t word = ClientAddr.load(std::memory_order_acquire);
  return {static_cast<uint32_t>(word & AddressBits), static_cast<uint16_t>(word >> PortShift)};
}

void StoreClient(ClientEndpoint client) {
  ClientAddr.store(Pack(client), std::memory_order_release);
}

// Only the address says "no client"; the port is left as it was.
void ForgetClient() { ClientAddr.fetch_or(AddressBits, std::memory_order_acq_rel); }

void ResetClient() { ClientAddr.store(NoClientAddress, std::memory_order_release); }

int SendToClient(const uint8_t* data, int length) {
  ClientEndpoint client = LoadClient();  // one load: address and port belong together
  if (!client.known()) return -1;
  return platform::SendDatagram(client.ipv4, client.port, data, length);
}

}  // namespace orvanta
