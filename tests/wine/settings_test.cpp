// The four settings in the real registry of the test prefix: what Init
// loads (seen as the handheld sees it: the mono flag and stream, the folder
// list, the files a played folder adds) and what Quit writes back.
#include <cstring>

#include "library_harness.h"

namespace wt {
namespace {

using orvanta::BrowsePlay;

// Loaded for the first time in this process: the plugin holds its built-in
// settings. Started only by Settings.FirstRunWithoutAKey..., in a process
// of its own (a player started for the first time).
TEST(FreshPlayer, DISABLED_FirstRunWithoutAKey) {
  orvanta::TOutModule* m = Plugin();
  ASSERT_NE(m, nullptr) << DllPath();
  ASSERT_FALSE(SettingsKeyExists());
  HostThread host;
  m->hMainWindow = host.window();
  ASSERT_TRUE(host.Run([&] { m->Init(); }));
  EXPECT_TRUE(SettingsKeyExists()) << "Init made no key";
  EXPECT_EQ(SettingsValueCount(), 0) << "Init stored values";

  UdpClient client;
  client.SendTransport(0);
  ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  std::vector<Datagram> got = client.Received();
  orvanta::StatusView status;
  orvanta::FolderView folder;
  ASSERT_TRUE(got.size() == 2 && got[0].Read(status) && got[1].Read(folder));
  EXPECT_EQ(status.flags & orvanta::StatusMonoFlag, 0);
  ExpectFolderList(folder, {});

  ASSERT_TRUE(host.Run([&] { m->Quit(); }));
  EXPECT_EQ(SettingsValueCount(), 4);
  EXPECT_TRUE(StoredText("PassThru", ""));
  EXPECT_TRUE(StoredDword("DownMono", 0));
  EXPECT_TRUE(StoredText("RootBrowser", ""));
  EXPECT_TRUE(StoredText("ScanExt", DefaultScanExt));
}

class Settings : public LibraryTest {
 protected:
  // This program again, running FreshPlayer's test alone; answers its exit
  // code (or -1) and its output.
  int RunFreshPlayer(std::string& output) {
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return -1;
    std::string command =
        std::string("\"") + exe +
        "\" --gtest_also_run_disabled_tests"
        " --gtest_filter=FreshPlayer.DISABLED_FirstRunWithoutAKey --gtest_color=no";
    const std::string log = temp->path() + "fresh-player.log";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
    CloseHandle(file);
    if (!started) return -1;
    DWORD code = static_cast<DWORD>(-1);
    // A hang guard only: a process start under Wine can take seconds.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, Bound);
      output = "(did not end within 60 s)\n";
    }
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    HANDLE in = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0)
        output.append(buffer, read);
      CloseHandle(in);
    }
    return static_cast<int>(code);
  }

  // The handheld plays Rock from the root list: the host messages it brings.
  std::vector<HostEvent> PlayRock() {
    std::vector<std::string> root = RootNames();
    size_t rock = 0;
    while (rock < root.size() && root[rock] != "Rock") ++rock;
    Answer answer = Browse(BrowsePlay, static_cast<uint32_t>(rock));
    return answer.events;
  }

  // The paths added for the files of relative (below Rock), in the order
  // the system enumerates them.
  std::vector<std::string> RockFiles(const std::set<std::string>& relative) const {
    std::vector<std::string> paths;
    for (const std::string& r : InEnumerationOrder(Music() + "Rock\\", relative))
      paths.push_back(Music() + "Rock\\" + r);
    return paths;
  }

  bool StatusAndFolder(bool& mono, orvanta::FolderView& folder) {
    orvanta::StatusView status;
    if (!Refresh(status, folder)) return false;
    mono = (status.flags & orvanta::StatusMonoFlag) != 0;
    return true;
  }
};

