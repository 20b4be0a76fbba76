#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(Program, BrowseGathersAFolderTooBigForOneDatagram) {
  struct Case {
    const char* name;
    int32_t storedStart;  // where the plugin's next window begins
  };
  // 40 names of about 60 bytes: three datagrams at the least.
  const char* stem = "A folder whose name takes most of sixty bytes, number ";
  for (Case c : {Case{"from the first entry", 0}, Case{"from the middle", 23},
                 Case{"from past the end", 900}}) {
    SCOPED_TRACE(c.name);
    FolderPlugin plugin;
    plugin.lists = {{Names(40, stem), std::vector<int>(40, 0)}};
    plugin.stored = c.storedStart;
    auto script = ScriptFor(plugin);
    Outcome run = RunWith({"browse"}, script);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, NumberedNames(40, stem));
    EXPECT_GE(plugin.folderDatagrams, 3);
    EXPECT_TRUE(BrowseWordsSent(*script).empty());  // 0 commands only
    // Never faster than the plugin's command budget refills.
    for (size_t i = 1; i < script->sentAt.size(); ++i)
      EXPECT_GE(script->sentAt[i] - script->sentAt[i - 1], CommandIntervalMs) << "command " << i;
  }
}

TEST(Program, FolderCommandsSendTheirBrowseWordAndListTheFolderTheyLeadTo) {
  const std::string root = "0  Rock\n1  Jazz\n", rock = "0  ..\n1  Live\n";
  struct Case {
    std::vector<const char*> args;
    int startIn;  // the plugin's current list
    int exit;
    std::vector<std::vector<uint8_t>> words;  // browse commands sent
    std::string out;
    int endIn;
    std::vector<std::pair<int, int>> played;
    const char* err;  // part of the diagnostic
  };
  const Case cases[] = {
      {{"browse"}, 0, 0, {}, root, 0, {}, ""},
      {{"browse"}, 1, 0, {}, rock, 1, {}, ""},
      {{"enter", "0"}, 0, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, rock, 1, {}, ""},
      {{"enter", "1"}, 1, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 1})}, "0  ..\n", 3, {}, ""},
      {{"enter", "0"}, 1, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, root, 0, {}, ""},
      {{"back"}, 1, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, root, 0, {}, ""},
      {{"back"}, 3, 0, {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})}, rock, 1, {}, ""},
      {{"playdir", "1"},
       0,
       0,
       {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 2})},
       root + "playlist: empty (no playable file below that folder)\n",
       0,
       {{0, 1}},
       ""},
      {{"playdir", "1"},
       1,
       0,
       {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 2})},
       rock + "playlist: 1 file\n",
       1,
       {{1, 1}},
       ""},
      {{"playdir", "0"},
       0,
       0,
       {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2})},
       root + "playlist: 5 files\n",
       0,
       {{0, 0}},
       ""},
      // Refused before anything is sent: the root has nothing above it, ...
      {{"back"}, 0, 1, {}, "", 0, {}, "the current folder is the root (its entry 0 is \"Rock\""},
      // ... the plugin would ignore an entry past the end, ...
      {{"enter", "2"}, 0, 1, {}, "", 0, {}, "enter 2: the current folder has 2 entries, 0 to 1"},
      {{"playdir", "16777215"}, 1, 1, {}, "", 1, {}, "has 2 entries"},
      // ... and the back entry has no folder to play.
      {{"playdir", "0"}, 1, 1, {}, "", 1, {}, "entry 0 is the back entry"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line + "in list " + std::to_string(c.startIn));
    FolderPlugin plugin = SmallTree();
    plugin.current = c.startIn;
    auto script = ScriptFor(plugin);
    Outcome run = RunWith(c.args, script);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(BrowseWordsSent(*script), c.words);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(plugin.current, c.endIn);
    EXPECT_EQ(plugin.played, c.played);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
}

