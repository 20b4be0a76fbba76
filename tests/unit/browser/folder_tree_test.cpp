// The folder tree built from the browser root, and moving through it with the
// browse command word.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "browser/folder_tree.h"
#include "browser_util.h"
#include "fake/fake_platform.h"
#include "proto/wire.h"
#include "stream_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own heap, which malloc's statistics do not see.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace orvanta {
namespace {

using browsertest::HostLines;
using browsertest::Strings;
using browsertest::Texts;

class FolderTreeTest : public streamtest::StreamTest {
 protected:
  // D:\Music\ holding Rock (holding Live), a file and Jazz, in that order.
  static void AddMusic() {
    fake::AddFolder("D:\\Music\\", {"Rock\\", "a.mp3", "Jazz\\"});
    fake::AddFolder("D:\\Music\\Rock\\", {"Live\\", "01.mp3"});
    fake::AddFolder("D:\\Music\\Rock\\Live\\", {"x.ogg"});
    fake::AddFolder("D:\\Music\\Jazz\\", {});
  }
  static FolderList* Root() { return RootFolder.load(); }
  // A build, which reads no folder, then every list of the new tree.
  static void BuildAndListAll(const std::string& root) {
    const size_t before = fake::Fake().listed.size();
    BuildFolderTree(root);
    EXPECT_EQ(fake::Fake().listed.size(), before) << "a build reads no folder";
    browsertest::ListAll(Root());
  }
};

TEST_F(FolderTreeTest, TheMusicExample) {
  AddMusic();
  BuildAndListAll("D:\\Music\\");
  FolderList* root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(CurrentFolder.load(), root);
  ASSERT_EQ(Texts(root), (Strings{"Rock=D:\\Music\\Rock\\", "Jazz=D:\\Music\\Jazz\\"}))
      << "no back entry at the root, no entry for the file";

  FolderList* rock = root->link(0);
  FolderList* jazz = root->link(1);
  ASSERT_EQ(Texts(rock), (Strings{"..=..", "Live=D:\\Music\\Rock\\Live\\"}));
  EXPECT_EQ(rock->link(0), root);
  FolderList* live = rock->link(1);
  EXPECT_EQ(Texts(live), (Strings{"..=.."}));
  EXPECT_EQ(live->link(0), rock);
  EXPECT_EQ(Texts(jazz), (Strings{"..=.."}));
  EXPECT_EQ(jazz->link(0), root);

  EXPECT_EQ(fake::Fake().listed, (Strings{"D:\\Music\\*.*", "D:\\Music\\Rock\\*.*",
                                          "D:\\Music\\Rock\\Live\\*.*", "D:\\Music\\Jazz\\*.*"}))
      << "depth first, in the order enumerated";
}

TEST_F(FolderTreeTest, DepthFirstInEnumerationOrder) {
  fake::AddFolder("R\\", {"B\\", "A\\"});
  fake::AddFolder("R\\B\\", {"B2\\", "B1\\"});
  fake::AddFolder("R\\B\\B2\\", {"Deep\\"});
  fake::AddFolder("R\\B\\B2\\Deep\\", {});
  fake::AddFolder("R\\B\\B1\\", {});
  fake::AddFolder("R\\A\\", {"A1\\"});
  fake::AddFolder("R\\A\\A1\\", {});
  BuildAndListAll("R\\");
  EXPECT_EQ(fake::Fake().listed,
            (Strings{"R\\*.*", "R\\B\\*.*", "R\\B\\B2\\*.*", "R\\B\\B2\\Deep\\*.*", "R\\B\\B1\\*.*",
                     "R\\A\\*.*", "R\\A\\A1\\*.*"}));
  EXPECT_EQ(Texts(Root()), (Strings{"B=R\\B\\", "A=R\\A\\"}));
  EXPECT_EQ(Texts(Root()->link(0)), (Strings{"..=..", "B2=R\\B\\B2\\", "B1=R\\B\\B1\\"}));
  EXPECT_EQ(Texts(Root()->link(0)->link(1)), (Strings{"..=..", "Deep=R\\B\\B2\\Deep\\"}));
}

// Which entries of one enumeration become folders of the list.
TEST_F(FolderTreeTest, OnlyVisibleFoldersNotStartingWithADotAreListed) {
  struct Case {
    const char* entry;  // as fake::AddFolder takes it
    bool listed;
  };
  const Case cases[] = {
      {"Plain\\", true},      {"Vol.2\\", true},     {"ReadOnly\\|1", true},
      {"Archive\\|32", true}, {"Hidden\\|2", false}, {"System\\|4", false},
      {"Both\\|6", false},    {"Label\\|8", false},  {".cache\\", false},
      {".\\", false},         {"..\\", false},       {"\\", false},  // a folder with an empty name
      {"song.mp3", false},    {"noext", false},
  };
  Strings entries, expected, expectedListed{"D:\\Root\\*.*"};
  for (const Case& c : cases) {
    entries.push_back(c.entry);
    std::string name = c.entry;
    name = name.substr(0, name.find('\\'));
    // Every folder is given something to enumerate: only listed ones may be asked.
    if (!name.empty() && name != "." && name != "..")
      fake::AddFolder("D:\\Root\\" + name + "\\", {"Sub\\"});
    if (c.listed) {
      expected.push_back(name + "=D:\\Root\\" + name + "\\");
      expectedListed.push_back("D:\\Root\\" + name + "\\*.*");
      expectedListed.push_back("D:\\Root\\" + name + "\\Sub\\*.*");
    }
  }
  fake::AddFolder("D:\\Root\\", entries);
  BuildAndListAll("D:\\Root\\");
  EXPECT_EQ(Texts(Root()), expected);
  EXPECT_EQ(fake::Fake().listed, expectedListed)
      << "nothing below a folder that is not listed is enumerated";
}

TEST_F(FolderTreeTest, AFolderThatCannotBeEnumeratedListsOnlyItsBackEntry) {
  fake::AddFolder("D:\\Music\\", {"Locked\\", "Open\\"});
  fake::AddFolder("D:\\Music\\Open\\", {"Inner\\"});
  fake::AddFolder("D:\\Music\\Open\\Inner\\", {});
  BuildAndListAll("D:\\Music\\");
  ASSERT_EQ(Texts(Root()), (Strings{"Locked=D:\\Music\\Locked\\", "Open=D:\\Music\\Open\\"}));
  EXPECT_EQ(Texts(Root()->link(0)), (Strings{"..=.."}));
  EXPECT_EQ(Texts(Root()->link(1)), (Strings{"..=..", "Inner=D:\\Music\\Open\\Inner\\"}))
      << "the scan goes on after the one that failed";
}

TEST_F(FolderTreeTest, RootsThatGiveAnEmptyRootList) {
  struct Case {
    std::string root;
    Strings listed;
  };
  const Case cases[] = {
      {"", {}},  // no enumeration at all
      {"D:\\Nowhere\\", {"D:\\Nowhere\\*.*"}},
      {"D:\\Nowhere", {"D:\\Nowhere\\*.*"}},
      {"D:\\Files\\", {"D:\\Files\\*.*"}},  // files and hidden folders only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("root \"" + c.root + "\"");
    streamtest::ResetStreamState();
    fake::AddFolder("D:\\Files\\", {"a.mp3", "b.ogg", "Hid\\|2", ".git\\"});
    BuildAndListAll(c.root);
    ASSERT_NE(Root(), nullptr) << "an empty list, not none";
    EXPECT_EQ(Root()->count(), 0);
    EXPECT_EQ(CurrentFolder.load(), Root());
    EXPECT_EQ(fake::Fake().listed, c.listed);
  }
}

TEST_F(FolderTreeTest, ARootWithoutItsBackslashIsScannedAsWithIt) {
  AddMusic();
  BuildAndListAll("D:\\Music\\");
  const Strings withSlash = Texts(Root());
  const Strings listedWith = fake::Fake().listed;
  fake::Fake().listed.clear();
  BuildAndListAll("D:\\Music");
  EXPECT_EQ(Texts(Root()), withSlash);
  EXPECT_EQ(Texts(Root()->link(0)), (Strings{"..=..", "Live=D:\\Music\\Rock\\Live\\"}));
  EXPECT_EQ(fake::Fake().listed, listedWith);
}

// Entry paths come from FullPath of the composed path; the enumeration goes on
// with the composed path, never the absolute one.
TEST_F(FolderTreeTest, EntryPathsAreMadeAbsoluteSearchPathsAreComposed) {
  fake::Fake().fullPaths = {{"Music\\Rock\\Live\\", "Y:\\L\\"}, {"Music\\", "C:\\M\\"}};
  fake::AddFolder("Music\\", {"Rock\\"});
  fake::AddFolder("Music\\Rock\\", {"Live\\"});
  fake::AddFolder("Music\\Rock\\Live\\", {});
  fake::AddFolder("C:\\M\\", {"Wrong\\"});  // the absolute form is never enumerated
  BuildAndListAll("Music");
  EXPECT_EQ(fake::Fake().listed,
            (Strings{"Music\\*.*", "Music\\Rock\\*.*", "Music\\Rock\\Live\\*.*"}));
  ASSERT_EQ(Texts(Root()), (Strings{"Rock=C:\\M\\Rock\\"}));
  EXPECT_EQ(Texts(Root()->link(0)), (Strings{"..=..", "Live=Y:\\L\\"}))
      << "FullPath of Music\\Rock\\Live\\, not the parent's absolute path + name";
}

TEST_F(FolderTreeTest, EveryBuildResetsTheBrowserToTheNewRoot) {
  AddMusic();
  fake::AddFolder("E:\\Other\\", {"One\\"});
  const std::string roots[] = {"D:\\Music\\", "D:\\Music\\", "E:\\Other\\", ""};
  for (const std::string& root : roots) {
    SCOPED_TRACE(root);
    BuildFolderTree("D:\\Music\\");
    CurrentFolder = Listed(Listed(Root())->link(0));  // deep in the old tree
    FolderWindowStart = 7;
    FolderList* before = Root();
    BuildFolderTree(root);
    EXPECT_NE(Root(), before) << "a new tree, even for the same root";
    EXPECT_EQ(CurrentFolder.load(), Root());
    EXPECT_EQ(FolderWindowStart.load(), 0);
  }
}

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A reader holds what it found: the tree it reads stays whole while a build
// replaces it, and is freed once the last such reader is done; a tree that
// nobody reads goes at once.
TEST_F(FolderTreeTest, AReplacedTreeIsFreedOnceNoReaderHoldsIt) {
  // 400 folders of 3 with long names: one listed tree holds well over 100 kB.
  Strings top;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "Folder number " + std::to_string(i) + std::string(100, 'x');
    top.push_back(name + "\\");
    fake::AddFolder("D:\\Big\\" + name + "\\", {"A long sub folder name of its own, A\\",
                                                "A long sub folder name of its own, B\\"});
  }
  fake::AddFolder("D:\\Big\\", top);
  auto build = [] {
    BuildAndListAll("D:\\Big\\");
    fake::Fake().listed.clear();
    fake::Fake().listed.shrink_to_fit();
  };
  const size_t none = HeapInUse();
  build();
  const size_t one = HeapInUse();
  const size_t tree = one - none;
  ASSERT_GT(tree, 100000u);
  for (int i = 0; i < 3; ++i) build();
  EXPECT_LT(HeapInUse() - one, tree / 2) << "replaced trees that nobody reads are freed at once";