// One channel only: every block a first-channel datagram, the mix of the
// two channels, the positions consecutive from 0.
void ExpectMonoAudioInOrder(const std::vector<Datagram>& got, size_t minBlocks) {
  std::vector<orvanta::AudioView> audio;
  for (const auto& d : got) {
    orvanta::AudioView view;
    if (d.Read(view)) audio.push_back(view);
  }
  ASSERT_GE(audio.size(), minBlocks);
  for (size_t i = 0; i < audio.size(); ++i) {
    uint32_t pos = static_cast<uint32_t>(i) * orvanta::BlockSamples;
    SCOPED_TRACE(::testing::Message() << "block at " << pos);
    ASSERT_TRUE(audio[i].firstChannel) << "a second channel in a mono stream";
    ASSERT_EQ(audio[i].position, pos);
    orvanta::AdpcmState state = orvanta::StateFromHeader(audio[i].header);
    EXPECT_EQ(state.predictor, (int32_t{Left(pos)} + int32_t{Right(pos)}) / 2);
    EXPECT_LE(state.index, 88u);
  }
}

TEST_F(Settings, FirstRunWithoutAKeyMakesTheKeyAndQuitWritesAllFourDefaults) {
  ASSERT_FALSE(SettingsKeyExists());
  std::string output;
  int code = RunFreshPlayer(output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  // What the player wrote at its exit, as the next start finds it.
  EXPECT_EQ(SettingsValueCount(), 4);
  EXPECT_TRUE(StoredText("PassThru", ""));
  EXPECT_TRUE(StoredDword("DownMono", 0));
  EXPECT_TRUE(StoredText("RootBrowser", ""));
  EXPECT_TRUE(StoredText("ScanExt", DefaultScanExt));
}

TEST_F(Settings, DownMonoLoadsAsTheMonoFlagAndAMonoStreamAndIsWrittenBackAsOneOrZero) {
  // Each case differs from the one before, so each value is seen to load.
  const struct {
    DWORD stored;
    bool mono;
  } cases[] = {{1, true}, {0, false}, {2, true}, {0, false}, {0x80000000u, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DownMono stored as " << c.stored);
    ASSERT_TRUE(DeleteSettingsKey());
    ASSERT_TRUE(PutDword("DownMono", c.stored));
    ASSERT_TRUE(Init());
    bool mono = false;
    orvanta::FolderView folder;
    ASSERT_TRUE(StatusAndFolder(mono, folder));
    EXPECT_EQ(mono, c.mono) << "the status datagram's mono flag";

    client.Clear();
    ASSERT_EQ(plugin->Open(44100, 2, 16, 500, 0), 256);
    uint32_t frame = 0;
    ASSERT_TRUE(Stream(plugin, client, frame, [&] { return client.Count().audio >= 8; }));
    if (c.mono)
      ExpectMonoAudioInOrder(client.Received(), 8);
    else
      ExpectAudioInOrder(client.Received(), 4);
    ASSERT_TRUE(host->Run([this] { plugin->Close(); }));
    ASSERT_TRUE(Quit());
    EXPECT_TRUE(StoredDword("DownMono", c.mono ? 1 : 0));
  }
}

TEST_F(Settings, RootBrowserLoadsAsStoredTextAndIsWrittenBackAsText) {
  const std::string music = Music();
  const std::string rock = Music() + "Rock\\";
  // What an expansion of the reference would find.
  ASSERT_TRUE(SetEnvironmentVariableA("ORVANTA_TEST_ROOT", music.c_str()));
  const std::string zero(1, '\0');
  enum Tree { Empty, MusicTree, RockTree };
  const struct {
    const char* what;
    DWORD type;
    std::string data;  // as stored
    Tree tree;
    std::string back;  // as written at Quit
  } cases[] = {
      {"REG_SZ", REG_SZ, music + zero, MusicTree, music},
      {"REG_EXPAND_SZ, left unexpanded", REG_EXPAND_SZ, "%ORVANTA_TEST_ROOT%" + zero, Empty,
       "%ORVANTA_TEST_ROOT%"},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, rock + zero, RockTree, rock},
      {"cut at its first zero", REG_SZ, music + zero + rock + zero, MusicTree, music},
      {"no data: the empty text", REG_SZ, "", Empty, ""},
      {"without its zero", REG_SZ, rock, RockTree, rock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(DeleteSettingsKey());
    ASSERT_TRUE(
        PutSetting("RootBrowser", c.type, c.data.data(), static_cast<DWORD>(c.data.size())));
    ASSERT_TRUE(Init());
    bool mono = false;
    orvanta::FolderView folder;
    ASSERT_TRUE(StatusAndFolder(mono, folder));
    // A root list has no back entry.
    ExpectFolderList(folder, c.tree == MusicTree  ? RootNames()
                             : c.tree == RockTree ? InEnumerationOrder(rock, RockFolders)
                                                  : std::vector<std::string>{});
    ASSERT_TRUE(Quit());
    EXPECT_TRUE(StoredText("RootBrowser", c.back));
  }
  SetEnvironmentVariableA("ORVANTA_TEST_ROOT", nullptr);
}

TEST_F(Settings, ScanExtDecidesWhichFilesPlayingAFolderAdds) {
  const struct {
    const char* scanExt;
    std::set<std::string> added;  // below Rock
  } cases[] = {
      {DefaultScanExt,
       {"01.MP3", "Live\\x.ogg", "Live\\y.Mp2", "Album.mp3\\02.wav", "Vol.2\\c.mpg"}},
      {".txt", {"song.mp3.txt"}},
      {"\".JPG\"  .ogg", {"cover.jpg", "Live\\x.ogg"}},  // quoted, and a space between
      {".ogg,", {"Live\\x.ogg", "notes"}},               // the empty last item: names without a "."
      {"", {}},                                          // stored empty: nothing matches
      {".2", {}},                                        // Vol.2 is a folder: entered, never added
      {"mp3", {}},  // items are whole extensions, the dot included
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ScanExt \"" << c.scanExt << "\"");
    ASSERT_TRUE(DeleteSettingsKey());
    ASSERT_TRUE(PutText("RootBrowser", Music()) && PutText("ScanExt", c.scanExt));
    ASSERT_TRUE(Init());
    ExpectPlayed(PlayRock(), host->window(), RockFiles(c.added));
    ASSERT_TRUE(Quit());
    EXPECT_TRUE(StoredText("ScanExt", c.scanExt));
  }
}

// Values of another type than the plugin writes are not taken: the settings
// keep what they held (the built-in ones, or ones loaded before), Init and
// Quit work as ever, and Quit stores them with their own types again.
TEST_F(Settings, ValuesOfAnotherTypeKeepTheCurrentSettings) {
  const struct {
    const char* what;
    const char* passThru;
    bool downMono;
    bool musicRoot;
    const char* scanExt;
  } before[] = {
      {"the built-in settings", "", false, false, DefaultScanExt},
      {"settings loaded before", "out_wave.dll", true, true, ".txt"},
  };
  for (const auto& b : before) {
    SCOPED_TRACE(b.what);
    const std::string root = b.musicRoot ? Music() : "";
    ASSERT_TRUE(DeleteSettingsKey());
    ASSERT_TRUE(PutText("PassThru", b.passThru) && PutDword("DownMono", b.downMono) &&
                PutText("RootBrowser", root) && PutText("ScanExt", b.scanExt));
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Quit());

    // Each wrong value would change the setting if it were taken.
    ASSERT_TRUE(DeleteSettingsKey());
    const DWORD number = 7;
    const DWORD otherMono = b.downMono ? 0 : 1;
    const std::string otherRoot = Music() + "Rock\\" + std::string(2, '\0');  // REG_MULTI_SZ
    const std::string otherExt = ".ogg";
    ASSERT_TRUE(PutSetting("PassThru", REG_DWORD, &number, sizeof number));
    ASSERT_TRUE(PutSetting("DownMono", REG_BINARY, &otherMono, sizeof otherMono));
    ASSERT_TRUE(PutSetting("RootBrowser", REG_MULTI_SZ, otherRoot.data(),
                           static_cast<DWORD>(otherRoot.size())));
    ASSERT_TRUE(PutSetting("ScanExt", REG_BINARY, otherExt.c_str(),
                           static_cast<DWORD>(otherExt.size() + 1)));
    ASSERT_TRUE(Init());
    bool mono = false;
    orvanta::FolderView folder;
    ASSERT_TRUE(StatusAndFolder(mono, folder));
    EXPECT_EQ(mono, b.downMono);
    ExpectFolderList(folder, b.musicRoot ? RootNames() : std::vector<std::string>{});
    if (b.musicRoot) ExpectPlayed(PlayRock(), host->window(), RockFiles({"song.mp3.txt"}));
    ASSERT_TRUE(Quit());
    EXPECT_EQ(SettingsValueCount(), 4);
    EXPECT_TRUE(StoredText("PassThru", b.passThru));
    EXPECT_TRUE(StoredDword("DownMono", b.downMono ? 1 : 0));
    EXPECT_TRUE(StoredText("RootBrowser", root));
    EXPECT_TRUE(StoredText("ScanExt", b.scanExt));
  }
}

