// Init and Quit, 200 pairs in one load, as a player that is started and
// closed over and over would never do but a host that re-initialises its
// plugins might: bare, and with a pass-through plugin and a folder tree.
// Nothing may grow (handles, private bytes, measured through the Windows
// API) and the port must be free after every Quit.
#include "library_harness.h"
#include "process_usage.h"

namespace wt {
namespace {

constexpr int Pairs = 200;
constexpr int WarmUp = 20;  // pairs before the first measure: caches, first loads

using Usage = ProcessUsage;
Usage Measure() { return MeasureProcessUsage(); }

bool PortFree() {
  int error = 0;
  SOCKET s = BindUdp(orvanta::RemotePort, &error);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}

std::string ProbePath() {
  const std::string dll = DllPath();
  return dll.substr(0, dll.find_last_of("\\/") + 1) + "probe-out\\out_probe.dll";
}

class Churn : public LibraryTest {
 protected:
  // Pairs of Init and Quit; each Init is checked to listen (a command is
  // answered) every tenth time, each Quit to free the port every time.
  void Cycle(const char* what, Usage allowance = {}) {
    Usage warm{};
    for (int i = 0; i < Pairs; ++i) {
      if (i == WarmUp) warm = Measure();
      ASSERT_TRUE(Init()) << what << ", pair " << i;
      if (i % 10 == 0) {
        ASSERT_FALSE(PortFree()) << "Init " << i << " does not hold the port";
        RefillCommandBudget();
        client.Clear();
        client.SendWord(0);
        ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound)) << "Init " << i << " does not answer";
      }
      ASSERT_TRUE(Quit());
      ASSERT_TRUE(PortFree()) << "the port is still held after Quit " << i;
    }
    const Usage end = Measure();
    const long handleGrowth = static_cast<long>(end.handles) - static_cast<long>(warm.handles);
    const long long byteGrowth = static_cast<long long>(end.privateBytes) -
                                 static_cast<long long>(warm.privateBytes);
    std::printf(
        "   %s: %d pairs; after %d: %lu handles, %llu private bytes; growth since: "
        "%ld handles, %lld bytes\n",
        what, Pairs, WarmUp, static_cast<unsigned long>(warm.handles),
        static_cast<unsigned long long>(warm.privateBytes), handleGrowth, byteGrowth);
    ASSERT_GT(warm.handles, 0u) << "no handle counted";
    ASSERT_GT(warm.privateBytes, 0u) << "no private bytes counted";
    // A handle kept per pair would be 180 of them; 4 KB kept per pair, 720 KB.
    // The memory is counted in whole regions, so the pass-through's own
    // cost comes out a region or so apart from one run to the next.
    EXPECT_LE(handleGrowth, 5 + static_cast<long>(allowance.handles));
    EXPECT_LE(byteGrowth, 512 * 1024 + static_cast<long long>(allowance.privateBytes));
  }
};

// What loading, initialising, quitting and freeing the pass-through costs
// by itself, with the same calls on the same thread as the plugin makes
// them: mingw-built DLLs such as the probe keep two handles and some
// memory of the thread that loaded them each time they are freed under
// Wine. The plugin frees and loads its pass-through at every Init after
// the first; it may cost that, and nothing more.
Usage PassThruAlone(HostThread& host) {
  Usage warm{};
  for (int i = 0; i < Pairs; ++i) {
    if (i == WarmUp) warm = Measure();
    HMODULE m = nullptr;
    orvanta::TOutModule* record = nullptr;
    host.Run([&] {
      m = LoadLibraryExA(ProbePath().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      auto entry = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
          reinterpret_cast<void*>(GetProcAddress(m, "winampGetOutModule")));
      record = entry != nullptr ? entry() : nullptr;
      if (record == nullptr) return;
      record->hMainWindow = host.window();
      record->Init();
    });
    if (record == nullptr) {
      ADD_FAILURE() << "cannot load " << ProbePath();
      return {};
    }
    host.Run([&] {
      record->Quit();
      FreeLibrary(m);
    });
  }
  const Usage end = Measure();
  Usage growth;
  growth.handles = end.handles > warm.handles ? end.handles - warm.handles : 0;
  growth.privateBytes = end.privateBytes > warm.privateBytes ? end.privateBytes - warm.privateBytes
                                                             : 0;
  std::printf(
      "   the pass-through alone, loaded and freed %d times: growth %lu handles, %llu bytes\n",
      Pairs - WarmUp, static_cast<unsigned long>(growth.handles),
      static_cast<unsigned long long>(growth.privateBytes));
  return growth;
}

TEST_F(Churn, InitQuitPairsWithoutPassThruOrTreeGrowNothingAndFreeThePort) { Cycle("bare"); }

TEST_F(Churn, InitQuitPairsWithAFolderTreeGrowNothingAndFreeThePort) {
  ASSERT_TRUE(PutText("RootBrowser", Music()));
  Cycle("folder tree");
}

TEST_F(Churn, InitQuitPairsWithPassThruAndTreeGrowNoMoreThanThePassThruAlone) {
  // The plugin keeps the last pass-through it loaded, also across an Init
  // without one; an Init naming a file that is no library frees it, so
  // that the measure alone loads and frees the DLL itself each time.
  ASSERT_TRUE(temp->File("plain.txt"));
  ASSERT_TRUE(PutText("PassThru", temp->path() + "plain.txt"));
  ASSERT_TRUE(Init());
  ASSERT_TRUE(Quit());
  ASSERT_EQ(GetModuleHandleA(ProbePath().c_str()), nullptr) << "the pass-through is still loaded";
  // Measured twice, the larger kept: the first run can take part of its
  // growth from free memory earlier tests left, and then comes out low.
  const Usage first = PassThruAlone(*host);
  const Usage second = PassThruAlone(*host);
  const Usage alone = first.privateBytes > second.privateBytes ? first : second;
  ASSERT_TRUE(PutText("PassThru", ProbePath()));
  ASSERT_TRUE(PutText("RootBrowser", Music()));
  Cycle("pass-through and tree", alone);
  EXPECT_NE(GetModuleHandleA(ProbePath().c_str()), nullptr) << "the last one stays loaded";
}

}  // namespace
}  // namespace wt
