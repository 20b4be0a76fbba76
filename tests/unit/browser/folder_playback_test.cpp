// Playing a folder: stop, clear, one add per matching file below it; the
// extension list's comma text and the extension match.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/folder_playback.h"
#include "browser_util.h"
#include "fake/fake_platform.h"
#include "settings/settings.h"
#include "stream_fixture.h"

namespace orvanta {
namespace {

using browsertest::HostLines;
using browsertest::Strings;

const std::string Stop = "button 40047";
const std::string Clear = "user 101";

Strings Played(const Strings& paths) {
  Strings lines{Stop, Clear};
  for (const std::string& p : paths) lines.push_back("add 100 " + p);
  return lines;
}

class FolderPlaybackTest : public streamtest::StreamTest {};

TEST_F(FolderPlaybackTest, TheRockExampleWithTheDefaultExtensions) {
  fake::AddFolder("D:\\Music\\Rock\\", {"01.MP3", "cover.jpg", "notes", "Live\\"});
  fake::AddFolder("D:\\Music\\Rock\\Live\\", {"x.ogg"});
  PlayFolder("D:\\Music\\Rock\\", DefaultScanExt);
  EXPECT_EQ(HostLines(), Played({"D:\\Music\\Rock\\01.MP3", "D:\\Music\\Rock\\Live\\x.ogg"}));
  // The exact messages: WM_COMMAND stop, WM_USER clear, WM_COPYDATA adds.
  const auto& calls = fake::Fake().hostCalls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].msg, 273u);
  EXPECT_EQ(calls[0].wParam, 40047u);
  EXPECT_EQ(calls[0].lParam, 0);
  EXPECT_EQ(calls[1].msg, 1024u);
  EXPECT_EQ(calls[1].wParam, 0u);
  EXPECT_EQ(calls[1].lParam, 101);
  EXPECT_EQ(calls[2].msg, 74u);
  EXPECT_EQ(calls[2].wParam, 100u);
  EXPECT_EQ(calls[2].lParam, 21) << "strlen(\"D:\\Music\\Rock\\01.MP3\") + 1";
  EXPECT_EQ(calls[3].lParam, 25);
  for (const fake::HostCall& c : calls) EXPECT_NE(c.wParam, 40045u) << "no play command";
}

TEST_F(FolderPlaybackTest, FilesAndSubfoldersInterleavedInEnumerationOrder) {
  fake::AddFolder("X\\", {"3.mp3", "Sub\\", "1.mp3", "Sub2\\", "2.mp3"});
  fake::AddFolder("X\\Sub\\", {"Deep\\", "s.mp3"});
  fake::AddFolder("X\\Sub\\Deep\\", {"d.mp3"});
  fake::AddFolder("X\\Sub2\\", {"t.mp3"});
  fake::Fake().fullPaths = {{"X\\", "C:\\Absolute\\X\\"}};
  PlayFolder("X\\", ".mp3");
  EXPECT_EQ(HostLines(), Played({"X\\3.mp3", "X\\Sub\\Deep\\d.mp3", "X\\Sub\\s.mp3", "X\\1.mp3",
                                 "X\\Sub2\\t.mp3", "X\\2.mp3"}))
      << "paths as composed, not made absolute again";
  EXPECT_EQ(fake::Fake().listed,
            (Strings{"X\\*.*", "X\\Sub\\*.*", "X\\Sub\\Deep\\*.*", "X\\Sub2\\*.*"}));
}

