// The pass-through loader: what Init loads and calls, what Quit forwards,
// and which records are ours to Init and Quit.
#include "ioplug_fixture.h"

namespace orvanta {
namespace {

class IoPlugTest : public IoPlugFixture {};

TEST_F(IoPlugTest, InitLoadsTheNamedFileFindsItsEntryAndForwardsInitLast) {
  bool endpointAtInit = false, ringsAtInit = false;
  std::vector<std::string> readsAtInit;
  Rec().onCall = [&](const std::string& call) {
    if (call != "Init") return;
    endpointAtInit = fake::Fake().endpointOpen;
    ringsAtInit = LeftRing != nullptr && RightRing != nullptr;
    readsAtInit = fake::Fake().registry.reads;
  };
  Init();
  EXPECT_EQ(Libs().existsAsked, Calls{ProbePath});
  EXPECT_EQ(Libs().loaded, Calls{ProbePath});
  EXPECT_EQ(Libs().entriesAsked, Calls{"winampGetOutModule"});
  EXPECT_EQ(Libs().entryCalls, 1);
  EXPECT_NE(PassThruLibrary, nullptr);
  EXPECT_NE(PassThruEntry, nullptr);
  EXPECT_EQ(PassThruModule, &Recording);
  EXPECT_EQ(Rec().calls, Calls{"Init"});
  // The pass-through's Init comes after every step of ours.
  EXPECT_TRUE(endpointAtInit);
  EXPECT_TRUE(ringsAtInit);
  EXPECT_EQ(readsAtInit, (Calls{"PassThru", "DownMono", "RootBrowser", "ScanExt"}));
  // Set up as the player sets up the outputs it loads: its instance, and
  // the window we were given (none yet at this Init: it comes at Open).
  EXPECT_EQ(Recording.hDllInstance, PassThruLibrary);
  EXPECT_EQ(Recording.hMainWindow, nullptr);
  Quit();
}

TEST_F(IoPlugTest, ARelativeNameIsLoadedByItsAbsolutePath) {
  Libs().files.clear();
  fake::Library lib;
  lib.module = &Recording;
  Libs().files["C:\\Work\\out_rec.dll"] = lib;
  Libs().plainFiles = {"out_rec.dll"};  // found from the current folder
  fake::Fake().fullPaths = {{"out_rec.dll", "C:\\Work\\out_rec.dll"}};
  StorePassThru("out_rec.dll");
  Init();
  EXPECT_EQ(Libs().existsAsked, Calls{"out_rec.dll"});
  EXPECT_EQ(Libs().loaded, Calls{"C:\\Work\\out_rec.dll"});
  EXPECT_EQ(PassThruModule, &Recording);
  Quit();
}

TEST_F(IoPlugTest, QuitForwardsQuitFirstAndKeepsTheLibrary) {
  bool endpointAtQuit = false, ringsAtQuit = false;
  size_t writesAtQuit = 99;
  Rec().onCall = [&](const std::string& call) {
    if (call != "Quit") return;
    endpointAtQuit = fake::Fake().endpointOpen;
    ringsAtQuit = LeftRing != nullptr;
    writesAtQuit = fake::Fake().registry.writes.size();
  };
  StartCleared();
  Quit();
  EXPECT_EQ(Rec().calls, Calls{"Quit"});
  EXPECT_TRUE(endpointAtQuit);
  EXPECT_TRUE(ringsAtQuit);
  EXPECT_EQ(writesAtQuit, 0u) << "the settings are saved after the forward";
  EXPECT_FALSE(fake::Fake().endpointOpen);
  EXPECT_TRUE(Libs().freed.empty());
  EXPECT_EQ(Libs().held[ProbePath], 1);
  EXPECT_NE(PassThruLibrary, nullptr);
  EXPECT_EQ(PassThruModule, &Recording);
}

TEST_F(IoPlugTest, ASecondInitFreesTheLibraryAndLoadsThePathAgain) {
  Init();
  Quit();
  Init();
  EXPECT_EQ(Rec().calls, (Calls{"Init", "Quit", "Init"}))
      << "the earlier record is not called while it is replaced";
  EXPECT_EQ(Libs().loaded, (Calls{ProbePath, ProbePath}));
  EXPECT_EQ(Libs().freed, Calls{ProbePath});
  EXPECT_EQ(Libs().held[ProbePath], 1);
  EXPECT_EQ(Libs().entryCalls, 2);
  EXPECT_EQ(PassThruModule, &Recording);
  Quit();
}

// The record had its Quit; with no new Init of its own it gets no calls.
TEST_F(IoPlugTest, ASecondInitNamingNoFileForwardsNothingToTheQuitRecord) {
  Init();
  Quit();
  for (const char* path : {"", "D:\\Plugins\\gone.dll"}) {
    StorePassThru(path);
    Init();
    EXPECT_EQ(PassThruModule, nullptr) << path;
    Open(44100, 2, 16, 500, 0);
    Close();
    Quit();
  }
  EXPECT_EQ(Rec().calls, (Calls{"Init", "Quit"}));
  EXPECT_TRUE(Libs().freed.empty()) << "the library stays loaded";
}

TEST_F(IoPlugTest, ASecondInitNamingAnotherPluginMovesToIt) {
  TOutModule other = Recording;
  other.Init = [] { Log("other Init"); };
  fake::Library lib;
  lib.module = &other;
  Libs().files[OtherPath] = lib;
  Init();
  Quit();
  StorePassThru(OtherPath);
  Init();
  EXPECT_EQ(Rec().calls, (Calls{"Init", "Quit", "other Init"}));
  EXPECT_EQ(Libs().freed, Calls{ProbePath});
  EXPECT_EQ(Libs().held.count(ProbePath), 0u);
  EXPECT_EQ(PassThruModule, &other);
  Quit();
}

TEST_F(IoPlugTest, ASecondInitWhoseLoadFailsRunsWithoutAPassThru) {
  Init();
  Quit();
  Libs().files[ProbePath].loads = false;
  Init();
  EXPECT_EQ(Libs().freed, Calls{ProbePath});
  EXPECT_EQ(PassThruLibrary, nullptr);
  ExpectNoPassThru();
  Rec().calls.clear();
  ExpectOwnAnswers();
  Quit();
  EXPECT_TRUE(Rec().calls.empty());
}

struct Failure {
  const char* what;
  bool loads, exportsEntry;
  bool stillLoaded;  // after Init and after Quit
  int entryCalls;
};

TEST_F(IoPlugTest, AFailedLoadLeavesThePluginWithoutForwards) {
  const Failure cases[] = {
      {"the library does not load", false, true, false, 0},
      {"the library has no winampGetOutModule", true, false, true, 0},
      {"the entry answers null", true, true, true, 1},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.what);
    ResetStreamState();
    Rec() = Recorder{};
    fake::Library lib;
    lib.loads = c.loads;
    lib.exportsEntry = c.exportsEntry;
    lib.module = c.entryCalls != 0 ? nullptr : &Recording;
    Libs().files[ProbePath] = lib;
    StorePassThru(ProbePath);
    Init();
    EXPECT_EQ(Libs().loaded, Calls{ProbePath});
    EXPECT_EQ(PassThruLibrary != nullptr, c.stillLoaded);
    EXPECT_EQ(Libs().entryCalls, c.entryCalls);
    EXPECT_EQ(PassThruModule, nullptr);
    if (c.stillLoaded) {
      EXPECT_EQ(Libs().held[ProbePath], 1);
    }
    ExpectOwnAnswers();
    Quit();
    EXPECT_TRUE(Rec().calls.empty()) << "no Init, no Quit";
    EXPECT_TRUE(Libs().freed.empty());
    EXPECT_EQ(PassThruLibrary != nullptr, c.stillLoaded);
  }
}

TEST_F(IoPlugTest, NoFileNamedSkipsTheStep) {
  struct Case {
    const char* what;
    std::string setting;
  };
  const Case cases[] = {
      {"PassThru empty", ""},
      {"PassThru names no file", "C:\\Plugins\\gone.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetStreamState();
    Rec() = Recorder{};
    StorePassThru(c.setting);
    Init();
    EXPECT_TRUE(Libs().loaded.empty());
    EXPECT_EQ(PassThruLibrary, nullptr);
    ExpectNoPassThru();
    ExpectOwnAnswers();
    Quit();
  }
}

TEST_F(IoPlugTest, ThePluginsOwnDllIsFreedAndNotUsed) {
  Libs().files[ProbePath].thisModule = true;
  Init();
  EXPECT_EQ(Libs().loaded, Calls{ProbePath});
  EXPECT_EQ(Libs().freed, Calls{ProbePath});
  EXPECT_TRUE(Libs().held.empty());
  EXPECT_TRUE(Libs().entriesAsked.empty());
  EXPECT_EQ(PassThruLibrary, nullptr);
  ExpectNoPassThru();
  ExpectOwnAnswers();
  Quit();
}

TEST_F(IoPlugTest, APassThroughThePlayerDrivesGetsNoInitOrQuitOfOurs) {
  Libs().hostDriven = {ProbePath};
  HostWindow playerWindow = reinterpret_cast<HostWindow>(0x1234);
  Recording.hMainWindow = playerWindow;
  Init();
  EXPECT_EQ(PassThruModule, &Recording);
  EXPECT_TRUE(Rec().calls.empty());
  Open(44100, 2, 16, 2000, 500);
  EXPECT_EQ(Rec().calls, Calls{"Open 44100 2 16 2000 500"});
  EXPECT_EQ(Recording.hMainWindow, playerWindow);
  EXPECT_EQ(Recording.hDllInstance, nullptr) << "the player's to set";
  Close();
  Rec().calls.clear();
  Quit();
  EXPECT_TRUE(Rec().calls.empty());
  Recording.hMainWindow = nullptr;
  // A record of a version the player does not know it never Inits: ours.
  Recording.version = 0x20;
  Init();
  EXPECT_EQ(Rec().calls, Calls{"Init"});
  Quit();
  EXPECT_EQ(Rec().calls.back(), "Quit");
  Recording.version = 0x10;
}

// The player sets our window after every output's Init: a pass-through of
// our own has it by its first Open.
TEST_F(IoPlugTest, APassThroughOfOursGetsThePlayersWindowByItsOpen) {
  Init();
  HostWindow playerWindow = reinterpret_cast<HostWindow>(0x5678);
  OutModule.hMainWindow = playerWindow;
  Open(44100, 2, 16, 2000, 500);
  EXPECT_EQ(Recording.hMainWindow, playerWindow);
  Close();
  Quit();
  EXPECT_EQ(Rec().calls.back(), "Quit");
  OutModule.hMainWindow = nullptr;
  Recording.hMainWindow = nullptr;
  Recording.hDllInstance = nullptr;
}

}  // namespace
}  // namespace orvanta
