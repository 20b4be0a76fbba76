// Commands on their way from the endpoint's receive thread to the thread
// that opened the endpoint (the player's window thread, which presses the
// buttons). The receive thread drops what is refused at once; what is left
// waits here, in a fixed number of slots, and the window thread is told once
// per batch, so neither a flood nor a slow window thread makes a backlog.
#pragma once
#include <cstdint>

#include "proto/wire.h"

namespace orvanta {

// Far more than a budget's burst (CommandBurst): only a flood fills them,
// and what a flood sends past the budget is dropped anyway.
constexpr int CommandQueueSlots = 32;
// The slots one sender's commands may hold at once: a press budget's burst
// (PressBurst) fits, and a flood from one address leaves room for the
// handheld's.
constexpr int CommandQueueSlotsPerSender = 16;

enum class Arrival {
  Queued,      // the window thread has been told already
  QueuedTell,  // the first since the window thread last took: tell it
  Dropped,     // every slot full
};

// On the receive thread: copies the datagram's first CommandBufferBytes.
Arrival QueueCommand(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort,
                     int answerRun = 0);

// On the window thread, once per telling: dispatches the commands waiting,
// in arrival order, at most CommandQueueSlots of them. One that arrives
// meanwhile is told anew. Answers how many were dispatched.
int DispatchQueuedCommands();

void ClearCommandQueue();  // the endpoint opens or closes

}  // namespace orvanta
