#include "browser_rounds.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_clock.h"
#include "import_profile.h"
#include "process_memory.h"
#include "support/handheld.h"

namespace bench {

namespace {

constexpr DWORD WaitBoundMs = 120000;  // the longest a play may take before we give up
constexpr DWORD DatagramBoundMs = 5000;

// The handheld: the support library's client on 127.0.0.1, read in order.
class Handheld {
 public:
  // The next datagram of kind after those read already; false after the bound.
  bool Next(orvanta::DatagramKind kind, std::vector<uint8_t>& out) {
    bool found = false;
    client_.WaitUntil(
        [&](const std::vector<wt::Datagram>& all) {
          for (; read_ < all.size() && !found; ++read_)
            if (all[read_].kind() == kind) {
              out = all[read_].bytes;
              found = true;
            }
          return found;
        },
        DatagramBoundMs);
    return found;
  }
  // Drops whatever has arrived.
  void Drain() {
    client_.Clear();
    read_ = 0;
  }
  wt::UdpClient& client() { return client_; }

  // The 0 command (the root is listed), then folder's entry in the root's
  // first folder datagram; -1 when it is not there.
  int32_t EntryOf(const std::string& folder) {
    client_.SendTransport(0);
    std::vector<uint8_t> dg;
    orvanta::FolderView view;
    if (!Next(orvanta::DatagramKind::Folder, dg) ||
        !orvanta::ReadFolder(dg.data(), dg.size(), view) || view.entryCount <= 0) {
      std::fprintf(stderr, "handheld: no folder datagram with entries after the 0 command\n");
      return -1;
    }
    for (size_t i = 0; i < view.names.size(); ++i)
      if (view.names[i] == folder) {
        entries_ = view.entryCount;
        return static_cast<int32_t>((view.windowStart + i) % view.entryCount);
      }
    std::fprintf(stderr, "handheld: \"%s\" is not in the root's first folder datagram\n",
                 folder.c_str());
    return -1;
  }
  int32_t entries() const { return entries_; }

  void SendBrowse(uint8_t what, int32_t index) {
    uint8_t command[orvanta::CommandBufferBytes];
    client_.Send(command, orvanta::BuildBrowseCommand(command, what, static_cast<uint32_t>(index)));
  }