  FolderList* oldRoot = nullptr;
  {
    FolderReader reader;
    oldRoot = reader.current();
    FolderList* oldLeaf = oldRoot->link(399)->link(2);
    build();
    build();
    const size_t held = HeapInUse();
    EXPECT_GE(held - one, 2 * tree * 9 / 10) << "the tree read and the one after it are kept";
    EXPECT_NE(Root(), oldRoot);
    EXPECT_EQ(oldRoot->count(), 400) << "the old tree is whole";
    EXPECT_EQ(Texts(oldLeaf), (Strings{"..=.."}));
    EXPECT_EQ(oldLeaf->link(0)->link(0), oldRoot);
    ReleaseReplacedTrees();
    EXPECT_EQ(HeapInUse(), held) << "not while a reader holds it";
  }
  EXPECT_LT(HeapInUse() - one, tree / 2) << "freed when the reader is done";
  ASSERT_EQ(Root()->count(), 400);
  EXPECT_EQ(Root()->link(399)->count(), 3);
  EXPECT_EQ(CurrentFolder.load(), Root());
}

// A folder is read from the disk once, when it is first shown or entered;
// shown again, entered again or played, it is not listed anew.
TEST_F(FolderTreeTest, EachFolderIsListedOnceWhenFirstLookedAt) {
  AddMusic();
  BuildFolderTree("D:\\Music\\");
  EXPECT_TRUE(fake::Fake().listed.empty());
  EXPECT_EQ(Root()->count(), 0) << "not listed: no entries yet";
  HandleBrowse(BrowseEnter << 24 | 0, DefaultScanExt);  // Rock
  EXPECT_EQ(fake::Fake().listed, (Strings{"D:\\Music\\*.*", "D:\\Music\\Rock\\*.*"}));
  EXPECT_EQ(Texts(CurrentFolder.load()), (Strings{"..=..", "Live=D:\\Music\\Rock\\Live\\"}));
  HandleBrowse(BrowseEnter << 24 | 0, DefaultScanExt);  // back to the root
  HandleBrowse(BrowseEnter << 24 | 0, DefaultScanExt);  // Rock again
  EXPECT_EQ(fake::Fake().listed.size(), 2u) << "nothing listed twice";
  EXPECT_EQ(Listed(Root())->count(), 2);
}

