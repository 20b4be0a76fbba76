// The status and folder datagrams: every RefreshIntervalMs while the pump runs,
// and forced after every command and at Close.
#pragma once
#include <atomic>
#include <cstdint>

#include "remote/client.h"

namespace orvanta {

constexpr uint32_t RefreshIntervalMs = 2000;
// How long a refresh off the host window's thread may wait for the host in
// all before its status datagram is abandoned (a player stopping playback
// waits for its decode thread without pumping messages).
constexpr uint32_t RefreshHostBudgetMs = 200;

extern std::atomic<uint32_t> StatusTick;
extern std::atomic<int32_t> PlaylistWindowStart;

void RefreshRemote(bool force);
// The pump's clock starts: the next unforced refresh is due an interval later.
void RestartRefreshClock();

// Answers false when it was abandoned (the host did not answer in time).
bool SendStatusDatagram();
// A status and a folder datagram to a sender that is not the client; the
// playlist and folder windows stay where the client's refreshes left them.
void AnswerRefresh(ClientEndpoint to);
void SendFolderDatagram();

void ResetRefresh();  // load-time state

}  // namespace orvanta
