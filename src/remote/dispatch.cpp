#include "remote/dispatch.h"

#include <cstring>

#include "browser/folder_tree.h"
#include "platform/platform.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/command_queue.h"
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

// The command forms a handheld sends, each told by its first word and
// followed by nothing but zeros up to CommandBufferBytes (a handheld may
// send a fixed-size buffer). A new form is a new row.
struct CommandForm {
  bool (*opens)(uint32_t firstWord);
  int bytes;  // the command's own bytes, the first word included
};

constexpr uint32_t ButtonBits =
    TransportPrev | TransportPlay | TransportPause | TransportStop | TransportNext;

bool IsBrowseMark(uint32_t word) { return word == BrowseMark; }
bool HasOnlyButtonBits(uint32_t word) { return (word & ~ButtonBits) == 0; }

constexpr CommandForm CommandForms[] = {
    {IsBrowseMark, 8},       // the mark, then the browse word
    {HasOnlyButtonBits, 4},  // transport flags
};

bool ZerosFrom(const uint8_t* data, int from, int length) {
  const int end = length < CommandBufferBytes ? length : CommandBufferBytes;
  for (int i = from; i < end; ++i)
    if (data[i] != 0) return false;
  return true;
}

// A stream-form command: the form it asks for; NoStreamForm for any other
// command (an unknown form asks for the handheld's, the one every client
// can decode).
constexpr uint32_t NoStreamForm = 0xFFFFFFFF;
uint32_t StreamFormAsked(const Command& command) {
  if (!command.browse || (command.browseWord >> BrowseOperationShift) != BrowseStreamForm)
    return NoStreamForm;
  const uint32_t form = command.browseWord & BrowseIndexMask;
  return form == StreamFormPcm ? StreamFormPcm : StreamFormAdpcm;
}

}  // namespace

bool IsCommandDatagram(const uint8_t* data, int length) {
  // A command comes whole: a service that answers with none, or only a
  // few, of the request's first bytes sends no command back.
  if (length < 4 || length == DatagramBytes) return false;
  const uint32_t first = GetU32(data);
  for (const CommandForm& form : CommandForms)
    if (form.opens(first)) return length >= form.bytes && ZerosFrom(data, form.bytes, length);
  return false;
}

bool IsCommandFromClient(const uint8_t* data, int length, uint32_t senderIpv4,
                         uint16_t senderPort) {
  // A forged public source must get nothing back, not even a refresh.
  return IsAcceptedSource(senderIpv4) && senderPort >= FirstClientPort &&
         IsCommandDatagram(data, length);
}

bool IsAcceptedSource(uint32_t ipv4) {
  for (const Network& n : AcceptedNetworks)
    if ((ipv4 & n.mask) == n.base) return true;
  return false;
}

void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort) {
  if (!IsCommandFromClient(data, length, senderIpv4, senderPort)) return;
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
    HandleBrowse(command.browseWord, ScanExt.get());
    RefreshRemote(true);  // the browse command's own refresh
  } else {
    HandleTransport(command.transportFlags);
  }
  RefreshRemote(true);
}

void ResetDispatch() {
  ClearCommandQueue();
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
