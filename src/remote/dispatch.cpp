#include "remote/dispatch.h"

#include "browser/folder_tree.h"
#include "frame/host_messages.h"
#include "platform/platform.h"
#include "remote/client.h"
#include "remote/datagrams.h"
#include "remote/refresh.h"

namespace orvanta {

namespace {

struct Network {
  uint32_t base;
  uint32_t mask;
};

// IPv4 sources a handheld on the local network can have.
constexpr Network AcceptedNetworks[] = {
    {0x7F000000, 0xFF000000},  // 127/8 loopback
    {0x0A000000, 0xFF000000},  // 10/8 private
    {0xAC100000, 0xFFF00000},  // 172.16/12 private
    {0xC0A80000, 0xFFFF0000},  // 192.168/16 private
    {0xA9FE0000, 0xFFFF0000},  // 169.254/16 link-local
    {0x64400000, 0xFFC00000},  // 100.64/10 shared (carrier-grade NAT)
};

// Commands normally arrive on the host window's own thread, where the seam
// calls the window directly; this only bounds a press sent from elsewhere.
constexpr uint32_t ButtonTimeoutMs = 2000;

}  // namespace

bool IsAcceptedSource(uint32_t ipv4) {
  for (const Network& n : AcceptedNetworks)
    if ((ipv4 & n.mask) == n.base) return true;
  return false;
}

void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort) {
  // A forged public source must get nothing back, not even a refresh.
  if (!IsAcceptedSource(senderIpv4)) return;
  StoreClient({senderIpv4, senderPort});

  Command command = ParseCommand(data, length);
  if (command.browse) {
    HandleBrowse(command.browseWord);
  } else {
    HandleTransport(command.transportFlags);
  }
  RefreshRemote(true);
}

void HandleTransport(uint8_t flags) {
  constexpr uintptr_t Buttons[] = {host::ButtonPrev, host::ButtonPlay, host::ButtonPause,
                                   host::ButtonStop, host::ButtonNext};
  for (int bit = 0; bit < 5; ++bit) {
    if (flags & (1u << bit))
      platform::SendHostMessage(host::WmCommand, Buttons[bit], 0, ButtonTimeoutMs);
  }
}

}  // namespace orvanta
