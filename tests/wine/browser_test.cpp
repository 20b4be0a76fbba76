// The folder browser on real folders, driven as the handheld drives it:
// folder datagrams for the lists, browse commands to enter and to play, and
// the player's window for what playing a folder does to the playlist.
#include <iterator>

#include "library_harness.h"

namespace wt {
namespace {

using orvanta::BrowseEnter;
using orvanta::BrowsePlay;
using orvanta::host::ButtonStop;

class Browser : public LibraryTest {
 protected:
  // The root and the extensions in the registry, then Init.
  void Start(const std::string& root) {
    ASSERT_TRUE(DeleteSettingsKey());
    ASSERT_TRUE(PutText("RootBrowser", root) && PutText("ScanExt", DefaultScanExt));
    ASSERT_TRUE(Init());
  }

  std::vector<std::string> ShownNow() {
    orvanta::StatusView status;
    orvanta::FolderView folder;
    EXPECT_TRUE(Refresh(status, folder));
    return folder.names;
  }

  // Both folder datagrams of a browse command show names, the second going
  // on round the list where the first stopped.
  void ExpectShows(const Answer& answer, const std::vector<std::string>& names) {
    ASSERT_EQ(answer.folders.size(), 2u);
    for (const orvanta::FolderView& f : answer.folders) ExpectFolderList(f, names);
    if (names.empty()) return;
    const auto& first = answer.folders[0];
    const int32_t n = static_cast<int32_t>(names.size());
    EXPECT_EQ(answer.folders[1].storedStart,
              (first.windowStart + static_cast<int32_t>(first.names.size())) % n);
  }

