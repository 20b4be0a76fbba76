// Folders as the handheld meets them on a real disk: names the ANSI code
// page (1252 in the test prefix) cannot hold, entered and played through
// their short names, and folders read from the disk only when looked at.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "library_harness.h"

namespace wt {
namespace {

using orvanta::BrowseEnter;
using orvanta::BrowsePlay;

std::wstring Wide(const std::string& ansi) {
  std::wstring w(ansi.size(), L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), w.data(),
                              static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return w;
}

// The name as the code page shows it best.
std::string Shown(const std::wstring& name) {
  char text[MAX_PATH] = {};
  WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, text, sizeof text, nullptr, nullptr);
  return text;
}

bool MakeFolder(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

// A file holding its own name, as the adds are checked against.
bool MakeFile(const std::wstring& path, const std::string& content) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == content.size();
}

std::string Content(const std::string& ansiPath) {
  HANDLE f = CreateFileA(ansiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (f == INVALID_HANDLE_VALUE) return "(cannot open " + ansiPath + ")";
  char text[256];
  DWORD got = 0;
  ReadFile(f, text, sizeof text, &got, nullptr);
  CloseHandle(f);
  return std::string(text, got);
}

uint32_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<uint32_t>(i);
  ADD_FAILURE() << "\"" << name << "\" is not shown";
  return 0;
}

const std::wstring Cyrillic = L"\x041c\x0443\x0437\x044b\x043a\x0430";  // Музыка
const std::wstring Album = L"\x0410\x043b\x044c\x0431\x043e\x043c";     // Альбом
const std::wstring Kanji = L"\x6771\x4eac";                             // 東京
const std::wstring Cafe = L"Caf\x00e9";                                 // in 1252 as it is
const std::wstring Slash = L"Half\xff3cWay";                            // a full-width backslash

class FolderNames : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    root = temp->path() + "Intl\\";
    const std::wstring w = Wide(root);
    ASSERT_TRUE(MakeFolder(w));
    for (const std::wstring& name : {Cyrillic, Kanji, Cafe, Slash})
      ASSERT_TRUE(MakeFolder(w + name));
    ASSERT_TRUE(MakeFolder(w + Cyrillic + L"\\" + Album));
    ASSERT_TRUE(MakeFile(w + Cyrillic + L"\\a.mp3", "a in Cyrillic"));
    ASSERT_TRUE(MakeFile(w + Cyrillic + L"\\" + Album + L"\\b.mp3", "b in Album"));
    ASSERT_TRUE(MakeFile(w + Cyrillic + L"\\" + Kanji + L".mp3", "a Kanji file"));
    ASSERT_TRUE(MakeFile(w + Kanji + L"\\c.mp3", "c in Kanji"));
    ASSERT_TRUE(MakeFile(w + Cafe + L"\\d.mp3", "d in Cafe"));
    ASSERT_TRUE(MakeFile(w + Slash + L"\\e.mp3", "e half way"));
  }
  void TearDown() override {
    // The harness removes through the ANSI calls, which cannot name these.
    const std::wstring w = Wide(root);
    for (const std::wstring& f : {Cyrillic + L"\\" + Album + L"\\b.mp3", Cyrillic + L"\\a.mp3",
                                  Cyrillic + L"\\" + Kanji + L".mp3", Kanji + L"\\c.mp3",
                                  Cafe + L"\\d.mp3", Slash + L"\\e.mp3"})
      DeleteFileW((w + f).c_str());
    for (const std::wstring& d : {Cyrillic + L"\\" + Album, Cyrillic, Kanji, Cafe, Slash})
      RemoveDirectoryW((w + d).c_str());
    LibraryTest::TearDown();
  }
  void Start() {
    ASSERT_TRUE(DeleteSettingsKey());
    ASSERT_TRUE(PutText("RootBrowser", root) && PutText("ScanExt", DefaultScanExt));
    ASSERT_TRUE(Init());
  }
  std::vector<std::string> Shows() {
    orvanta::StatusView status;
    orvanta::FolderView folder;
    EXPECT_TRUE(Refresh(status, folder));
    // The area goes round the list from the window start as often as it
    // fits: the entries in list order, each once.
    const size_t n = std::min<size_t>(folder.names.size(), folder.entryCount);
    std::vector<std::string> names(n);
    for (size_t k = 0; k < n; ++k) names[(folder.windowStart + k) % n] = folder.names[k];
    return names;
  }

  std::string root;
};

