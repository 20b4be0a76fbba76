// The status and folder datagrams: every RefreshIntervalMs while the pump runs,
// and forced after every command and at Close.
#pragma once
#include <atomic>
#include <cstdint>

namespace orvanta {

constexpr uint32_t RefreshIntervalMs = 2000;
// How long a refresh off the host window's thread may wait for the host in
// all before it is abandoned (a player stopping playback waits for its
// decode thread without pumping messages).
constexpr uint32_t RefreshHostBudgetMs = 200;

extern std::atomic<uint32_t> StatusTick;
extern std::atomic<int32_t> PlaylistWindowStart;
extern std::atomic<int32_t> FolderWindowStart;

void RefreshRemote(bool force);
// Each answers false when it was abandoned (host did not answer in time).
bool SendStatusDatagram();
bool SendFolderDatagram();

}  // namespace orvanta
