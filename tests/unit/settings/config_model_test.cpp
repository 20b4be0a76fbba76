// The configuration dialog's model: what ShowConfig fills the dialog with,
// what OK stores, saves and rebuilds, and what Cancel leaves alone, with the
// dialog itself played by a script; and the chooser's folder as the root is
// kept.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "frame/plugin.h"
#include "platform/platform.h"
#include "settings/config_model.h"
#include "settings/settings.h"
#include "settings_values.h"
#include "stream_fixture.h"

namespace orvanta {
namespace {

using Strings = std::vector<std::string>;
using platform::ConfigFields;

using settingstest::Current;
using settingstest::Set;
using settingstest::Values;
// Puts the dialog's fields in the order of Values, so they compare directly with Current() and
// InMemory. The order matters, as the members are filled by position.
Values Of(const ConfigFields& f) { return {f.plugin, f.downMono, f.browseRoot, f.extensions}; }

// A stored REG_SZ as type and bytes: the text and its zero.
std::string StoredText(const std::string& name) {
  // A value that was not saved makes at() throw, so the test fails instead of comparing an empty
  // text.
  const platform::RegistryValue& v = fake::Fake().registry.values.at(name);
  return std::to_string(v.type) + ":" + std::string(v.data.begin(), v.data.end());
}
// Builds the form StoredText returns, with the closing zero as a counted character, so a value
// saved without its zero compares unequal.
std::string Text(const std::string& text) {
  return std::to_string(platform::RegistryText) + ":" + text + '\0';
}
platform::RegistryValue TextValue(const std::string& text) {
  std::string bytes = text + '\0';
  return {platform::RegistryText, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}
fake::Registry& Registry() { return fake::Fake().registry; }

const Values InMemory = {"C:\\Winamp\\Plugins\\out_wave.dll", true, "D:\\Music\\", ".mp3,.ogg"};

// Starts with settings in memory, a tree built from them and a client inside Rock, while the
// registry holds different values. A test can then tell which source was read and whether the tree
// or the client's place was touched.
class ConfigTest : public streamtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // OkStoresAsTypedSavesAllFourAndRebuilds calls SetUp again for each case, so the script and
    // the records left by the last round are cleared here.
    fake::Fake().configDialog = nullptr;
    fake::Fake().configOpened.clear();
    fake::Fake().configOwners.clear();
    fake::AddFolder("D:\\Music\\", {"Rock\\", "a.mp3"});
    fake::AddFolder("D:\\Music\\Rock\\", {"b.mp3"});
    fake::AddFolder("E:\\Other\\", {"Jazz\\", "Blues\\"});
    fake::AddFolder("E:\\Other\\Jazz\\", {});
    fake::AddFolder("E:\\Other\\Blues\\", {});
    Set(InMemory);
    // Has to follow Set, because the root comes from RootBrowser.
    BuildFolderTree(RootBrowser);
    // The client has walked into Rock, further along its window.
    CurrentFolder = Listed(Listed(RootFolder.load())->link(0));
    FolderWindowStart = 1;
    // The registry holds something else: the dialog must not read it.
    Registry().values = {{"PassThru", TextValue("stored.dll")}, {"RootBrowser", TextValue("S:\\")}};
    // Walking to Rock scanned folders. Those scans are forgotten, so what a test finds in listed
    // comes from its own actions.
    fake::Fake().listed.clear();
  }
  void TearDown() override {
    fake::Fake().configDialog = nullptr;
    StreamTest::TearDown();
  }
};

TEST_F(ConfigTest, OpensWithTheSettingsInMemory) {
  ShowConfig(nullptr);
  ASSERT_EQ(fake::Fake().configOpened.size(), 1u);
  EXPECT_EQ(Of(fake::Fake().configOpened[0]), InMemory);
  EXPECT_EQ(Registry().opens, 0) << "the registry is neither read nor written";
}

TEST_F(ConfigTest, TheDialogGetsTheWindowThePlayerPassedAndItsMainWindow) {
  int parent = 0, main = 0;
  OutModule.hMainWindow = &main;
  ShowConfig(&parent);
  OutModule.hMainWindow = nullptr;
  ShowConfig(nullptr);
  using Owners = std::vector<std::pair<HostWindow, HostWindow>>;
  EXPECT_EQ(fake::Fake().configOwners, (Owners{{&parent, &main}, {nullptr, nullptr}}));
}

TEST_F(ConfigTest, CancelChangesNothing) {
  // The tree's addresses are kept because a rebuild from the same root would have equal contents
  // but be a different object.
  FolderList* const root = RootFolder.load();
  FolderList* const current = CurrentFolder.load();
  fake::Fake().configDialog = [](ConfigFields& f) {
    f = {"x.dll", false, "E:\\Other\\", ""};  // every field edited, then Cancel
    return false;
  };
  ShowConfig(nullptr);
  EXPECT_EQ(Current(), InMemory);
  EXPECT_TRUE(Registry().writes.empty());
  EXPECT_EQ(Registry().opens, 0);
  EXPECT_TRUE(fake::Fake().listed.empty()) << "no tree built";
  EXPECT_EQ(RootFolder.load(), root);
  EXPECT_EQ(CurrentFolder.load(), current);
  EXPECT_EQ(FolderWindowStart.load(), 1);
}

TEST_F(ConfigTest, OkStoresAsTypedSavesAllFourAndRebuilds) {
  struct Case {
    const char* what;
    Values typed;
    Strings listed;  // the new root's scan, once the client looks at it
    int rootEntries;
  };
  const Case cases[] = {
      {"nothing changed", InMemory, {"D:\\Music\\*.*"}, 1},
      {"every field changed, spaces and all",
       {" E:\\new plugin.dll ", false, "E:\\Other\\", " .flac, .mp3 "},
       {"E:\\Other\\*.*"},
       2},
      {"a root without its backslash is kept so and scanned with one",
       {"", true, "E:\\Other", ".mp3"},
       {"E:\\Other\\*.*"},
       2},
      {"everything empty", {"", false, "", ""}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    FolderList* const before = RootFolder.load();
    fake::Fake().configDialog = [&c](ConfigFields& f) {
      f = {c.typed.passThru, c.typed.downMono, c.typed.rootBrowser, c.typed.scanExt};
      return true;
    };
    ShowConfig(nullptr);
    EXPECT_EQ(Current(), c.typed);
    EXPECT_EQ(Registry().writes, (Strings{"PassThru", "DownMono", "RootBrowser", "ScanExt"}));
    EXPECT_EQ(StoredText("PassThru"), Text(c.typed.passThru));
    EXPECT_EQ(StoredText("RootBrowser"), Text(c.typed.rootBrowser));
    EXPECT_EQ(StoredText("ScanExt"), Text(c.typed.scanExt));
    EXPECT_EQ(Registry().values.at("DownMono").data,
              (std::vector<uint8_t>{static_cast<uint8_t>(c.typed.downMono), 0, 0, 0}));
    EXPECT_TRUE(fake::Fake().listed.empty()) << "OK reads no folder of the library";
    ASSERT_NE(RootFolder.load(), nullptr);
    EXPECT_NE(RootFolder.load(), before) << "a new tree, even from the same root";
    EXPECT_EQ(Listed(RootFolder.load())->count(), c.rootEntries);
    EXPECT_EQ(fake::Fake().listed, c.listed);
    EXPECT_EQ(CurrentFolder.load(), RootFolder.load()) << "the client is back at the root";
    EXPECT_EQ(FolderWindowStart.load(), 0);
  }
}

TEST_F(ConfigTest, SavedAfterStoringAndRebuiltAfterSaving) {
  std::vector<std::string> order;
  Registry().onOpen = [&order] { order.push_back("save, PassThru " + PassThru.get()); };
  fake::Fake().onList = [&order](const std::string& pattern) {
    order.push_back("scan " + pattern + ", key opened " + std::to_string(Registry().opens));
  };
  fake::Fake().configDialog = [](ConfigFields& f) {
    f.plugin = "new.dll";
    f.browseRoot = "E:\\Other\\Jazz\\";
    return true;
  };
  FolderList* const before = RootFolder.load();
  Registry().onOpen = [&order, before] {
    order.push_back("save, PassThru " + PassThru.get());
    EXPECT_EQ(RootFolder.load(), before) << "the tree is replaced after the save";
  };
  ShowConfig(nullptr);
  EXPECT_NE(RootFolder.load(), before);
  Listed(CurrentFolder.load());
  EXPECT_EQ(order, (Strings{"save, PassThru new.dll", "scan E:\\Other\\Jazz\\*.*, key opened 1"}));
}

TEST_F(ConfigTest, ReopeningShowsWhatWasConfirmedEvenUnsaved) {
  // The key cannot be opened, so nothing is written. The confirmed values stay in memory all the
  // same, and the second dialog is filled from there.
  Registry().openFails = true;
  const Values typed = {"p.dll", false, "E:\\Other\\", ".wav"};
  fake::Fake().configDialog = [&typed](ConfigFields& f) {
    f = {typed.passThru, typed.downMono, typed.rootBrowser, typed.scanExt};
    return true;
  };
  ShowConfig(nullptr);
  EXPECT_TRUE(Registry().writes.empty());
  fake::Fake().configDialog = nullptr;
  ShowConfig(nullptr);
  ASSERT_EQ(fake::Fake().configOpened.size(), 2u);
  EXPECT_EQ(Of(fake::Fake().configOpened[1]), typed);
  EXPECT_EQ(Current(), typed);
}

TEST_F(ConfigTest, NothingRaisesIntoTheHost) {
  fake::Fake().configDialog = [](ConfigFields&) -> bool {
    throw std::runtime_error("the dialog failed");
  };
  EXPECT_NO_THROW(ShowConfig(nullptr));
  EXPECT_EQ(Current(), InMemory);
  EXPECT_TRUE(Registry().writes.empty());
}

TEST(ChosenFolderPath, ABackslashUnlessItEndsWithOne) {
  struct Case {
    const char* chosen;
    const char* kept;
  };
  const Case cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\Music", "C:\\Music\\"},
      {"C:\\Music\\", "C:\\Music\\"},
      {"D:\\My Music\\Rock n' Roll", "D:\\My Music\\Rock n' Roll\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChosenFolderPath(c.chosen), c.kept) << c.chosen;
}

}  // namespace
}  // namespace orvanta