// One folder D:\F\ holding the entries; which paths are added for a list.
TEST_F(FolderPlaybackTest, WhichEntriesAreAdded) {
  struct Case {
    const char* what;
    Strings entries;  // as fake::AddFolder takes them
    const char* extensions;
    Strings added;  // names in the folder
  };
  const Case cases[] = {
      {"a dotted item matches either case",
       {"a.mp3", "A.MP3", "b.Mp3", "c.mp2"},
       ".MP3",
       {"a.mp3", "A.MP3", "b.Mp3"}},
      {"an item without its dot matches nothing", {"a.mp3", "mp3", "x.mp3"}, "mp3", {}},
      {"only the last dot counts", {"song.mp3.txt", "song.txt.mp3"}, ".mp3", {"song.txt.mp3"}},
      {"the last dot, other list", {"song.mp3.txt"}, ".txt", {"song.mp3.txt"}},
      {"a name ending in a dot has the extension \".\"", {"name.", "other"}, ".", {"name."}},
      {"the folder and its parent are never files", {".\\", "..\\", "name."}, ".", {"name."}},
      {"no dot: the empty extension, not in the list", {"notes", "a.mp3"}, ".mp3", {"a.mp3"}},
      {"no dot: the empty extension, in the list", {"notes", "a.mp3"}, ".mp3,", {"notes", "a.mp3"}},
      {"a doubled comma holds the empty item", {"notes", "a.ogg"}, ".mp3,,.ogg", {"notes", "a.ogg"}},
      {"hidden and system files never",
       {"h.mp3|2", "s.mp3|4", "v.mp3|8", "ok.mp3|1"},
       ".mp3",
       {"ok.mp3"}},
      {"a file starting with a dot is a file", {".intro.mp3"}, ".mp3", {".intro.mp3"}},
      {"a folder starting with a dot is taken for a file",
       {".x.mp3\\", ".cache\\"},
       ".mp3",
       {".x.mp3"}},
      {"an empty list adds nothing", {"notes", "a.mp3"}, "", {}},
      {"a list of spaces adds nothing", {"notes", "a.mp3"}, "   ", {}},
      {"items separated by a space", {"a.mp3", "b.ogg", "c.wav"}, ".mp3 .ogg", {"a.mp3", "b.ogg"}},
      {"a quoted item", {"a.mp3", "b.ogg"}, "\".ogg\"", {"b.ogg"}},
      {"an item keeps its spaces inside quotes", {"a.mp3", "b.m p3"}, "\".m p3\"", {"b.m p3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::ResetFake();
    fake::AddFolder("D:\\F\\", c.entries);
    fake::AddFolder("D:\\F\\.cache\\", {"in.mp3"});
    fake::AddFolder("D:\\F\\.x.mp3\\", {"in.mp3"});
    PlayFolder("D:\\F\\", c.extensions);
    Strings paths;
    for (const std::string& name : c.added) paths.push_back("D:\\F\\" + name);
    EXPECT_EQ(HostLines(), Played(paths));
  }
}

TEST_F(FolderPlaybackTest, FoldersAreEnteredNeverAdded) {
  fake::AddFolder("D:\\F\\", {"Album.mp3\\", "Secret\\|2", "Sys\\|4", ".git\\", "Vol.2\\"});
  fake::AddFolder("D:\\F\\Album.mp3\\", {"in.mp3", "cover.jpg"});
  fake::AddFolder("D:\\F\\Secret\\", {"s.mp3"});
  fake::AddFolder("D:\\F\\Sys\\", {"s.mp3"});
  fake::AddFolder("D:\\F\\.git\\", {"g.mp3"});
  fake::AddFolder("D:\\F\\Vol.2\\", {"v.mp3", "Hidden\\|2"});
  fake::AddFolder("D:\\F\\Vol.2\\Hidden\\", {"h.mp3"});
  PlayFolder("D:\\F\\", ".mp3,.2,.git");
  EXPECT_EQ(HostLines(), Played({"D:\\F\\Album.mp3\\in.mp3", "D:\\F\\.git", "D:\\F\\Vol.2\\v.mp3"}))
      << "Album.mp3 and Vol.2 are entered; .git matches as a file and is not entered";
  EXPECT_EQ(fake::Fake().listed,
            (Strings{"D:\\F\\*.*", "D:\\F\\Album.mp3\\*.*", "D:\\F\\Vol.2\\*.*"}))
      << "hidden, system and dot folders are never enumerated";
}

TEST_F(FolderPlaybackTest, NothingToAddLeavesStopAndClearOnly) {
  fake::AddFolder("D:\\Art\\", {"cover.jpg", "notes", "Scans\\"});
  fake::AddFolder("D:\\Art\\Scans\\", {"1.png"});
  const std::string folders[] = {"D:\\Art\\", "D:\\Missing\\"};
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    fake::Fake().hostCalls.clear();
    PlayFolder(folder, DefaultScanExt);
    EXPECT_EQ(HostLines(), (Strings{Stop, Clear}));
  }
}

TEST_F(FolderPlaybackTest, AddsGoOnWhateverTheHostAnswers) {
  fake::AddFolder("D:\\F\\", {"a.mp3", "b.mp3"});
  fake::Fake().host = [](const fake::HostCall&) { return platform::HostAnswer{false, 0}; };
  PlayFolder("D:\\F\\", ".mp3");
  EXPECT_EQ(HostLines(), Played({"D:\\F\\a.mp3", "D:\\F\\b.mp3"}));
}

// --- the extension of a name and its match ----------------------------------

// The player takes an added file's name into a buffer of MAX_PATH (260)
// characters: a longer path goes by its short form, or, without one that
// fits, is skipped and counted; never cut.
TEST_F(FolderPlaybackTest, PathsLongerThanThePlayersBuffersGoShortOrAreSkipped) {
  const std::string deep = "D:\\" + std::string(240, 'a') + "\\";  // 244 characters
  const std::string fits = std::string(11, 'f') + ".mp3";          // 259 in all: the NUL fits
  const std::string over = std::string(12, 'o') + ".mp3";          // 260
  const std::string none = std::string(13, 'n') + ".mp3";          // 261, no short form
  fake::AddFolder("D:\\", {std::string(240, 'a') + "\\"});
  fake::AddFolder(deep, {fits, over, none, std::string(20, 's') + "\\"});
  const std::string sub = deep + std::string(20, 's') + "\\";  // 265
  fake::AddFolder("D:\\SUB~1\\", {"x.mp3"});
  fake::Fake().shortPaths = {{deep + over, "D:\\AAAAAA~1\\OOOOOO~1.MP3"}, {sub, "D:\\SUB~1\\"}};
  LongPathsSkipped.store(0);
  PlayFolder("D:\\", ".mp3");
  EXPECT_EQ(HostLines(), Played({deep + fits, "D:\\AAAAAA~1\\OOOOOO~1.MP3", "D:\\SUB~1\\x.mp3"}));
  EXPECT_EQ(LongPathsSkipped.load(), 1u);
  for (const fake::HostCall& c : fake::Fake().hostCalls) EXPECT_LE(c.lParam, 260);
}

TEST(FileExtension, FromTheLastDotOn) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.mp3", ".mp3"}, {"song.mp3.txt", ".txt"}, {"name.", "."},  {"noext", ""},
      {"", ""},          {".hidden", ".hidden"},   {".", "."},      {"..", "."},
      {"a.b.c", ".c"},   {"A.MP3", ".MP3"},        {"x. y", ". y"}, {"Vol.2", ".2"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(FileExtension(name), extension) << name;
}

TEST(MatchesExtension, CaseBlindAgainstEveryItem) {
  struct Case {
    const char* name;
    Strings items;
    bool matches;
  };
  const Case cases[] = {
      {"a.mp3", {".mp3"}, true},
      {"A.MP3", {".mp3"}, true},
      {"a.mp3", {".MP3"}, true},
      {"A.Mp3", {".mP3"}, true},
      {"a.ogg", {".mp3", ".ogg"}, true},
      {"a.mp3", {"mp3"}, false},
      {"a.mp3", {".mp"}, false},
      {"a.mp3", {".mp3 "}, false},
      {"a.mp3", {"*.mp3"}, false},
      {"a.mp3", {}, false},
      {"a.mp3", {""}, false},
      {"noext", {""}, true},
      {"noext", {".mp3"}, false},
      {"noext", {}, false},
      {"name.", {"."}, true},
      {"song.mp3.txt", {".mp3"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesExtension(c.name, c.items), c.matches)
        << c.name << " against " << testing::PrintToString(c.items);
}

}  // namespace
}  // namespace orvanta