// A build on another thread while an enter lists its folder: the client
// goes to the new root, never into the tree that was replaced.
TEST_F(FolderTreeTest, AnEnterThatABuildOvertakesLeavesTheClientAtTheNewRoot) {
  AddMusic();
  BuildFolderTree("D:\\Music\\");
  Listed(Root());
  FolderList* newRoot = nullptr;
  fake::Fake().onList = [&newRoot](const std::string& pattern) {
    if (pattern != "D:\\Music\\Rock\\*.*" || newRoot != nullptr) return;
    BuildFolderTree("D:\\Music\\");
    newRoot = Root();
  };
  HandleBrowse(BrowseEnter << 24 | 0, DefaultScanExt);
  fake::Fake().onList = nullptr;
  ASSERT_NE(newRoot, nullptr);
  EXPECT_EQ(CurrentFolder.load(), newRoot);
}

// A folder whose name the code page cannot hold shows the name as the
// system gave it and goes by its short name in every path: its entry's
// path, the enumeration of its own folders, and what playing it adds.
TEST_F(FolderTreeTest, ANameOutsideTheCodePageGoesByItsShortName) {
  fake::AddFolder("D:\\Music\\", {"M?z?k?>MUZYKA~1\\", "Rock\\"});
  fake::AddFolder("D:\\Music\\MUZYKA~1\\", {"A?b?m>ALBOM~1\\", "a.mp3", "T?.mp3>4E2A~1.MP3"});
  fake::AddFolder("D:\\Music\\MUZYKA~1\\ALBOM~1\\", {"b.mp3"});
  fake::AddFolder("D:\\Music\\Rock\\", {});
  BuildAndListAll("D:\\Music\\");
  EXPECT_EQ(Texts(Root()), (Strings{"M?z?k?=D:\\Music\\MUZYKA~1\\", "Rock=D:\\Music\\Rock\\"}));
  EXPECT_EQ(Texts(Root()->link(0)), (Strings{"..=..", "A?b?m=D:\\Music\\MUZYKA~1\\ALBOM~1\\"}));
  EXPECT_EQ(fake::Fake().listed,
            (Strings{"D:\\Music\\*.*", "D:\\Music\\MUZYKA~1\\*.*",
                     "D:\\Music\\MUZYKA~1\\ALBOM~1\\*.*", "D:\\Music\\Rock\\*.*"}));
  HandleBrowse(BrowsePlay << 24 | 0, DefaultScanExt);
  EXPECT_EQ(HostLines(),
            (Strings{"button 40047", "user 101", "add 100 D:\\Music\\MUZYKA~1\\ALBOM~1\\b.mp3",
                     "add 100 D:\\Music\\MUZYKA~1\\a.mp3",
                     "add 100 D:\\Music\\MUZYKA~1\\4E2A~1.MP3"}))
      << "the extension is the long name's, the path the short one's";
}

