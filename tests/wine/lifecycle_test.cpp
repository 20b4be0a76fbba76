// Init and Quit as a player drives them: on its main thread, more than once
// in one load, and with the plugin's port already taken.
#include "proto/host_abi.h"
#include "harness.h"
#include "proto/wire.h"

namespace wt {
namespace {

bool PortHeld() {
  int error = 0;
  SOCKET s = BindUdp(orvanta::RemotePort, &error);
  if (s != INVALID_SOCKET) closesocket(s);
  return s == INVALID_SOCKET && error == WSAEADDRINUSE;
}

// A command reaches the plugin: its button is pressed on the host and the
// status and folder datagrams come back.
void ExpectEndpointAnswers(HostThread& host) {
  UdpClient client;
  size_t before = host.Commands().size();
  client.SendWord(orvanta::TransportNext);
  ASSERT_TRUE(host.WaitCommands(before + 1, Bound));
  EXPECT_EQ(host.Commands().back(), orvanta::host::ButtonNext);
  EXPECT_TRUE(client.WaitCounts(1, 1, 0, Bound));
}

TEST(Lifecycle, InitOpensThePortQuitFreesItAndInitAgainWorks) {
  orvanta::TOutModule* m = Plugin();
  ASSERT_NE(m, nullptr) << DllPath();
  HostThread host;
  m->hMainWindow = host.window();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first Init" : "Init after Quit");
    ASSERT_TRUE(host.Run([&] { m->Init(); }));
    EXPECT_TRUE(PortHeld());
    ExpectEndpointAnswers(host);
    EXPECT_EQ(m->Open(44100, 2, 16, 0, 0), 256);
    EXPECT_EQ(m->CanWrite(), OfferedBytes);
    ASSERT_TRUE(host.Run([&] { m->Close(); }));
    ASSERT_TRUE(host.Run([&] { m->Quit(); }));
    EXPECT_FALSE(PortHeld());
  }
}

TEST(Lifecycle, PortTakenBeforeInitLeavesLocalPlaybackWorking) {
  orvanta::TOutModule* m = Plugin();
  ASSERT_NE(m, nullptr) << DllPath();
  HostThread host;
  m->hMainWindow = host.window();

  int error = 0;
  SOCKET holder = BindUdp(orvanta::RemotePort, &error);
  ASSERT_NE(holder, INVALID_SOCKET) << error;

  ASSERT_TRUE(host.Run([&] { m->Init(); }));  // nothing escapes into the host

  // Without an endpoint the output operations still do their work.
  std::vector<char> frames;
  FillFrames(frames, 0, 576);
  EXPECT_EQ(m->Open(44100, 2, 16, 0, 0), 256);
  EXPECT_EQ(m->Pause(1), 0);
  EXPECT_EQ(m->CanWrite(), OfferedBytes);
  EXPECT_EQ(m->Write(frames.data(), static_cast<int>(frames.size())), 0);
  EXPECT_EQ(m->CanWrite(), OfferedBytes - static_cast<int>(frames.size()));
  EXPECT_EQ(m->Pause(0), 1);
  ASSERT_TRUE(host.Run([&] { m->Close(); }));
  ASSERT_TRUE(host.Run([&] { m->Quit(); }));  // closing no endpoint is fine too

  closesocket(holder);

  // The next Init gets the port.
  ASSERT_TRUE(host.Run([&] { m->Init(); }));
  ExpectEndpointAnswers(host);
  ASSERT_TRUE(host.Run([&] { m->Quit(); }));
}

}  // namespace
}  // namespace wt