 private:
  wt::UdpClient client_;
  size_t read_ = 0;
  int32_t entries_ = 0;
};

// What the host window heard of one play, from the event first on.
struct PlayHeard {
  uint32_t adds = 0, clears = 0, stops = 0, malformed = 0;
  double lastAddMs = 0;
};

PlayHeard HeardSince(const std::vector<wt::HostEvent>& events, size_t first) {
  PlayHeard h;
  for (size_t i = first; i < events.size(); ++i) {
    const wt::HostEvent& e = events[i];
    if (e.kind == wt::HostEvent::Clear) ++h.clears;
    if (e.kind == wt::HostEvent::Command && e.wParam == orvanta::host::ButtonStop) ++h.stops;
    if (e.kind != wt::HostEvent::CopyData) continue;
    ++h.adds;
    h.lastAddMs = e.atMs;
    if (e.dwData != orvanta::host::CopyDataAddFile || e.cbData == 0 || e.data.back() != '\0' ||
        std::strlen(e.data.c_str()) + 1 != e.cbData)
      ++h.malformed;
  }
  return h;
}

// One play of entry, timed from the send to the files-th add; < 0 on
// failure. With profileTicks, the patched calls count from the send until
// the play's status datagram, which is how long that took.
double PlayOnce(const Player& player, Handheld& hh, int32_t entry, uint32_t files, int round,
                int64_t* profileTicks = nullptr) {
  Sleep(orvanta::CommandIntervalMs * 2);  // the budget is never what we measure
  hh.Drain();
  const size_t first = player.host->Events().size();
  Counting.store(profileTicks != nullptr);
  const int64_t ticks0 = Ticks();
  const double t0 = wt::NowMs();
  hh.SendBrowse(orvanta::BrowsePlay, entry);
  if (!player.host->WaitEvents(
          [&](const std::vector<wt::HostEvent>& all) {
            return HeardSince(all, first).adds >= files;
          },
          WaitBoundMs)) {
    std::fprintf(stderr, "round %d: %u of %u adds within %lu ms\n", round,
                 HeardSince(player.host->Events(), first).adds, files, WaitBoundMs);
    return -1;
  }
  // The command's own refresh comes after the last add: the play is over.
  std::vector<uint8_t> dg;
  if (!hh.Next(orvanta::DatagramKind::Status, dg)) {
    std::fprintf(stderr, "round %d: no status datagram after the play\n", round);
    return -1;
  }
  Counting.store(false);
  if (profileTicks) *profileTicks = Ticks() - ticks0;
  const PlayHeard h = HeardSince(player.host->Events(), first);
  if (h.adds != files || h.clears != 1 || h.stops != 1 || h.malformed != 0) {
    std::fprintf(stderr, "round %d: %u adds, %u clears, %u stops, %u malformed\n", round, h.adds,
                 h.clears, h.stops, h.malformed);
    return -1;
  }
  return h.lastAddMs - t0;
}

}  // namespace

int RunPlay(const Player& player, const std::string& folder, uint32_t files, int rounds,
            bool profile) {
  if (!player.host->Run([&] { player.plugin->Init(); })) return 1;
  Handheld hh;
  const int32_t entry = hh.EntryOf(folder);
  if (entry < 0) return 1;
  std::printf("entry_index %d of %d\n", entry, hh.entries());
  std::vector<double> times;
  double warm = -1;
  for (int r = 0; r <= rounds; ++r) {
    const double ms = PlayOnce(player, hh, entry, files, r);
    if (ms < 0) return 1;
    if (r == 0)
      warm = ms;
    else
      times.push_back(ms);
  }
  int64_t profileTicks = 0;
  if (profile) {
    std::printf("profile_patched %d\n", PatchImports(player.module));
    if (PlayOnce(player, hh, entry, files, rounds + 1, &profileTicks) < 0) return 1;
  }
  player.host->Run([&] { player.plugin->Quit(); });
  std::printf("adds %u\n", files);
  std::printf("warm_ms %.3f\n", warm);
  PrintList("play_ms", times);
  std::printf("play_median_ms %.3f\n", Median(times));
  if (profile) PrintProfile(profileTicks);
  return 0;
}

namespace {

struct EnterResult {
  bool ok = false;
  double ms = 0;
  Memory before, after;
};

// One round's handheld: folder's entry found, then the enter command, timed
// until the folder datagram that shows its entries + 1 names (the back
// entry first); the heap measured around it.
EnterResult EnterOnce(const std::string& folder, int32_t entries) {
  EnterResult result;
  Handheld hh;
  const int32_t entry = hh.EntryOf(folder);
  if (entry < 0) return result;
  Sleep(orvanta::CommandIntervalMs * 2);
  hh.Drain();
  result.before = MeasureMemory();
  const int64_t t0 = Ticks();
  hh.SendBrowse(orvanta::BrowseEnter, entry);
  std::vector<uint8_t> dg;
  if (!hh.Next(orvanta::DatagramKind::Folder, dg)) return result;
  result.ms = Ms(Ticks() - t0);
  orvanta::FolderView view;
  if (!orvanta::ReadFolder(dg.data(), dg.size(), view) || view.entryCount != entries + 1) {
    std::fprintf(stderr, "handheld: the folder entered shows %d entries\n", view.entryCount);
    return result;
  }
  hh.Next(orvanta::DatagramKind::Folder, dg);  // the browse command's second refresh
  result.after = MeasureMemory();
  result.ok = true;
  return result;
}

}  // namespace

// Each round in an Init of its own: a folder once listed is not read again.
int RunEnter(const Player& player, const std::string& folder, int32_t entries, int rounds) {
  std::vector<double> times, bytes;
  EnterResult first;
  for (int r = 0; r <= rounds; ++r) {
    if (!player.host->Run([&] { player.plugin->Init(); })) return 1;
    const EnterResult result = EnterOnce(folder, entries);
    player.host->Run([&] { player.plugin->Quit(); });
    if (!result.ok) return 1;
    if (r == 0)
      first = result;
    else
      times.push_back(result.ms);
    bytes.push_back(double(result.after.heapBytes) - double(result.before.heapBytes));
  }
  std::printf("warm_ms %.3f\n", first.ms);
  PrintList("enter_ms", times);
  std::printf("enter_median_ms %.3f\n", Median(times));
  std::printf("enter_heap_bytes %.0f\n", Median(bytes));
  std::printf("enter_heap_blocks %lld\n", static_cast<long long>(first.after.heapBlocks) -
                                              static_cast<long long>(first.before.heapBlocks));
  return 0;
}

}  // namespace bench
