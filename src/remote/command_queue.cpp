#include "remote/command_queue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "remote/client.h"
#include "remote/dispatch.h"

namespace orvanta {

namespace {

struct QueuedCommand {
  uint8_t bytes[CommandBufferBytes];
  int length;  // the datagram's own, which may be longer than the bytes kept
  uint32_t senderIpv4;
  uint16_t senderPort;
  int answerRun;  // of the plugin's datagrams its sender answered in a row (AnswerRun)
};

// A ring of slots; the lock is held only to copy a command in or the batch
// out, never while one is dispatched.
std::mutex Lock;
QueuedCommand Slots[CommandQueueSlots];
int First = 0;
int Count = 0;
bool Told = false;

}  // namespace

Arrival QueueCommand(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort,
                     int answerRun) {
  std::lock_guard<std::mutex> hold(Lock);
  if (Count == CommandQueueSlots) return Arrival::Dropped;
  // One sender's flood leaves room for the others'.
  int bySender = 0;
  for (int i = 0; i < Count; ++i)
    if (Slots[(First + i) % CommandQueueSlots].senderIpv4 == senderIpv4) ++bySender;
  if (bySender >= CommandQueueSlotsPerSender) return Arrival::Dropped;
  QueuedCommand& slot = Slots[(First + Count) % CommandQueueSlots];
  const int kept = std::clamp(length, 0, CommandBufferBytes);
  std::memcpy(slot.bytes, data, kept);
  std::memset(slot.bytes + kept, 0, sizeof slot.bytes - kept);
  slot.length = length;
  slot.senderIpv4 = senderIpv4;
  slot.senderPort = senderPort;
  slot.answerRun = answerRun;
  ++Count;
  if (Told) return Arrival::Queued;
  Told = true;
  return Arrival::QueuedTell;
}

int DispatchQueuedCommands() {
  // On the stack: a host that runs a modal loop inside a press may bring
  // the next telling while this batch is still being dispatched.
  QueuedCommand batch[CommandQueueSlots];
  int taken;
  {
    std::lock_guard<std::mutex> hold(Lock);
    Told = false;
    taken = Count;
    for (int i = 0; i < taken; ++i) batch[i] = Slots[(First + i) % CommandQueueSlots];
    First = (First + taken) % CommandQueueSlots;
    Count = 0;
  }
  for (int i = 0; i < taken; ++i) {
    const QueuedCommand& c = batch[i];
    // A command that fails ends its own handling only; the next one runs.
    try {
      DispatchDatagram(c.bytes, c.length, c.senderIpv4, c.senderPort, c.answerRun);
    } catch (...) {
    }
  }
  return taken;
}

void ClearCommandQueue() {
  std::lock_guard<std::mutex> hold(Lock);
  First = 0;
  Count = 0;
  Told = false;
}

}  // namespace orvanta

namespace orvanta::platform {

bool DatagramReceived(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort) {
  if (!IsCommandFromClient(data, length, senderIpv4, senderPort)) return false;
  // Timed here, on arrival: the window thread may take its time.
  const int run = AnswerRun({senderIpv4, senderPort}, MicroTick());
  return QueueCommand(data, length, senderIpv4, senderPort, run) == Arrival::QueuedTell;
}

void PortUnreachable(uint32_t ipv4, uint16_t port) { ClientUnreachable({ipv4, port}); }

bool StreamClient(uint32_t& ipv4, uint16_t& port) {
  const ClientEndpoint client = LoadClient();
  ipv4 = client.ipv4;
  port = client.port;
  return client.known();
}

void CommandsArrived() { DispatchQueuedCommands(); }

}  // namespace orvanta::platform