TEST_F(FolderNames, ANameOutsideTheCodePageIsShownAsWellAsItCanBeAndIsEnteredAndPlayed) {
  Start();
  std::vector<std::string> names = Shows();
  ASSERT_EQ(names.size(), 4u);
  const uint32_t cyrillic = IndexOf(names, Shown(Cyrillic));
  IndexOf(names, Shown(Kanji));
  IndexOf(names, Shown(Cafe));
  EXPECT_EQ(Shown(Cafe), "Caf\xe9") << "a name the code page holds is shown exactly";

  Answer entered = Browse(BrowseEnter, cyrillic);
  ASSERT_EQ(entered.folders.size(), 2u);
  EXPECT_EQ(entered.folders[0].entryCount, 2) << "the back entry and Album";
  ExpectFolderList(entered.folders[0], {"..", Shown(Album)});
  Answer deeper = Browse(BrowseEnter, 1);
  ASSERT_EQ(deeper.folders.size(), 2u);
  ExpectFolderList(deeper.folders[0], {".."});
  Browse(BrowseEnter, 0);
  Browse(BrowseEnter, 0);  // back at the root

  Answer played = Browse(BrowsePlay, cyrillic);
  std::vector<std::string> contents;
  for (const HostEvent& e : played.events)
    if (e.kind == HostEvent::CopyData) contents.push_back(Content(e.text()));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"a Kanji file", "a in Cyrillic", "b in Album"}))
      << "every add names a file that opens, below the short names";

  const uint32_t kanji = IndexOf(Shows(), Shown(Kanji));
  played = Browse(BrowsePlay, kanji);
  contents.clear();
  for (const HostEvent& e : played.events)
    if (e.kind == HostEvent::CopyData) contents.push_back(Content(e.text()));
  EXPECT_EQ(contents, (std::vector<std::string>{"c in Kanji"}));

  // A name whose nearest form would hold a backslash shows "?" there.
  std::string slash;
  for (const std::string& name : Shows())
    if (name.rfind("Half", 0) == 0) slash = name;
  EXPECT_EQ(slash.size(), 8u) << slash;
  EXPECT_EQ(slash.find('\\'), std::string::npos) << slash;
  played = Browse(BrowsePlay, IndexOf(Shows(), slash));
  contents.clear();
  for (const HostEvent& e : played.events)
    if (e.kind == HostEvent::CopyData) contents.push_back(Content(e.text()));
  EXPECT_EQ(contents, (std::vector<std::string>{"e half way"}));
}

// Init reads no folder: one made after it is there when the handheld first
// looks; a folder already listed keeps what was listed.
TEST_F(FolderNames, FoldersAreReadWhenTheHandheldFirstLooksAtThem) {
  Start();
  ASSERT_TRUE(temp->Folder("Intl\\Later"));
  std::vector<std::string> names = Shows();
  EXPECT_EQ(names.size(), 5u);
  const uint32_t later = IndexOf(names, "Later");
  ASSERT_TRUE(temp->Folder("Intl\\Later\\Inside"));
  Answer entered = Browse(BrowseEnter, later);
  ASSERT_EQ(entered.folders.size(), 2u);
  ExpectFolderList(entered.folders[0], {"..", "Inside"});
  ASSERT_TRUE(temp->Folder("Intl\\Latest"));
  Browse(BrowseEnter, 0);
  EXPECT_EQ(Shows().size(), 5u) << "the root as it was listed";
  RemoveDirectoryA((root + "Later\\Inside").c_str());
  RemoveDirectoryA((root + "Later").c_str());
  RemoveDirectoryA((root + "Latest").c_str());
}

}  // namespace
}  // namespace wt