// In a double-byte code page (932) a name's trail byte can be "\": the
// folder named 0x83 0x5C still shows its whole name, and is entered and
// played by its own path.
TEST_F(FolderTreeTest, ANameWhoseTrailByteIsABackslashKeepsItsName) {
  const std::string so = "\x83\x5C";
  fake::AddFolder("D:\\Music\\", {so + "\\"});
  fake::AddFolder("D:\\Music\\" + so + "\\", {"t.mp3"});
  BuildAndListAll("D:\\Music\\");
  EXPECT_EQ(Texts(Root()), (Strings{so + "=D:\\Music\\" + so + "\\"}));
  EXPECT_EQ(NameEnd(Root()->text(0)), so.size());
  HandleBrowse(BrowsePlay << BrowseOperationShift | 0, DefaultScanExt);
  EXPECT_EQ(HostLines(),
            (Strings{"button 40047", "user 101", "add 100 D:\\Music\\" + so + "\\t.mp3"}));
}

// --- the browse command word ------------------------------------------------

class BrowseWordTest : public FolderTreeTest {
 protected:
  void SetUp() override {
    FolderTreeTest::SetUp();
    AddMusic();
    BuildAndListAll("D:\\Music\\");
    root = Root();
    rock = root->link(0);
    jazz = root->link(1);
    live = rock->link(1);
  }

