// Faults the plugin must survive, one row each, through the real DLL: the
// port taken, registry values of every wrong type and size, roots that are
// no folder or too long, a tree 40 levels deep, a folder of 20,000 files, a
// playlist that changes length while a status datagram is buil In every
// row: Init and Quit return (nothing raised into the host, the process
// lives on), local playback through the pass-through is unaffected, and the
// plugin still answers a command where it has its por
//
// Rows that live elsewhere: a pass-through that is missing, has no export or
// answers null (PassThru.AFailedPassThruLeavesThePluginOnItsOwn); values of
// another type than the one accepted (Settings.ValuesOfAnotherTypeKeepThe-
// CurrentSettings); the port taken without a pass-through
// (Lifecycle.PortTakenBeforeInitLeavesLocalPlaybackWorking).
#include <fstream>
#include <functional>

#include "library_harness.h"

namespace wt {
namespace {

constexpr int LocalBuffers = 8;
constexpr int FramesPerBuffer = 576;

std::string ProbePath() {
  const std::string dll = DllPath();
  return dll.substr(0, dll.find_last_of("\\/") + 1) + "probe-out\\out_probe.dll";
}

class Faults : public LibraryTest {
 protected:
  struct Row {
    const char* fault;
    std::function<void()> arrange;  // before Init
    std::function<void()> provoke;  // after Init, with a client
    bool portHeld = false;          // the plugin has no endpoint
  };

  void SetUp() override {
    LibraryTest::SetUp();
    log_ = temp->path() + "probe.log";
    SetEnvironmentVariableA("ORV_PROBE_LOG", log_.c_str());
  }
  void TearDown() override {
    host->AnswerQueries(nullptr);
    SetEnvironmentVariableA("ORV_PROBE_LOG", nullptr);
    LibraryTest::TearDown();
  }

