#include "remote/dispatch.h"

#include "browser/folder_tree.h"
#include "platform/platform.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/refresh.h"
#include "settings/settings.h"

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

// The command budget, a token bucket on the tick count: CommandBurst tokens
// when full, one more every CommandIntervalMs. Touched only on the thread
// that opened the endpoint.
int32_t CommandTokens = CommandBurst;
uint32_t TokenTick = 0;
bool TokenClockStarted = false;

bool TakeCommandToken() {
  const uint32_t now = platform::TickCount();
  if (!TokenClockStarted) {
    TokenClockStarted = true;
    TokenTick = now;
  }
  const uint32_t earned = (now - TokenTick) / CommandIntervalMs;  // modulo 2^32
  if (earned > 0) {
    const int64_t tokens = static_cast<int64_t>(CommandTokens) + earned;
    CommandTokens = tokens > CommandBurst ? CommandBurst : static_cast<int32_t>(tokens);
    TokenTick += earned * CommandIntervalMs;
  }
  if (CommandTokens == 0) return false;
  --CommandTokens;
  return true;
}

// A stream-form command: the form it asks for; NoStreamForm for any other
// command (an unknown form asks for the handheld's, the one every client
// can decode).
constexpr uint32_t NoStreamForm = 0xFFFFFFFF;
uint32_t StreamFormAsked(const Command& command) {
  if (!command.browse || (command.browseWord >> 24) != BrowseStreamForm) return NoStreamForm;
  const uint32_t form = command.browseWord & BrowseIndexMask;
  return form == StreamFormPcm ? StreamFormPcm : StreamFormAdpcm;
}

}  // namespace

bool IsAcceptedSource(uint32_t ipv4) {
  for (const Network& n : AcceptedNetworks)
    if ((ipv4 & n.mask) == n.base) return true;
  return false;
}

void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort) {
  if (length == DatagramBytes) return;
  // A forged public source must get nothing back, not even a refresh.
  if (!IsAcceptedSource(senderIpv4) || senderPort < FirstClientPort) return;
  Command command = ParseCommand(data, length);
  const uint32_t form = StreamFormAsked(command);
  if (form != NoStreamForm) {
    StoreClientForm({senderIpv4, senderPort}, form);
  } else {
    StoreClient({senderIpv4, senderPort});
  }
  if (!TakeCommandToken()) return;

  // A stream-form command is a browse word that moves nothing: it brings
  // the browse command's two refreshes, as any plugin answers it.
  if (command.browse) {
    HandleBrowse(command.browseWord, ScanExt);
    RefreshRemote(true);  // the browse command's own refresh
  } else {
    HandleTransport(command.transportFlags);
  }
  RefreshRemote(true);
}

void ResetDispatch() {
  CommandTokens = CommandBurst;
  TokenTick = 0;
  TokenClockStarted = false;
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

namespace orvanta::platform {

void DatagramReceived(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort) {
  DispatchDatagram(data, length, senderIpv4, senderPort);
}

}  // namespace orvanta::platform
