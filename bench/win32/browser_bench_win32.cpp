// browser_bench_win32: the folder browser of the real DLL, loaded the way a
// player loads it, on a library of the caller's making (bench/browser.py).
//
//   browser_bench_win32 init DLL ROOT ROUNDS [--profile]
//     RootBrowser = ROOT; one untimed Init (its memory measured around it),
//     then ROUNDS timed Inits (each followed by Quit), all on the thread
//     that owns the host window. Init reads the settings and starts a new
//     tree, whose folders are read when the client looks at them.
//   browser_bench_win32 play DLL ROOT FOLDER FILES ROUNDS [--profile]
//     RootBrowser = ROOT, which holds the folder named FOLDER; after Init,
//     a UDP socket of our own on 127.0.0.1 becomes the client (a 0 command)
//     and sends the play command for FOLDER's entry, ROUNDS + 1 times (the
//     first untimed); each is timed from the send until the FILES-th
//     WM_COPYDATA reaches the host window.
//   browser_bench_win32 enter DLL ROOT FOLDER ENTRIES ROUNDS
//     RootBrowser = ROOT, which holds the folder FOLDER of ENTRIES
//     subfolders; in each of ROUNDS + 1 Inits (the first untimed) the client
//     sends a 0 command and then enters FOLDER, timed from the send until
//     the folder datagram that shows it, the heap measured around it.
//
// --profile: one more Init (or play) afterwards, with the DLL's imports of
// the calls that matter patched to count and time themselves
// (import_profile.h); the timed rounds never run patched.
// The walk alone, without the DLL, is folder_walk_bench_win32.
//
// The player is the support library's (tests/wine/support): its host
// thread, answering every query as an empty, stopped player, and its
// handheld client. Output: "key value..." lines. The settings key is
// restored on exit.
#include <winsock2.h>  // before windows.h, which bench_clock.h brings

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_clock.h"
#include "browser_rounds.h"
#include "import_profile.h"
#include "process_memory.h"
#include "settings/settings.h"
#include "support/plugin_dll.h"
#include "support/settings_snapshot.h"

namespace bench {

namespace {

constexpr DWORD InitBoundMs = 600000;  // the whole init mode runs on the host thread

void PrintMemory(const char* key, uint64_t before, uint64_t after) {
  std::printf("%s %llu %llu\n", key, static_cast<unsigned long long>(before),
              static_cast<unsigned long long>(after));
}

// On the host thread: the warm Init, the timed ones, the profiled one.
void InitRounds(const Player& player, int rounds, bool profile) {
  orvanta::TOutModule* plugin = player.plugin;
  const Memory before = MeasureMemory();
  int64_t t0 = Ticks();
  plugin->Init();
  const double warm = Ms(Ticks() - t0);
  const Memory after = MeasureMemory();
  plugin->Quit();
  std::printf("warm_ms %.3f\n", warm);
  PrintMemory("private_bytes", before.privateBytes, after.privateBytes);
  PrintMemory("working_set_bytes", before.workingSet, after.workingSet);
  PrintMemory("committed_private_bytes", before.committed, after.committed);
  PrintMemory("heap_bytes", before.heapBytes, after.heapBytes);
  PrintMemory("heap_blocks", before.heapBlocks, after.heapBlocks);

  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    t0 = Ticks();
    plugin->Init();
    times.push_back(Ms(Ticks() - t0));
    plugin->Quit();
  }
  PrintList("init_ms", times);
  std::printf("init_median_ms %.3f\n", Median(times));
  if (!profile) return;
  std::printf("profile_patched %d\n", PatchImports(player.module));
  Counting.store(true);
  t0 = Ticks();
  plugin->Init();
  const int64_t total = Ticks() - t0;
  Counting.store(false);
  plugin->Quit();
  PrintProfile(total);
}

}  // namespace

int RunInit(const Player& player, int rounds, bool profile) {
  return player.host->Run([&] { InitRounds(player, rounds, profile); }, InitBoundMs) ? 0 : 1;
}

}  // namespace bench

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: browser_bench_win32 init DLL ROOT ROUNDS [--profile]\n"
               "       browser_bench_win32 play DLL ROOT FOLDER FILES ROUNDS [--profile]\n"
               "       browser_bench_win32 enter DLL ROOT FOLDER ENTRIES ROUNDS\n");
  return 2;
}

// The mode's own arguments, after DLL and ROOT (and FOLDER).
int RunMode(const std::string& mode, const bench::Player& player, char** argv, int rounds,
            bool profile) {
  if (mode == "init") return bench::RunInit(player, rounds, profile);
  const long count = std::atol(argv[5]);
  if (count < 1) return Usage();
  if (mode == "play")
    return bench::RunPlay(player, argv[4], static_cast<uint32_t>(count), rounds, profile);
  if (profile) return Usage();
  return bench::RunEnter(player, argv[4], static_cast<int32_t>(count), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  if (mode != "play" && mode != "enter" && mode != "init") return Usage();
  const int fixed = mode == "init" ? 5 : 7;
  if (argc < fixed || argc > fixed + 1) return Usage();
  const bool profile = argc == fixed + 1 && std::strcmp(argv[fixed], "--profile") == 0;
  if (argc == fixed + 1 && !profile) return Usage();
  const int rounds = std::atoi(argv[fixed - 1]);
  if (rounds < 1 || rounds > 100) return Usage();

  wt::SettingsSnapshot restore;  // the key as it was, back at exit
  if (!wt::StoreBrowserSettings(argv[3])) {
    std::fprintf(stderr, "cannot write HKCU\\%s\n", orvanta::SettingsKeyPath);
    return 1;
  }
  wt::HostThread host;
  // Every query answered as an empty, stopped player would.
  host.AnswerQueries([](WPARAM, LPARAM, LRESULT& result) { return result = 0, true; });
  bench::Player player;
  std::string error;
  player.plugin = wt::LoadPlugin(argv[2], &player.module, error);
  player.host = &host;
  if (host.window() == nullptr || player.plugin == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  player.plugin->hMainWindow = host.window();
  player.plugin->hDllInstance = player.module;
  const int rc = RunMode(mode, player, argv, rounds, profile);
  std::fflush(stdout);
  return rc;
}