  // The player's decode thread plays a few buffers; the main thread
  // closes. The probe, as the pass-through, must get every one of them.
  void PlayLocally() {
    DeleteFileA(log_.c_str());
    std::vector<char> frames;
    FillFrames(frames, 0, FramesPerBuffer);
    std::thread decode([&] {
      EXPECT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
      for (int i = 0; i < LocalBuffers; ++i) {
        EXPECT_GE(plugin->CanWrite(), static_cast<int>(frames.size()));
        EXPECT_EQ(plugin->Write(frames.data(), static_cast<int>(frames.size())), 0);
      }
    });
    decode.join();
    ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
    std::ifstream in(log_);
    std::string line;
    int opens = 0, writes = 0, closes = 0;
    while (std::getline(in, line)) {
      if (line.rfind("Open 44100 2 16", 0) == 0) ++opens;
      if (line.rfind("Write ", 0) == 0 &&
          line.find(" " + std::to_string(frames.size()) + " fnv=") != std::string::npos)
        ++writes;
      if (line.rfind("Close", 0) == 0) ++closes;
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(writes, LocalBuffers) << "local playback through the pass-through";
    EXPECT_EQ(closes, 1);
  }

  void RunRow(const Row& row) {
    SCOPED_TRACE(row.fault);
    ASSERT_TRUE(DeleteSettingsKey());
    ASSERT_TRUE(PutText("PassThru", ProbePath()));
    if (row.arrange) row.arrange();
    ASSERT_TRUE(Init()) << "Init did not return";
    PlayLocally();
    if (row.provoke) row.provoke();
    if (!row.portHeld) {
      orvanta::StatusView status;
      orvanta::FolderView folder;
      EXPECT_TRUE(Refresh(status, folder)) << "a command is still answered";
    }
    ASSERT_TRUE(Quit()) << "Quit did not return";
    host->AnswerQueries(nullptr);
  }

  std::string log_;
};

// Every value a registry can hold where a setting is read: wrong types,
// sizes short and long of what the type promises, texts without their zero.
TEST_F(Faults, RegistryValuesOfEveryWrongTypeAndSize) {
  struct Value {
    const char* name;
    DWORD type;
    std::string data;
  };
  const std::string big(1 << 20, 'x');  // a text of 1 MB
  const Value values[] = {
      {"DownMono", REG_DWORD, ""},
      {"DownMono", REG_DWORD, std::string(1, '\1')},
      {"DownMono", REG_DWORD, std::string(3, '\1')},
      {"DownMono", REG_DWORD, std::string(8, '\1')},
      {"DownMono", REG_QWORD, std::string(8, '\1')},
      {"DownMono", REG_SZ, std::string("1\0", 2)},
      {"DownMono", REG_NONE, ""},
      {"RootBrowser", REG_SZ, ""},
      {"RootBrowser", REG_SZ, "C:\\no zero at the end"},
      {"RootBrowser", REG_EXPAND_SZ, "C"},
      {"RootBrowser", REG_BINARY, std::string("\xff\xfe\0\x01", 4)},
      {"RootBrowser", REG_DWORD, std::string(4, '\0')},
      {"ScanExt", REG_SZ, big},
      {"ScanExt", REG_SZ, std::string(300, ',')},
      {"ScanExt", REG_SZ, std::string(200, '"')},
      {"ScanExt", REG_MULTI_SZ, std::string(".mp3\0.ogg\0\0", 11)},
      {"ScanExt", REG_LINK, "abc"},
  };
  for (const Value& v : values) {
    const std::string what = std::string(v.name) + " of type " + std::to_string(v.type) + ", " +
                             std::to_string(v.data.size()) + " bytes";
    Row row{what.c_str(),
            [&v]() {
              ASSERT_TRUE(
                  PutSetting(v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size())));
            },
            [this]() {
              // The tree, if any was built, can be browsed and played.
              Spend(2);
              Browse(orvanta::BrowsePlay, 0);
            }};
    RunRow(row);
  }
}

TEST_F(Faults, RootsThatAreNoFolderOrTooLong) {
  const std::string missing = temp->path() + "gone\\";
  ASSERT_TRUE(temp->File("a file"));
  const std::string file = temp->path() + "a file\\";
  const std::string tooLong = temp->path() + std::string(300, 'r') + "\\";
  for (const std::string* root : {&missing, &file, &tooLong}) {
    Row row{root->c_str(), [root]() { ASSERT_TRUE(PutText("RootBrowser", *root)); },
            [this]() {
              orvanta::StatusView status;
              orvanta::FolderView folder;
              ASSERT_TRUE(Refresh(status, folder));
              EXPECT_EQ(folder.entryCount, 0) << "an empty root list";
              Answer a = Browse(orvanta::BrowseEnter, 0);
              Answer b = Browse(orvanta::BrowsePlay, 0);
              EXPECT_TRUE(a.events.empty() && b.events.empty()) << "nothing to enter or play";
            }};
    RunRow(row);
  }
}

TEST_F(Faults, AFolderTree40LevelsDeep) {
  constexpr int Levels = 40;
  std::string relative = "Deep\\";
  ASSERT_TRUE(temp->Folder("Deep"));
  for (int i = 0; i < Levels; ++i) {
    relative += "d" + std::to_string(i % 10) + "\\";
    ASSERT_TRUE(temp->Folder(relative.substr(0, relative.size() - 1))) << relative;
  }
  ASSERT_TRUE(temp->File(relative + "bottom.mp3"));
  Row row{"40 levels", [this]() { ASSERT_TRUE(PutText("RootBrowser", temp->path() + "Deep\\")); },
          [&]() {
            // Down to the bottom, one level a command: entry 0 at the root,
            // then entry 1 (after "..") each level below.
            for (int i = 0; i < Levels - 1; ++i) {
              Answer a = Browse(orvanta::BrowseEnter, i == 0 ? 0 : 1);
              ASSERT_EQ(a.folders.size(), 2u) << "level " << i;
              EXPECT_EQ(a.folders[0].entryCount, 2) << "\"..\" and one folder, level " << i;
            }
            Answer played = Browse(orvanta::BrowsePlay, 1);
            ASSERT_EQ(played.events.size(), 3u) << "stop, clear, one add";
            EXPECT_EQ(played.events[2].text(), temp->path() + relative + "bottom.mp3");
          }};
  RunRow(row);
}

// The folder comes from tests/wine/run.sh (ORV_TEST_BIG_FOLDER, a root
// holding All\ with the files), made outside Wine in a moment; without it
// the test makes its own, which under Wine takes minutes.
TEST_F(Faults, AFolderOf20000Files) {
  constexpr int Files = 20000;
  char given[MAX_PATH] = {};
  std::string root;
  if (GetEnvironmentVariableA("ORV_TEST_BIG_FOLDER", given, sizeof given) > 0) {
    root = given;
  } else {
    ASSERT_TRUE(temp->Folder("Big"));
    ASSERT_TRUE(temp->Folder("Big\\All"));
    for (int i = 0; i < Files; ++i)
      ASSERT_TRUE(temp->File("Big\\All\\track" + std::to_string(i) + ".mp3")) << i;
    root = temp->path() + "Big\\";
  }
  Row row{"20,000 files", [root]() { ASSERT_TRUE(PutText("RootBrowser", root)); },
          [this]() {
            Answer played = Browse(orvanta::BrowsePlay, 0);
            size_t adds = 0;
            for (const HostEvent& e : played.events) adds += e.kind == HostEvent::CopyData;
            EXPECT_EQ(adds, static_cast<size_t>(Files));
          }};
  RunRow(row);
}

// The host's playlist shrinks and grows while the plugin builds a status
// datagram: every title query finds the list one entry shorter, down to
// empty, then long again; the count answered never matches for long. The
// datagrams must still come out whole.
TEST_F(Faults, APlaylistThatChangesLengthWhileAStatusDatagramIsBuilt) {
  static std::atomic<int32_t> length{5000};
  static const char* const Title = "a title that is here only while the entry is";
  Row row{"changing playlist", nullptr, [this]() {
            host->AnswerQueries([](WPARAM wParam, LPARAM lParam, LRESULT& result) {
              if (lParam == orvanta::host::QueryListLength) {
                result = length.load();
                return true;
              }
              if (lParam == orvanta::host::QueryTitle) {
                const int32_t now = length.load();
                result = static_cast<int32_t>(wParam) < now ? reinterpret_cast<LRESULT>(Title) : 0;
                length.store(now > 0 ? now - 1 : 70000);
                return true;
              }
              if (lParam == orvanta::host::QueryListIndex) {
                result = length.load() + 3;  // outside the list, as it shrinks
                return true;
              }
              return false;
            });
            // Datagrams built on the main thread (commands) and on a decode
            // thread (its periodic refresh) at once.
            std::atomic<bool> stop{false};
            std::thread decode([&] {
              std::vector<char> frames;
              FillFrames(frames, 0, FramesPerBuffer);
              plugin->Open(44100, 2, 16, -1, -1);
              while (!stop) {
                if (plugin->CanWrite() >= static_cast<int>(frames.size()))
                  plugin->Write(frames.data(), static_cast<int>(frames.size()));
                else
                  Sleep(10);
              }
            });
            // Each command brings its status and folder datagrams; the
            // decode thread's own refresh (every 2 s) may add a status, so
            // more than the pair can come. The thread is joined either way.
            for (int i = 0; i < 30; ++i) {
              Spend(1);
              client.Clear();
              client.SendTransport(0);
              EXPECT_TRUE(client.WaitCounts(1, 1, 0, Bound)) << "refresh " << i;
              for (const Datagram& d : client.Received()) {
                orvanta::StatusView status;
                if (d.Read(status)) {
                  EXPECT_LE(status.titles.size(), 1000u);
                }
              }
            }
            stop = true;
            decode.join();
            EXPECT_TRUE(host->Run([&] { plugin->Close(); }));
            for (const Datagram& d : client.Received())
              EXPECT_NE(d.kind(), orvanta::DatagramKind::Unknown) << "a datagram of no kind";
            host->AnswerQueries(nullptr);
          }};
  RunRow(row);
}

TEST_F(Faults, ThePortTakenWithAPassThru) {
  int error = 0;
  SOCKET holder = BindUdp(orvanta::RemotePort, &error);
  ASSERT_NE(holder, INVALID_SOCKET) << error;
  Row row{"port taken", nullptr,
          [this]() {
            client.Clear();
            client.SendTransport(orvanta::TransportNext);
            Sleep(200);
            EXPECT_TRUE(host->Commands().empty()) << "no endpoint, no command";
          },
          true};
  RunRow(row);
  closesocket(holder);
}

}  // namespace
}  // namespace wt