// A missing PassThru is the empty text; every other missing value keeps
// what the plugin held, the folder tree included.
TEST_F(Settings, AMissingPassThruIsWrittenBackEmptyAndOtherMissingValuesKeepTheirs) {
  ASSERT_TRUE(PutText("PassThru", "out_wave.dll") && PutDword("DownMono", 1) &&
              PutText("RootBrowser", Music()) && PutText("ScanExt", ".ogg"));
  ASSERT_TRUE(Init());
  ASSERT_TRUE(Quit());
  EXPECT_TRUE(StoredText("PassThru", "out_wave.dll"));

  {
    SCOPED_TRACE("PassThru deleted, the others stored");
    ASSERT_TRUE(DeleteSetting("PassThru"));
    ASSERT_TRUE(PutDword("DownMono", 0) && PutText("ScanExt", ".txt"));
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Quit());
    EXPECT_EQ(SettingsValueCount(), 4);
    EXPECT_TRUE(StoredText("PassThru", ""));
    EXPECT_TRUE(StoredDword("DownMono", 0));
    EXPECT_TRUE(StoredText("RootBrowser", Music()));
    EXPECT_TRUE(StoredText("ScanExt", ".txt"));
  }
  {
    SCOPED_TRACE("PassThru stored, the others deleted");
    ASSERT_TRUE(PutText("PassThru", "out_ds.dll") && PutDword("DownMono", 1) &&
                PutText("ScanExt", ".ogg"));
    ASSERT_TRUE(Init());  // loads mono and .ogg
    ASSERT_TRUE(Quit());
    ASSERT_TRUE(DeleteSetting("DownMono") && DeleteSetting("RootBrowser") &&
                DeleteSetting("ScanExt"));
    ASSERT_EQ(SettingsValueCount(), 1);
    ASSERT_TRUE(Init());
    bool mono = false;
    orvanta::FolderView folder;
    ASSERT_TRUE(StatusAndFolder(mono, folder));
    EXPECT_TRUE(mono);
    ExpectFolderList(folder, RootNames());
    ExpectPlayed(PlayRock(), host->window(), RockFiles({"Live\\x.ogg"}));
    ASSERT_TRUE(Quit());
    EXPECT_EQ(SettingsValueCount(), 4);
    EXPECT_TRUE(StoredText("PassThru", "out_ds.dll"));
    EXPECT_TRUE(StoredDword("DownMono", 1));
    EXPECT_TRUE(StoredText("RootBrowser", Music()));
    EXPECT_TRUE(StoredText("ScanExt", ".ogg"));
  }
}

}  // namespace
}  // namespace wt