  FolderList* root = nullptr;
  FolderList* rock = nullptr;
  FolderList* jazz = nullptr;
  FolderList* live = nullptr;
};

uint32_t Word(uint32_t operation, uint32_t index) {
  return operation << BrowseOperationShift | index;
}

TEST_F(BrowseWordTest, EnterBackAndPlayAndEveryWordThatDoesNothing) {
  // Rock enumerates Live before its own file.
  const Strings playRock = {"button 40047", "user 101", "add 100 D:\\Music\\Rock\\Live\\x.ogg",
                            "add 100 D:\\Music\\Rock\\01.mp3"};
  const Strings playLive = {"button 40047", "user 101", "add 100 D:\\Music\\Rock\\Live\\x.ogg"};
  const Strings none;
  struct Case {
    const char* what;
    FolderList* from;
    uint32_t word;
    FolderList* to;
    const Strings& host;
  };
  const Case cases[] = {
      {"enter Rock", root, Word(1, 0), rock, none},
      {"enter Jazz", root, Word(1, 1), jazz, none},
      {"enter Live", rock, Word(1, 1), live, none},
      {"back from Live", live, Word(1, 0), rock, none},
      {"back from Jazz", jazz, Word(1, 0), root, none},
      {"play Rock from the root", root, Word(2, 0), root, playRock},
      {"play Live", rock, Word(2, 1), rock, playLive},
      {"play the back entry", rock, Word(2, 0), rock, none},
      {"play the back entry of Live", live, Word(2, 0), live, none},
      {"operation 0", root, Word(0, 0), root, none},
      {"operation 3", root, Word(3, 0), root, none},
      {"operation 4", rock, Word(4, 1), rock, none},
      {"operation 129", root, Word(129, 0), root, none},
      {"operation 255", root, Word(255, 1), root, none},
      {"enter, index == count", root, Word(1, 2), root, none},
      {"play, index == count", root, Word(2, 2), root, none},
      {"enter, index 16777215", rock, Word(1, 0xFFFFFF), rock, none},
      {"play, index 16777215", root, Word(2, 0xFFFFFF), root, none},
      {"enter, index 65536 (not cut to 0)", root, Word(1, 0x10000), root, none},
      {"enter, index 256 (not cut to 0)", root, Word(1, 0x100), root, none},
      {"word 0xFFFFFFFF", root, 0xFFFFFFFFu, root, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentFolder = c.from;
    fake::Fake().hostCalls.clear();
    HandleBrowse(c.word, DefaultScanExt);
    EXPECT_EQ(CurrentFolder.load(), c.to);
    EXPECT_EQ(HostLines(), c.host);
  }
}

TEST_F(BrowseWordTest, PlayUsesTheGivenExtensionsAndKeepsTheBrowsersPlace) {
  CurrentFolder = rock;
  FolderWindowStart = 1;
  HandleBrowse(Word(BrowsePlay, 1), ".OGG");
  EXPECT_EQ(HostLines(),
            (Strings{"button 40047", "user 101", "add 100 D:\\Music\\Rock\\Live\\x.ogg"}));
  EXPECT_EQ(CurrentFolder.load(), rock);
  EXPECT_EQ(FolderWindowStart.load(), 1);
  fake::Fake().hostCalls.clear();
  HandleBrowse(Word(BrowsePlay, 1), ".mp3");
  EXPECT_EQ(HostLines(), (Strings{"button 40047", "user 101"}));
}

TEST_F(BrowseWordTest, WithoutATreeNothingHappens) {
  ResetBrowser();
  for (uint32_t word : {Word(1, 0), Word(2, 0), Word(2, 0xFFFFFF)}) {
    HandleBrowse(word, DefaultScanExt);
    EXPECT_EQ(CurrentFolder.load(), nullptr);
  }
  EXPECT_TRUE(fake::Fake().hostCalls.empty());
}

// A folder name may hold "=": play still goes to that folder's own path.
TEST_F(BrowseWordTest, AFolderWhoseNameHoldsAnEqualsSignPlaysItsOwnPath) {
  streamtest::ResetStreamState();
  fake::AddFolder("D:\\a=b\\", {"x=y\\", "c\\"});
  fake::AddFolder("D:\\a=b\\x=y\\", {"t.mp3"});
  fake::AddFolder("D:\\a=b\\c\\", {"u.mp3"});
  BuildAndListAll("D:\\a=b\\");
  ASSERT_EQ(Texts(Root()), (Strings{"x=y=D:\\a=b\\x=y\\", "c=D:\\a=b\\c\\"}));
  HandleBrowse(Word(BrowsePlay, 0), ".mp3");
  HandleBrowse(Word(BrowsePlay, 1), ".mp3");
  EXPECT_EQ(HostLines(), (Strings{"button 40047", "user 101", "add 100 D:\\a=b\\x=y\\t.mp3",
                                  "button 40047", "user 101", "add 100 D:\\a=b\\c\\u.mp3"}));
}

TEST(PathPart, TheFoldersPathOrTheBackEntrysDots) {
  const std::pair<const char*, const char*> cases[] = {
      {"Rock=D:\\Music\\Rock\\", "D:\\Music\\Rock\\"},
      {"..=..", ".."},
      {"x=y=D:\\a=b\\x=y\\", "D:\\a=b\\x=y\\"},
      {"c=D:\\a=b\\c\\", "D:\\a=b\\c\\"},
      {"s=\\\\server\\share\\s\\", "\\\\server\\share\\s\\"},
      {"s=t=\\\\srv=1\\s=t\\", "\\\\srv=1\\s=t\\"},
      {"=D:\\", "D:\\"},
      {"name=", ""},
      {"no separator", ""},
      {"", ""},
  };
  for (const auto& [entry, path] : cases) EXPECT_EQ(PathPart(entry), path) << entry;
}

}  // namespace
}  // namespace orvanta
