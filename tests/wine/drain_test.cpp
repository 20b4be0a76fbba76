// A pump step dispatches what waits for the endpoint's own thread (the one
// that ran Init, where the socket's notices arrive), and hands a WM_QUIT it
// meets back to that thread's loop. On any other thread, such as a player's
// decode thread, it leaves the queue alone: no message of ours waits there.
#include "harness.h"

namespace wt {
namespace {

constexpr UINT Probe = WM_APP + 42;
int Dispatched = 0;

LRESULT CALLBACK ProbeProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == Probe) {
    Dispatched += static_cast<int>(wParam);
    return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// A message-only window of the calling thread that counts Probe messages.
HWND MakeProbeWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "OrvantaTestProbe";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

class Drain : public PluginTest {};

TEST_F(Drain, OnTheEndpointsThreadAStepDispatchesAndHandsWmQuitBack) {
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  ASSERT_TRUE(host->Run([this] {
    HWND probe = MakeProbeWindow();
    ASSERT_NE(probe, nullptr);
    Dispatched = 0;
    PostMessageA(probe, Probe, 1, 0);
    PostMessageA(probe, Probe, 10, 0);
    PostThreadMessageA(GetCurrentThreadId(), Probe, 0, 0);
    PostQuitMessage(42);
    PostMessageA(probe, Probe, 100, 0);

    plugin->CanWrite();
    EXPECT_EQ(Dispatched, 111);

    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 42u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "left " << msg.message;

    // Writing drains too.
    std::vector<char> chunk;
    FillFrames(chunk, 0, 16);
    PostMessageA(probe, Probe, 1000, 0);
    EXPECT_EQ(plugin->Write(chunk.data(), static_cast<int32_t>(chunk.size())), 0);
    EXPECT_EQ(Dispatched, 1111);
    plugin->Close();
    DestroyWindow(probe);
  }));
}

TEST_F(Drain, OnAnyOtherThreadAStepLeavesTheQueueAlone) {
  HWND probe = MakeProbeWindow();
  ASSERT_NE(probe, nullptr);
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
  Dispatched = 0;
  PostMessageA(probe, Probe, 1, 0);
  PostQuitMessage(42);
  std::vector<char> chunk;
  FillFrames(chunk, 0, 16);
  plugin->CanWrite();
  EXPECT_EQ(plugin->Write(chunk.data(), static_cast<int32_t>(chunk.size())), 0);
  plugin->IsPlaying();
  EXPECT_EQ(Dispatched, 0) << "a step dispatched the output thread's messages";

  // Both are still there, in order, for the thread's own loop.
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, Probe);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));

  // Commands still reach the plugin, on the endpoint's thread.
  UdpClient client;
  client.SendTransport(0);
  EXPECT_TRUE(client.WaitCounts(1, 1, 0, Bound)) << "no status and folder for a command";
  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
  DestroyWindow(probe);
}

}  // namespace
}  // namespace wt
