// Each pump step first dispatches what is waiting for the calling thread; a
// WM_QUIT it meets belongs to the thread's own loop and is handed back.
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

class Drain : public PluginTest {};

TEST_F(Drain, AStepDispatchesThisThreadsMessagesAndHandsWmQuitBack) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "OrvantaTestProbe";
  RegisterClassA(&wc);
  HWND probe = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
  ASSERT_NE(probe, nullptr);
  ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);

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

  ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
  DestroyWindow(probe);
}

}  // namespace
}  // namespace wt
