#include "remote/dispatch.h"

#include <cstring>

#include "browser/folder_tree.h"
#include "platform/platform.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/command_queue.h"
#include "remote/refresh.h"
#include "remote/sender_table.h"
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

// A poll from a sender that is not the client takes the stream only from a
// client not heard from this long: a sender that polls faster takes
// nothing from a client still there, while a press (a user's doing) always
// takes it.
constexpr uint32_t IdleClientMs = 30000;
// When the client last sent a command. Touched only on the dispatching thread.
uint32_t ClientHeardTick = 0;

// The plugin's own datagrams, at their own sizes: echoed or forged back, or
// another plugin's, they are no commands. An audio datagram opens with a
// block position (a multiple of BlockSamples), bit 6 of byte 3 clear, and
// a step index of at most 88 in bytes 6-7.
bool IsOwnDatagram(const uint8_t* d, int length) {
  if (length == PcmDatagramBytes) return d[0] == KindPcm && d[MarkByteOffset] == ControlMark;
  if (length != DatagramBytes) return false;
  if (d[MarkByteOffset] == ControlMark) return d[0] == KindStatus || d[0] == KindFolder;
  return (d[MarkByteOffset] & ControlMark) == 0 && d[0] == 0 && (d[1] & 0x07) == 0 && d[6] <= 88 &&
         d[7] == 0;
}

// What a command asks for: only a press (a button, entering or playing a
// folder entry) and a stream form spend a press token; a poll (command 0,
// a browse that moves nothing) never does.
enum class Ask { Poll, Press, Form };

Ask AskOf(const Command& command) {
  if (!command.browse) return command.transportFlags != 0 ? Ask::Press : Ask::Poll;
  const uint32_t operation = command.browseWord >> BrowseOperationShift;
  if (operation == BrowseStreamForm) return Ask::Form;
  return operation == BrowseEnter || operation == BrowsePlay ? Ask::Press : Ask::Poll;
}

// The form a stream-form command asks for (an unknown form asks for the
// handheld's, the one every client can decode).
uint32_t StreamFormAsked(const Command& command) {
  return (command.browseWord & BrowseIndexMask) == StreamFormPcm ? StreamFormPcm : StreamFormAdpcm;
}

bool Same(ClientEndpoint a, ClientEndpoint b) { return a.ipv4 == b.ipv4 && a.port == b.port; }

// The refresh a command brings, within its sender's bound; none for an
// answer to the plugin's own datagrams (AnswerRun), which would feed a
// loop. A browse command (a stream-form one too) brings two, as any plugin
// answers it.
void Refresh(Sender& sender, const Command& command, uint32_t now, bool answer) {
  if (answer || !sender.refreshes.Take(now, RefreshBurst, RefreshEveryMs)) return;
  if (command.browse) RefreshRemote(true);
  RefreshRemote(true);
}

void Act(const Command& command, Ask ask) {
  if (ask == Ask::Form) return;  // it moves nothing
  if (command.browse) {
    HandleBrowse(command.browseWord, ScanExt.get());
  } else {
    HandleTransport(command.transportFlags);
  }
}

// A poll: from the client, or taking the stream from a client gone quiet
// (or none), it is answered as the client's; from anyone else, with a
// status and a folder datagram to the sender alone (a one-shot status or
// browse from a desktop takes nothing), so that a client that lost the
// stream can tell it from a silent plugin.
void Poll(Sender& sender, const Command& command, ClientEndpoint from, uint32_t now, bool answer) {
  const ClientEndpoint client = LoadClient();
  if (client.known() && !Same(client, from) && now - ClientHeardTick < IdleClientMs) {
    if (!answer && sender.answers.Take(now, AnswerBurst, RefreshEveryMs)) AnswerRefresh(from);
    return;
  }
  StoreClient(from);
  ClientHeardTick = now;
  Refresh(sender, command, now, answer);
}

}  // namespace

bool IsCommandDatagram(const uint8_t* data, int length) {
  if (length < 4 || IsOwnDatagram(data, length)) return false;
  return GetU32(data) != BrowseMark || length >= 8;
}

bool IsCommandFromClient(const uint8_t* data, int length, uint32_t senderIpv4,
                         uint16_t senderPort) {
  // A forged public source must get nothing back, not even a refresh; nor
  // does the plugin's own socket.
  const bool own = (senderIpv4 >> 24) == 127 && senderPort == RemotePort;
  return IsAcceptedSource(senderIpv4) && senderPort >= FirstClientPort && !own &&
         IsCommandDatagram(data, length);
}

bool IsAcceptedSource(uint32_t ipv4) {
  for (const Network& n : AcceptedNetworks)
    if ((ipv4 & n.mask) == n.base) return true;
  return false;
}

void DispatchDatagram(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort,
                      int answerRun) {
  if (!IsCommandFromClient(data, length, senderIpv4, senderPort)) return;
  const uint32_t now = platform::TickCount();
  const ClientEndpoint from{senderIpv4, senderPort};
  Sender& sender = SenderEntry(senderIpv4, now);
  if (!sender.Heard(senderPort, answerRun, now)) {
    // A reflector held: nothing more goes there.
    if (sender.held) ClientUnreachable(from);
    return;
  }
  if (Same(LoadClient(), from)) ClientHeardTick = now;
  const Command command = ParseCommand(data, length);
  const Ask ask = AskOf(command);
  const bool answer = answerRun >= NoRefreshRun;
  if (ask == Ask::Poll) return Poll(sender, command, from, now, answer);
  if (answerRun >= NoPressRun || !sender.presses.Take(now, PressBurst, PressIntervalMs)) return;
  if (ask == Ask::Form) {
    StoreClientForm(from, StreamFormAsked(command));
  } else {
    StoreClient(from);
  }
  ClientHeardTick = now;
  Act(command, ask);
  Refresh(sender, command, now, answer);
}

void ResetDispatch() {
  ClearCommandQueue();
  ClearSenders();
  ClientHeardTick = 0;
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
