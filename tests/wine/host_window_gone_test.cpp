// The player's window missing: hMainWindow null (a host that never wrote
// it) or a window destroyed since the host wrote it. Nobody answers the
// plugin's messages, yet every command still brings its status datagram
// (nothing known: zeros and no title) and its folder datagram, at once.
#include "harness.h"
#include "remote/refresh.h"

namespace wt {
namespace {

// Well below a press's bounded wait off the window's thread (2000 ms): a
// message nobody can answer must not cost a timeout.
constexpr double PromptlyMs = 500;

using Buttons = std::vector<uintptr_t>;

// A status of nobody's answers.
void ExpectEmptyStatus(const orvanta::StatusView& status) {
  EXPECT_EQ(status.positionMs, 0);
  EXPECT_EQ(status.lengthMs, 0);
  EXPECT_EQ(status.entryCount, 0);
  EXPECT_EQ(status.currentIndex, 0);
  EXPECT_EQ(status.windowStart, 0);
  EXPECT_EQ(status.title, "");
  EXPECT_TRUE(status.titles.empty()) << status.titles.size() << " titles";
}

class HostWindowGone : public PluginTest {
 protected:
  // A command, and what it must bring back within PromptlyMs.
  void ExpectAnsweredAtOnce(uint8_t flags) {
    client.Clear();
    double sent = NowMs();
    client.SendTransport(flags);
    ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound)) << "no status or no folder datagram";
    double took = NowMs() - sent;
    EXPECT_LT(took, PromptlyMs) << "the refresh waited for a window that is not there";
    std::vector<Datagram> got = client.Received();
    ASSERT_EQ(got.size(), 2u);
    orvanta::StatusView status;
    orvanta::FolderView folder;
    ASSERT_TRUE(got[0].Read(status)) << "the status comes first";
    ASSERT_TRUE(got[1].Read(folder));
    ExpectEmptyStatus(status);
    EXPECT_EQ(status.flags & orvanta::StatusIdleFlag, orvanta::StatusIdleFlag);  // no stream
    EXPECT_EQ(folder.entryCount, 0);
    EXPECT_TRUE(folder.names.empty());
  }

  void TearDown() override {
    plugin->hMainWindow = host->window();
    PluginTest::TearDown();
  }

  UdpClient client;
};

TEST_F(HostWindowGone, NullWindowFromInitOnACommandBringsStatusAndFolder) {
  ASSERT_TRUE(host->Run([this] {
    plugin->Quit();
    plugin->hMainWindow = nullptr;  // a host that never wrote it
    plugin->Init();
  }));
  {
    SCOPED_TRACE("all five buttons");
    ExpectAnsweredAtOnce(0x1F);
  }
  {
    SCOPED_TRACE("no button");
    ExpectAnsweredAtOnce(0);
  }
  EXPECT_EQ(host->Commands(), Buttons{}) << "the presses reached a window not in the record";
}

TEST_F(HostWindowGone, DestroyedWindowOnACommandBringsStatusAndFolder) {
  HWND gone = nullptr;
  ASSERT_TRUE(host->Run([&] {
    gone = CreateWindowExA(0, "STATIC", "gone", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
    DestroyWindow(gone);
  }));
  ASSERT_NE(gone, nullptr);
  ASSERT_FALSE(IsWindow(gone));
  plugin->hMainWindow = gone;
  ExpectAnsweredAtOnce(orvanta::TransportNext);
  ExpectAnsweredAtOnce(0x1F);
  EXPECT_EQ(host->Commands(), Buttons{}) << "the presses reached a window not in the record";
}

// The periodic status comes from the output thread, where host messages are
// bounded waits: a missing window must not make it give up either.
TEST_F(HostWindowGone, NullWindowWhileStreamingThePeriodicRefreshStillComes) {
  plugin->hMainWindow = nullptr;
  client.SendTransport(0);
  ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  uint32_t frame = 0;
  bool streamed = Stream(
      plugin, client, frame,
      [&] {
        Counts c = client.Count();
        return c.status >= 2 && c.folder >= 2;
      },
      orvanta::RefreshIntervalMs + 4000);
  ASSERT_TRUE(streamed) << "no periodic status and folder datagram while audio flowed";
  std::vector<orvanta::StatusView> statuses;
  for (const Datagram& d : client.Received()) {
    orvanta::StatusView s;
    if (d.Read(s)) statuses.push_back(s);
  }
  ASSERT_GE(statuses.size(), 2u);
  ExpectEmptyStatus(statuses[1]);
  EXPECT_EQ(statuses[1].flags & orvanta::StatusIdleFlag, 0) << "a stream is open and playing";
  ExpectAudioInOrder(client.Received(), 8);
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
}

}  // namespace
}  // namespace wt
