// Quit on another thread than Init: the endpoint's hidden window belongs to
// the Init thread, which may dispatch its last messages only after the player
// has freed the DLL. Nothing the plugin leaves there may call into the DLL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "harness.h"

namespace wt {
namespace {

// Init on one thread, which then waits without pumping; Quit on this one and
// the DLL freed; then the Init thread dispatches whatever was left for it.
void QuitElsewhereThenUnload() {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  std::string path = std::string(dir) + "orvanta_quit_" + std::to_string(GetCurrentProcessId()) +
                     ".dll";
  if (!CopyFileA(DllPath().c_str(), path.c_str(), FALSE)) std::exit(2);
  HMODULE module = LoadLibraryA(path.c_str());  // a load of its own, really freed below
  if (module == nullptr) std::exit(3);
  auto entry = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "winampGetOutModule")));
  orvanta::TOutModule* m = entry();

  HANDLE initDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE unloaded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread initThread([&] {
    m->Init();
    SetEvent(initDone);
    WaitForSingleObject(unloaded, Bound);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  });
  if (WaitForSingleObject(initDone, Bound) != WAIT_OBJECT_0) std::exit(4);
  m->Quit();
  FreeLibrary(module);
  if (GetModuleHandleA(path.c_str()) != nullptr) std::exit(5);  // still loaded: no test
  SetEvent(unloaded);
  initThread.join();
  DeleteFileA(path.c_str());
  std::exit(0);
}

TEST(CrossThreadQuit, TheInitThreadOutlivesTheUnloadedDll) {
  EXPECT_EXIT(QuitElsewhereThenUnload(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wt