TEST(Program, PlaydirJsonGivesThePlaylistItMadeAfterTheFolder) {
  const struct {
    const char* entry;
    int32_t entries;
  } cases[] = {{"1", 0}, {"0", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    FolderPlugin plugin = SmallTree();
    auto script = ScriptFor(plugin);
    Outcome run = RunWith({"playdir", c.entry, "--json"}, script);
    ASSERT_EQ(run.exit, 0) << run.err;
    const size_t nl = run.out.find('\n');
    ASSERT_NE(nl, std::string::npos) << run.out;
    Json last = Json::parse(run.out.substr(nl + 1), nullptr, false);
    EXPECT_EQ(last.value("type", ""), "playlist") << run.out;
    EXPECT_EQ(last.value("entries", -1), c.entries) << run.out;
  }
}

// The player makes the new playlist a moment after the command: the first
// statuses still show the old one (3 entries), which playdir must not take
// for the new; one that stays as it was is said to, after a bounded wait.
TEST(Program, PlaydirReportsThePlaylistOnceItChanged) {
  struct Case {
    const char* name;
    int32_t before;  // the player's playlist before playdir 0 (Rock, 5 files)
    int lag;         // answers still showing it after the command
    std::string last;
    bool changed;
  };
  const Case cases[] = {
      {"at once", 3, 0, "playlist: 5 files", true},
      {"three answers late", 3, 3, "playlist: 5 files", true},
      {"six answers late", 3, 6, "playlist: 5 files", true},
      {"the same count as before", 5, 0,
       "playlist: 5 files (the player's playlist stayed as it was)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool json : {false, true}) {
      FolderPlugin plugin = SmallTree();
      plugin.playlist = c.before;
      plugin.playLag = c.lag;
      auto script = ScriptFor(plugin);
      std::vector<const char*> args = {"playdir", "0"};
      if (json) args.push_back("--json");
      Outcome run = RunWith(args, script);
      ASSERT_EQ(run.exit, 0) << run.err;
      const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
      if (json) {
        Json j = Json::parse(last, nullptr, false);
        EXPECT_EQ(j.value("entries", -1), 5) << last;
        EXPECT_EQ(j.value("changed", !c.changed), c.changed) << last;
      } else {
        EXPECT_EQ(last, c.last + "\n");
      }
      // Unchanged: waited for, within its bound.
      if (!c.changed) {
        EXPECT_GE(run.tookMs, GatherBounds{}.playlistMs);
        EXPECT_LT(run.tookMs, GatherBounds{}.playlistMs + 2000);
      }
    }
  }
}

TEST(Program, AnEmptyRootIsSaidToBeEmptyAndHasNothingAbove) {
  struct Case {
    const char* command;
    int exit;
    const char* out;
    const char* err;
  };
  const Case cases[] = {{"browse", 0, "(the folder is empty)\n", ""},
                        {"back", 1, "", "the current folder is the root (it has no entries)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    FolderPlugin plugin;
    plugin.lists = {{}};
    auto script = ScriptFor(plugin);
    Outcome run = RunWith({c.command}, script);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_TRUE(BrowseWordsSent(*script).empty());
  }
}

TEST(Program, BrowseStartsOverWhenTheFolderChangesBetweenDatagrams) {
  struct Case {
    const char* name;
    int otherCount;  // entries of the folder another client enters meanwhile
  };
  const char* stem = "Another folder with a name of some fifty bytes, no. ";
  for (Case c : {Case{"another count", 30}, Case{"the same count", 40}}) {
    SCOPED_TRACE(c.name);
    FolderPlugin plugin;
    plugin.lists = {{Names(40, "A first folder with a name of some fifty bytes, no. "),
                     std::vector<int>(40, 1)},
                    {Names(c.otherCount, stem), std::vector<int>(size_t(c.otherCount), 0)}};
    // After the first datagram, another client enters list 1.
    plugin.afterFolder = [](FolderPlugin& p) {
      if (p.folderDatagrams == 1) p.current = 1;
    };
    auto script = ScriptFor(plugin);
    Outcome run = RunWith({"browse"}, script);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_EQ(run.out, NumberedNames(c.otherCount, stem));
  }
}

TEST(Program, AFolderAnswerLostIsAskedForAgain) {
  FolderPlugin plugin = SmallTree();
  plugin.answerFrom = 1;  // the first command's answers are lost
  auto script = ScriptFor(plugin);
  Outcome run = RunWith({"browse"}, script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "0  Rock\n1  Jazz\n");
  ASSERT_GE(script->sent.size(), 2u);
  EXPECT_GE(script->sentAt[1] - script->sentAt[0], GatherBounds{}.askAgainMs);
}

TEST(Program, FolderCommandsWithoutAnAnswerFail) {
  for (const char* command : {"browse", "back", "enter"}) {
    SCOPED_TRACE(command);
    auto script = std::make_shared<Script>();
    script->answerCommands = false;
    std::vector<const char*> args = {command};
    if (std::string(command) == "enter") args.push_back("1");
    Outcome run = RunWith(args, script);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("no folder came back from 192.0.2.1:9883"), std::string::npos)
        << run.err;
    EXPECT_TRUE(BrowseWordsSent(*script).empty());
    EXPECT_EQ(run.out, "");
  }
}

TEST(GatherFolder, EndsWithinItsBoundsOnAFolderThatNeverCompletes) {
  struct Case {
    const char* name;
    std::function<void(FolderPlugin&)> change;
    int restartsAtLeast;
    bool total;  // ended by the total bound, not by a stall
  };
  const std::vector<std::string> big = Names(200,
                                             "a name long enough to need more datagrams, no. ");
  const Case cases[] = {
      // Every window begins again at 0: nothing new after the first.
      {"stalls", [](FolderPlugin& p) { p.stored = 0; }, 0, false},
      // Every window is of another folder: always news, never complete.
      {"keeps changing", [](FolderPlugin& p) { p.current = 1 - p.current; }, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderPlugin plugin;
    plugin.lists = {{big, std::vector<int>(big.size(), 0)},
                    {Names(150, "another name too long for one datagram to hold them all, no. "),
                     std::vector<int>(150, 0)}};
    plugin.afterFolder = c.change;
    auto script = ScriptFor(plugin);
    ScriptedLink link(script);
    CommandPacer pacer(link);
    FolderListing listing;
    std::string error;
    GatherBounds bounds;
    bounds.firstAnswerMs = 500;
    bounds.askAgainMs = 100;
    bounds.stallMs = 150;
    bounds.totalMs = 400;
    FakeClock clock;
    const double start = clock.NowMs();
    Gathered g = GatherFolder(
        pacer, link, listing, true, [](const FolderListing& l) { return l.complete(); }, bounds,
        error);
    const double took = clock.NowMs() - start;
    EXPECT_EQ(g, Gathered::Incomplete);
    EXPECT_FALSE(listing.complete());
    EXPECT_GT(listing.known(), 0);
    EXPECT_GE(listing.restarts(), c.restartsAtLeast);
    // Its bound ended it, not an answer.
    const int bound = c.total ? bounds.totalMs : bounds.stallMs;
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound + bounds.askAgainMs);
  }
}

}  // namespace
}  // namespace orvanta::desktop
