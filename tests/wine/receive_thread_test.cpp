// The endpoint's receive thread: Quit stops it while datagrams keep coming,
// frees the port and leaves no thread of ours behind, pair after pair.
#include "harness.h"

#include <tlhelp32.h>

#include <atomic>
#include <thread>

#include "proto/wire.h"

namespace wt {
namespace {

constexpr int Pairs = 20;

// Threads of this process, as the system lists them.
int ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

bool PortFree() {
  int error = 0;
  SOCKET s = BindUdp(orvanta::RemotePort, &error);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}

// Commands to the plugin's port from a socket of its own until stopped,
// or for 60 s at most.
class Flooder {
 public:
  Flooder() : thread_([this] { Run(); }) {}
  ~Flooder() {
    stop_ = true;
    thread_.join();
  }
  uint64_t sent() const { return sent_.load(); }

 private:
  void Run() {
    UdpClient socket;
    const DWORD start = GetTickCount();
    while (!stop_ && GetTickCount() - start < 60000) {
      socket.SendTransport(0);
      ++sent_;
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

class ReceiveThread : public PluginTest {};

TEST_F(ReceiveThread, QuitStopsItUnderAFloodFreesThePortAndLeavesNoThread) {
  ASSERT_TRUE(host->Run([this] { plugin->Quit(); }));
  Flooder flood;
  while (flood.sent() < 1000) Sleep(1);  // its own threads are up
  const int bare = ThreadCount();
  ASSERT_GT(bare, 0);
  for (int i = 0; i < Pairs; ++i) {
    ASSERT_TRUE(host->Run([this] { plugin->Init(); })) << "Init " << i;
    EXPECT_EQ(ThreadCount(), bare + 1) << "Init " << i << ": one receive thread";
    const uint64_t before = flood.sent();
    while (flood.sent() < before + 2000) Sleep(1);  // the flood reaches this endpoint
    ASSERT_TRUE(host->Run([this] { plugin->Quit(); })) << "Quit " << i << " did not return";
    EXPECT_EQ(ThreadCount(), bare) << "Quit " << i << " left its thread";
    EXPECT_TRUE(PortFree()) << "the port is still held after Quit " << i;
  }
  ASSERT_TRUE(host->Run([this] { plugin->Init(); }));  // for the fixture's Quit
}

}  // namespace
}  // namespace wt