  // Paths below the Music folder, in enumeration order.
  std::vector<std::string> Paths(const std::string& folder, const std::set<std::string>& files) {
    std::vector<std::string> paths;
    for (const std::string& f : InEnumerationOrder(Music() + folder, files))
      paths.push_back(Music() + folder + f);
    return paths;
  }
};

uint32_t IndexOf(const std::vector<std::string>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == name) return static_cast<uint32_t>(i);
  ADD_FAILURE() << name << " is not in the list";
  return 0;
}

const std::set<std::string> RockDefaultFiles = {"01.MP3", "Live\\x.ogg", "Live\\y.Mp2",
                                                "Album.mp3\\02.wav", "Vol.2\\c.mpg"};

// However the root is typed, the tree is the same: the root's visible
// subfolders in enumeration order, each with its absolute path, and the
// setting is written back as it was typed.
TEST_F(Browser, EveryFormOfTheRootListsItsVisibleSubfoldersAndPlaysByAbsolutePaths) {
  const std::string forms[] = {
      Music(),                                // as a folder is typed, with its "\"
      Music().substr(0, Music().size() - 1),  // without it
      temp->path() + "Music\\..\\Music\\",    // made absolute by the system
      Music() + ".\\",
  };
  for (const std::string& root : forms) {
    SCOPED_TRACE("RootBrowser " + root);
    Start(root);
    // No hidden, system or dot folder, no file; Vol.2 and Album.mp3 are folders.
    orvanta::StatusView status;
    orvanta::FolderView folder;
    ASSERT_TRUE(Refresh(status, folder));
    const std::vector<std::string> names = RootNames();
    ExpectFolderList(folder, names);
    Answer played = Browse(BrowsePlay, IndexOf(names, "Rock"));
    ExpectPlayed(played.events, host->window(), Paths("Rock\\", RockDefaultFiles));
    ExpectShows(played, names);  // playing does not move the browser
    ASSERT_TRUE(Quit());
    EXPECT_TRUE(StoredText("RootBrowser", root));
  }
}

TEST_F(Browser, EnterShowsTheBackEntryThenTheSubfoldersAndTheBackEntryLeadsUp) {
  Start(Music());
  const std::vector<std::string> root = RootNames();
  const std::vector<std::string> rock = RockNames();
  const std::vector<std::string> leaf = {".."};
  constexpr uint32_t ByName = 0xFFFFFFFF;
  const struct {
    const char* name;  // the entry entered, found in the list shown
    uint32_t index;    // or this index, when name is empty
    const std::vector<std::string>& shows;
  } steps[] = {
      {"Rock", ByName, rock},
      {"Live", ByName, leaf},
      {"..", ByName, rock},
      {"Vol.2", ByName, leaf},
      {"..", ByName, rock},
      {"Album.mp3", ByName, leaf},
      {"..", ByName, rock},
      {"..", ByName, root},
      {"Album.mp3", ByName, leaf},
      {"..", ByName, root},
      {"", static_cast<uint32_t>(root.size()), root},  // past the end: nothing happens
      {"", orvanta::BrowseIndexMask, root},
  };
  std::vector<std::string> shown = root;
  for (const auto& s : steps) {
    const uint32_t index = s.index == ByName ? IndexOf(shown, s.name) : s.index;
    SCOPED_TRACE(::testing::Message() << "enter " << s.name << " (entry " << index << ")");
    Answer answer = Browse(BrowseEnter, index);
    ExpectShows(answer, s.shows);
    EXPECT_TRUE(answer.events.empty()) << answer.events.size() << " host messages";
    shown = s.shows;
  }
}

TEST_F(Browser, PlayStopsClearsAndAddsTheMatchingFilesDepthFirstWithoutPlaying) {
  Start(Music());
  const std::vector<std::string> root = RootNames();
  const std::vector<std::string> rock = RockNames();
  // Hidden and system files and folders, the dot folder, and files of
  // other extensions are not added; the folders Album.mp3 and Vol.2 are
  // entered, not added.
  Answer answer = Browse(BrowsePlay, IndexOf(root, "Rock"));
  ExpectPlayed(answer.events, host->window(), Paths("Rock\\", RockDefaultFiles));
  ExpectShows(answer, root);

  const struct {
    const char* where;
    const char* entry;
    std::string folder;           // below Music
    std::set<std::string> files;  // the files it adds, below folder
  } plays[] = {
      {"root", "Jazz", "Jazz\\", {}},  // nothing matches: stop and clear only
      {"root", "Vol.2", "Vol.2\\", {}},
      {"root", "Album.mp3", "Album.mp3\\", {}},
      {"Rock", "Live", "Rock\\Live\\", {"x.ogg", "y.Mp2"}},
      {"Rock", "Album.mp3", "Rock\\Album.mp3\\", {"02.wav"}},
      {"Rock", "Vol.2", "Rock\\Vol.2\\", {"c.mpg"}},
  };
  bool inRock = false;
  for (const auto& p : plays) {
    SCOPED_TRACE(::testing::Message() << "play " << p.entry << " in " << p.where);
    if (!inRock && std::string(p.where) == "Rock") {
      ExpectShows(Browse(BrowseEnter, IndexOf(root, "Rock")), rock);
      inRock = true;
    }
    const std::vector<std::string>& list = inRock ? rock : root;
    Answer played = Browse(BrowsePlay, IndexOf(list, p.entry));
    ExpectPlayed(played.events, host->window(), Paths(p.folder, p.files));
    ExpectShows(played, list);
  }

  // The back entry and entries past the end play nothing.
  for (uint32_t index : {0u, static_cast<uint32_t>(rock.size()), orvanta::BrowseIndexMask}) {
    SCOPED_TRACE(::testing::Message() << "play entry " << index << " in Rock");
    Answer nothing = Browse(BrowsePlay, index);
    EXPECT_TRUE(nothing.events.empty()) << nothing.events.size() << " host messages";
    ExpectShows(nothing, rock);
  }
  EXPECT_EQ(host->clears(), 1 + static_cast<int>(std::size(plays)));
}

// A root that is not a folder gives an empty list and browse commands that
// do nothing; the next Init builds the tree of the root stored then, and
// one that finds no root stored keeps the tree it has.
TEST_F(Browser, ARootThatIsNoFolderListsNothingAndTheNextInitTakesTheNewRoot) {
  const std::string nowhere = temp->path() + "nowhere\\";
  const std::string file = Music() + "a.mp3";
  for (const std::string& root : {nowhere, file}) {
    SCOPED_TRACE("RootBrowser " + root);
    Start(root);
    EXPECT_TRUE(ShownNow().empty());
    for (uint8_t operation : {BrowseEnter, BrowsePlay}) {
      Answer answer = Browse(operation, 0);
      ExpectShows(answer, {});
      EXPECT_TRUE(answer.events.empty()) << answer.events.size() << " host messages";
    }
    ASSERT_TRUE(Quit());
    EXPECT_TRUE(StoredText("RootBrowser", root));
  }

  const std::string rock = Music() + "Rock\\";
  const std::vector<std::string> rockRoot = InEnumerationOrder(rock, RockFolders);
  Start(rock);
  orvanta::StatusView status;
  orvanta::FolderView folder;
  ASSERT_TRUE(Refresh(status, folder));
  ExpectFolderList(folder, rockRoot);  // a root list: no back entry
  ExpectShows(Browse(BrowseEnter, IndexOf(rockRoot, "Live")), {".."});
  ExpectShows(Browse(BrowseEnter, 0), rockRoot);
  ASSERT_TRUE(Quit());

  ASSERT_TRUE(DeleteSetting("RootBrowser"));
  ASSERT_TRUE(Init());
  ASSERT_TRUE(Refresh(status, folder));
  ExpectFolderList(folder, rockRoot);
  ASSERT_TRUE(Quit());
  EXPECT_TRUE(StoredText("RootBrowser", rock));
}

}  // namespace
}  // namespace wt
