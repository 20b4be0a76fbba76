// The four settings and their key under HKEY_CURRENT_USER, through the fake
// registry: what a load takes, what a save writes, and when Init and Quit do it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/output.h"
#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "frame/plugin.h"
#include "platform/platform.h"
#include "proto/wire.h"
#include "settings/settings.h"
#include "settings_values.h"
#include "stream_fixture.h"

namespace orvanta::platform {
// Found by the comparisons of stored values (and the maps of them) below.
inline bool operator==(const RegistryValue& a, const RegistryValue& b) {
  return a.type == b.type && a.data == b.data;
}
inline void PrintTo(const RegistryValue& v, std::ostream* os) {
  *os << "{type " << v.type << ", " << testing::PrintToString(v.data) << "}";
}
}  // namespace orvanta::platform

namespace orvanta {
namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;
using platform::RegistryValue;

constexpr uint32_t RegBinary = 3;
constexpr uint32_t RegMultiText = 7;

RegistryValue Bytes(uint32_t type, const std::string& bytes) {
  return {type, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}
RegistryValue Text(const std::string& text) { return Bytes(platform::RegistryText, text + '\0'); }
RegistryValue Dword(uint32_t n) {
  std::vector<uint8_t> data(4);
  PutU32(data.data(), n);
  return {platform::RegistryDword, std::move(data)};
}

using settingstest::Current;
using settingstest::Set;
using settingstest::Values;

const Values Defaults = {"", false, "", ".mp3,.mp2,.ogg,.wav,.mpg"};
// Set before a load, to tell a value kept from one taken.
const Values Before = {"out_before.dll", true, "B:\\Before\\", ".before"};

fake::Registry& Registry() { return fake::Fake().registry; }

class SettingsStoreTest : public streamtest::StreamTest {};

TEST_F(SettingsStoreTest, FirstRunWithoutTheKey) {
  EXPECT_EQ(Current(), Defaults) << "the built-in defaults before any load";
  LoadSettings();
  EXPECT_EQ(Current(), Defaults);
  EXPECT_TRUE(Registry().exists) << "the key is created";
  EXPECT_EQ(Registry().path, "Software\\Quillfen\\Orvanta");
  EXPECT_TRUE(Registry().writes.empty()) << "a load writes nothing";
  EXPECT_TRUE(Registry().values.empty());
  EXPECT_EQ(Registry().reads, (Strings{"PassThru", "DownMono", "RootBrowser", "ScanExt"}));
  EXPECT_EQ(Registry().opens, 1);
  EXPECT_EQ(Registry().closes, 1);
  EXPECT_EQ(RootFolder.load(), nullptr) << "no root stored: no tree built";
  EXPECT_TRUE(fake::Fake().listed.empty());
}

TEST_F(SettingsStoreTest, WhatALoadTakes) {
  struct Case {
    const char* what;
    std::map<std::string, RegistryValue> stored;
    Values after;  // loaded over Before
  };
  const Case cases[] = {
      {"all four",
       {{"PassThru", Text("out_wave.dll")},
        {"DownMono", Dword(1)},
        {"RootBrowser", Text("D:\\Music\\")},
        {"ScanExt", Text(".flac")}},
       {"out_wave.dll", true, "D:\\Music\\", ".flac"}},
      {"nothing: PassThru empties, the others are kept", {}, {"", true, "B:\\Before\\", ".before"}},
      {"PassThru deleted, the others stored",
       {{"DownMono", Dword(0)}, {"RootBrowser", Text("R:\\")}, {"ScanExt", Text(".a")}},
       {"", false, "R:\\", ".a"}},
      {"only PassThru", {{"PassThru", Text("p.dll")}}, {"p.dll", true, "B:\\Before\\", ".before"}},
      {"an empty ScanExt replaces the default",
       {{"ScanExt", Text("")}},
       {"", true, "B:\\Before\\", ""}},
      {"an empty RootBrowser", {{"RootBrowser", Text("")}}, {"", true, "", ".before"}},
      {"DownMono 2 reads on", {{"DownMono", Dword(2)}}, {"", true, "B:\\Before\\", ".before"}},
      {"DownMono 0x80000000 reads on",
       {{"DownMono", Dword(0x80000000u)}},
       {"", true, "B:\\Before\\", ".before"}},
      {"DownMono 0 reads off", {{"DownMono", Dword(0)}}, {"", false, "B:\\Before\\", ".before"}},
      {"REG_EXPAND_SZ taken as it is",
       {{"PassThru", Bytes(platform::RegistryExpandText, "%TEMP%\\p.dll\0"s)},
        {"RootBrowser", Bytes(platform::RegistryExpandText, "%TEMP%\\x\0"s)},
        {"ScanExt", Bytes(platform::RegistryExpandText, "%EXT%\0"s)}},
       {"%TEMP%\\p.dll", true, "%TEMP%\\x", "%EXT%"}},
      {"texts cut at their first NUL",
       {{"PassThru", Bytes(platform::RegistryText, "ab\0cd\0"s)},
        {"RootBrowser", Bytes(platform::RegistryText, "\0D:\\\0"s)},
        {"ScanExt", Bytes(platform::RegistryText, ".mp3\0.ogg\0\0"s)}},
       {"ab", true, "", ".mp3"}},
      {"texts stored without their NUL",
       {{"PassThru", Bytes(platform::RegistryText, "p.dll")},
        {"RootBrowser", Bytes(platform::RegistryExpandText, "D:\\M\\")},
        {"ScanExt", Bytes(platform::RegistryText, ".x")}},
       {"p.dll", true, "D:\\M\\", ".x"}},
      {"texts with no data at all",
       {{"PassThru", Bytes(platform::RegistryText, "")},
        {"RootBrowser", Bytes(platform::RegistryExpandText, "")},
        {"ScanExt", Bytes(platform::RegistryText, "")}},
       {"", true, "", ""}},
      {"values of other types keep the current ones",
       {{"PassThru", Bytes(RegBinary, "p.dll\0"s)},
        {"DownMono", Text("0")},
        {"RootBrowser", Dword(5)},
        {"ScanExt", Bytes(RegMultiText, ".x\0\0"s)}},
       {"out_before.dll", true, "B:\\Before\\", ".before"}},
      {"a DWORD of no data keeps DownMono",
       {{"DownMono", Bytes(platform::RegistryDword, "")}},
       {"", true, "B:\\Before\\", ".before"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    streamtest::ResetStreamState();
    Set(Before);
    Registry().values = c.stored;
    LoadSettings();
    EXPECT_EQ(Current(), c.after);
    EXPECT_TRUE(Registry().writes.empty());
    EXPECT_EQ(Registry().values.size(), c.stored.size()) << "a load writes nothing";
    EXPECT_EQ(Registry().reads, (Strings{"PassThru", "DownMono", "RootBrowser", "ScanExt"}));
    EXPECT_EQ(Registry().opens, 1);
    EXPECT_EQ(Registry().closes, 1);
  }
}

// The store reads no folder: it says whether a root was read, and the frame
// builds the tree from it.
TEST_F(SettingsStoreTest, AStoredRootIsReportedAndNoFolderIsRead) {
  fake::AddFolder("D:\\Music\\", {"Rock\\", "a.mp3"});
  struct Case {
    const char* what;
    std::map<std::string, platform::RegistryValue> values;
    bool rootRead;
    std::string root;
  };
  const Case cases[] = {
      {"a root", {{"RootBrowser", Text("D:\\Music\\")}}, true, "D:\\Music\\"},
      {"kept as typed", {{"RootBrowser", Text("D:\\Music")}}, true, "D:\\Music"},
      {"an empty root", {{"RootBrowser", Text("")}}, true, ""},
      {"no root", {{"ScanExt", Text(".mp3")}}, false, "B:\\Before\\"},
      {"a root of another type", {{"RootBrowser", Dword(1)}}, false, "B:\\Before\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RootBrowser = "B:\\Before\\";
    Registry().values = c.values;
    EXPECT_EQ(LoadSettings(), c.rootRead);
    EXPECT_EQ(RootBrowser, c.root);
    EXPECT_EQ(RootFolder.load(), nullptr) << "the store builds no tree";
    EXPECT_TRUE(fake::Fake().listed.empty());
  }
  Registry().openFails = true;
  EXPECT_FALSE(LoadSettings()) << "no key: nothing read";
}

TEST_F(SettingsStoreTest, ARootOfAnotherTypeBuildsNoTree) {
  fake::AddFolder("D:\\Music\\", {"Rock\\"});
  RootBrowser = "D:\\Music\\";
  Registry().values = {{"RootBrowser", Dword(1)}};
  LoadSettings();
  EXPECT_EQ(RootBrowser, "D:\\Music\\");
  EXPECT_EQ(RootFolder.load(), nullptr);
  EXPECT_TRUE(fake::Fake().listed.empty());
}

TEST_F(SettingsStoreTest, ASaveWritesAllFourInOrderChangedOrNot) {
  const std::map<std::string, RegistryValue> defaults = {
      {"PassThru", Bytes(platform::RegistryText, "\0"s)},
      {"DownMono", Dword(0)},
      {"RootBrowser", Bytes(platform::RegistryText, "\0"s)},
      {"ScanExt", Bytes(platform::RegistryText, ".mp3,.mp2,.ogg,.wav,.mpg\0"s)}};
  const Strings order = {"PassThru", "DownMono", "RootBrowser", "ScanExt"};
  SaveSettings();
  EXPECT_EQ(Registry().writes, order);
  EXPECT_EQ(Registry().values, defaults);
  SaveSettings();
  EXPECT_EQ(Registry().writes, (Strings{"PassThru", "DownMono", "RootBrowser", "ScanExt",
                                        "PassThru", "DownMono", "RootBrowser", "ScanExt"}));
  EXPECT_EQ(Registry().values, defaults);
  EXPECT_EQ(Registry().opens, 2);
  EXPECT_EQ(Registry().closes, 2);
  EXPECT_TRUE(Registry().reads.empty()) << "a save reads nothing";

  Set({"out_wave.dll", true, "D:\\My Music\\", "\".m p3\", .ogg"});
  Registry().writes.clear();
  SaveSettings();
  EXPECT_EQ(Registry().writes, order);
  EXPECT_EQ(Registry().values,
            (std::map<std::string, RegistryValue>{
                {"PassThru", Bytes(platform::RegistryText, "out_wave.dll\0"s)},
                {"DownMono", Dword(1)},
                {"RootBrowser", Bytes(platform::RegistryText, "D:\\My Music\\\0"s)},
                {"ScanExt", Bytes(platform::RegistryText, "\".m p3\", .ogg\0"s)}}));
}

TEST_F(SettingsStoreTest, ALoadThenASaveWritesBackWhatItTook) {
  Registry().values = {{"PassThru", Bytes(platform::RegistryExpandText, "%P%\0junk"s)},
                       {"DownMono", Dword(2)},
                       {"RootBrowser", Bytes(platform::RegistryExpandText, "%TEMP%\\x\0"s)},
                       {"ScanExt", Bytes(platform::RegistryText, "")}};
  LoadSettings();
  SaveSettings();
  EXPECT_EQ(Registry().values, (std::map<std::string, RegistryValue>{
                                   {"PassThru", Bytes(platform::RegistryText, "%P%\0"s)},
                                   {"DownMono", Dword(1)},
                                   {"RootBrowser", Bytes(platform::RegistryText, "%TEMP%\\x\0"s)},
                                   {"ScanExt", Bytes(platform::RegistryText, "\0"s)}}));
}

TEST_F(SettingsStoreTest, AKeyThatCannotBeOpenedIsNeitherReadNorWritten) {
  Registry().openFails = true;
  Registry().values = {{"PassThru", Text("stored.dll")}, {"RootBrowser", Text("D:\\Music\\")}};
  fake::AddFolder("D:\\Music\\", {"Rock\\"});
  Set(Before);
  LoadSettings();
  EXPECT_EQ(Current(), Before) << "PassThru too is kept";
  EXPECT_EQ(RootFolder.load(), nullptr);
  SaveSettings();
  EXPECT_EQ(Current(), Before);
  EXPECT_TRUE(Registry().reads.empty());
  EXPECT_TRUE(Registry().writes.empty());
  EXPECT_EQ(Registry().values.size(), 2u);
  EXPECT_FALSE(Registry().exists);
  EXPECT_EQ(Registry().opens, 0);
  EXPECT_EQ(Registry().closes, 0);
  EXPECT_TRUE(fake::Fake().listed.empty());
}

TEST_F(SettingsStoreTest, FailedWritesAreNotFatal) {
  Registry().writeFails = true;
  Set(Before);
  EXPECT_NO_THROW(SaveSettings());
  EXPECT_EQ(Current(), Before);
  EXPECT_TRUE(Registry().values.empty());
  EXPECT_EQ(Registry().opens, 1);
  EXPECT_EQ(Registry().closes, 1);
}

// --- Init and Quit ------------------------------------------------------------

// What had happened when the key was opened.
struct AtOpen {
  bool endpointOpen;
  bool rings;
};

class SettingsLifecycleTest : public SettingsStoreTest {
 protected:
  void SetUp() override {
    SettingsStoreTest::SetUp();
    Registry().onOpen = [this] {
      opens.push_back({fake::Fake().endpointOpen, LeftRing != nullptr});
    };
  }
  std::vector<AtOpen> opens;
};

TEST_F(SettingsLifecycleTest, InitLoadsAfterTheEndpointOpensAndBuildsTheStoredTree) {
  fake::AddFolder("D:\\Music\\", {"Rock\\", "Jazz\\"});
  Registry().values = {{"PassThru", Text("out_wave.dll")},
                       {"DownMono", Dword(1)},
                       {"RootBrowser", Text("D:\\Music\\")},
                       {"ScanExt", Text(".ogg")}};
  Init();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_TRUE(opens[0].endpointOpen) << "loaded after the endpoint opened";
  EXPECT_TRUE(opens[0].rings);
  EXPECT_EQ(Current(), (Values{"out_wave.dll", true, "D:\\Music\\", ".ogg"}));
  ASSERT_NE(RootFolder.load(), nullptr);
  EXPECT_EQ(CurrentFolder.load(), RootFolder.load());
  EXPECT_TRUE(fake::Fake().listed.empty()) << "Init reads no folder of the library";
  EXPECT_EQ(Listed(RootFolder.load())->count(), 2) << "the root, once looked at";
  EXPECT_EQ(fake::Fake().listed, (Strings{"D:\\Music\\*.*"}));
  EXPECT_TRUE(Registry().writes.empty());
  Quit();
}

TEST_F(SettingsLifecycleTest, QuitSavesLastAfterTheEndpointAndTheRings) {
  Init();
  Set({"p.dll", true, "D:\\Music\\", ".wav"});
  opens.clear();
  Quit();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_FALSE(opens[0].endpointOpen) << "the endpoint is closed first";
  EXPECT_FALSE(opens[0].rings) << "the rings are released first";
  EXPECT_EQ(Registry().writes, (Strings{"PassThru", "DownMono", "RootBrowser", "ScanExt"}));
  EXPECT_EQ(Registry().values.at("RootBrowser"), Text("D:\\Music\\"));
  EXPECT_EQ(Registry().values.at("DownMono"), Dword(1));
}

TEST_F(SettingsLifecycleTest, RegistryFailuresFailNeitherInitNorQuitNorConfig) {
  struct Case {
    const char* what;
    bool openFails;
    bool writeFails;
  };
  const Case cases[] = {{"the key cannot be opened", true, false},
                        {"every write fails", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    streamtest::ResetStreamState();
    Registry().openFails = c.openFails;
    Registry().writeFails = c.writeFails;
    Init();
    EXPECT_TRUE(fake::Fake().endpointOpen);
    EXPECT_NE(LeftRing, nullptr);
    EXPECT_EQ(Current(), Defaults);
    ShowConfig(nullptr);
    Quit();
    EXPECT_FALSE(fake::Fake().endpointOpen);
    EXPECT_EQ(LeftRing, nullptr);
    EXPECT_TRUE(Registry().writes.empty());
    EXPECT_EQ(Registry().opens, Registry().closes);
  }
}

TEST_F(SettingsLifecycleTest, ATakenPortStillLoadsTheSettings) {
  fake::Fake().endpointFails = true;
  Registry().values = {{"ScanExt", Text(".mp3")}};
  Init();
  EXPECT_EQ(ScanExt, ".mp3");
  EXPECT_EQ(opens.size(), 1u);
  Quit();
}

}  // namespace
}  // namespace orvanta
