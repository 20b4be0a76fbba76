// The configuration dialog's tests share the player around it: the real
// DLL's Config called on the host thread with a visible main window of the
// player, the dialog found by its caption and driven through its window
// handles, the registry read through the API and the folder tree as the
// handheld sees it.
#pragma once
#include <memory>
#include <string>

#include "config_ui.h"
#include "library_harness.h"
#include "settings/win32/config_form.h"
#include "settings/win32/select_dir.h"

namespace wt {

using orvanta::BrowseEnter;

struct Stored {
  std::string passThru;
  DWORD downMono;
  std::string scanExt;
};
inline const Stored Before = {"C:\\Winamp\\Plugins\\out_wave.dll", 1, ".mp3,.ogg"};

// One control as laid out: its parent (0: the form), class, button kind
// (BS_TYPEMASK; -1 for no button) and rectangle at 96 per inch.
struct Layout {
  const char* name;
  int id;
  int parent;
  const char* cls;
  LONG kind;
  int x, y, w, h;
};
inline const Layout Controls[] = {
    {"grpPlugin", orvanta::grpPlugin, 0, "Button", BS_GROUPBOX, 8, 8, 297, 65},
    {"ePlugin", orvanta::ePlugin, orvanta::grpPlugin, "Edit", -1, 8, 24, 249, 21},
    {"bPlugin", orvanta::bPlugin, orvanta::grpPlugin, "Button", BS_PUSHBUTTON, 258, 24, 20, 21},
    {"cbDownMono", orvanta::cbDownMono, 0, "Button", BS_AUTOCHECKBOX, 8, 88, 137, 17},
    {"GroupBox1", orvanta::GroupBox1, 0, "Button", BS_GROUPBOX, 8, 112, 297, 89},
    {"eBrowseRoot", orvanta::eBrowseRoot, orvanta::GroupBox1, "Edit", -1, 8, 24, 249, 21},
    {"bBrowseRoot", orvanta::bBrowseRoot, orvanta::GroupBox1, "Button", BS_PUSHBUTTON, 258, 24, 20,
     21},
    {"lExt", orvanta::lExt, orvanta::GroupBox1, "Static", -1, 8, 56, 96, 13},
    {"eExt", orvanta::eExt, orvanta::GroupBox1, "Edit", -1, 112, 56, 165, 21},
    {"Label1", orvanta::Label1, 0, "Static", -1, 8, 216, 300, 33},
    {"BitBtn2", orvanta::BitBtn2, 0, "Button", BS_OWNERDRAW, 144, 256, 75, 25},
    {"BitBtn1", orvanta::BitBtn1, 0, "Button", BS_OWNERDRAW, 232, 256, 75, 25},
};

// The control of that id in the dialog, inside its group box if it has one.
inline HWND ControlIn(HWND dialog, int id) {
  for (const Layout& c : Controls)
    if (c.id == id) return GetDlgItem(c.parent == 0 ? dialog : GetDlgItem(dialog, c.parent), id);
  return nullptr;
}

class ConfigDialog : public LibraryTest {
 protected:
  void SetUp() override {
    if (NoDisplay() != nullptr) GTEST_SKIP() << "SKIPPED: " << NoDisplay();
    LibraryTest::SetUp();
    // The player's main window, on the screen and enabled, as a user sees it.
    ASSERT_TRUE(
        host->Run([this] { player = MakePlayerWindow(host->window(), nullptr, "Player"); }));
    ASSERT_NE(player, nullptr);
    plugin->hMainWindow = player;
    ASSERT_TRUE(PutText("PassThru", Before.passThru) && PutDword("DownMono", Before.downMono) &&
                PutText("RootBrowser", Music()) && PutText("ScanExt", Before.scanExt));
    ASSERT_TRUE(Init());
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    cwd_ = cwd;
  }
  void TearDown() override {
    // A dialog a failed check left open is cancelled, so the call returns.
    for (const char* caption : {"Open", orvanta::SelectDirCaption, orvanta::ConfigCaption})
      if (HWND w = FindWindowA("#32770", caption)) PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    if (call_) {
      EXPECT_TRUE(call_->Returned()) << "Config did not return";
    }
    call_.reset();
    if (!cwd_.empty()) SetCurrentDirectoryA(cwd_.c_str());
    if (player != nullptr) {
      plugin->hMainWindow = host->window();
      host->Run([this] { DestroyWindow(player); });
    }
    LibraryTest::TearDown();
  }

  // Config as the host calls it, on its main thread with its window.
  HWND Open() { return Open(player); }
  HWND Open(HWND parent) {
    call_ = std::make_unique<OnHostThread>(*host, [this, parent] { plugin->Config(parent); });
    HWND dialog = WaitWindow(orvanta::ConfigCaption);
    EXPECT_NE(dialog, nullptr) << "no window \"" << orvanta::ConfigCaption << "\"";
    return dialog;
  }
  // Waits for Config to return and its window to be gone.
  void Closed(HWND dialog) {
    ASSERT_TRUE(call_->Returned()) << "Config did not return";
    EXPECT_FALSE(IsWindow(dialog)) << "the form was not destroyed";
    call_.reset();
  }
  HWND Item(HWND dialog, int id) { return ControlIn(dialog, id); }
  void Type(HWND dialog, int id, const std::string& text) {
    SendMessageA(Item(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  bool Ticked(HWND dialog) {
    return SendMessageA(Item(dialog, orvanta::cbDownMono), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  // A key as the keyboard sends it to the focused control.
  void Key(WPARAM key) {
    HWND focus = FocusOf(GetWindowThreadProcessId(host->window(), nullptr));
    ASSERT_NE(focus, nullptr) << "nothing has the focus";
    PostMessageA(focus, WM_KEYDOWN, key, 1);
    PostMessageA(focus, WM_KEYUP, key, 1 | 0xC0000000);
  }

  // The handheld's view of the folder it browses.
  orvanta::FolderView Folder() {
    orvanta::StatusView status;
    orvanta::FolderView folder;
    EXPECT_TRUE(Refresh(status, folder)) << "no status and folder datagrams";
    return folder;
  }
  void EnterRock() {
    const std::vector<std::string> root = RootNames();
    const auto at = std::find(root.begin(), root.end(), "Rock");
    ASSERT_NE(at, root.end());
    Browse(BrowseEnter, static_cast<uint32_t>(at - root.begin()));
    ExpectFolderList(Folder(), RockNames());
  }

  ::testing::AssertionResult RegistryAsBefore() {
    if (SettingsValueCount() != 4)
      return ::testing::AssertionFailure() << SettingsValueCount() << " values stored";
    for (auto r :
         {StoredText("PassThru", Before.passThru), StoredDword("DownMono", Before.downMono),
          StoredText("RootBrowser", Music()), StoredText("ScanExt", Before.scanExt)})
      if (!r) return r;
    return ::testing::AssertionSuccess();
  }

  // Waits until thread's focus is on window (bounded).
  bool FocusOn(HWND window) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    return WaitFor([&] { return FocusOf(thread) == window; });
  }
  // Tab pressed count times from the first control, each waited for.
  ::testing::AssertionResult TabTo(HWND dialog, int id) {
    static const int order[] = {orvanta::ePlugin,     orvanta::bPlugin, orvanta::cbDownMono,
                                orvanta::BitBtn1,     orvanta::BitBtn2, orvanta::eBrowseRoot,
                                orvanta::bBrowseRoot, orvanta::eExt};
    for (int at : order) {
      if (!FocusOn(Item(dialog, at)))
        return ::testing::AssertionFailure() << "Tab did not reach control " << at;
      if (at == id) return ::testing::AssertionSuccess();
      Key(VK_TAB);
    }
    return ::testing::AssertionFailure() << "control " << id << " is not in the tab order";
  }

  HWND player = nullptr;
  std::unique_ptr<OnHostThread> call_;
  std::string cwd_;
};

}  // namespace wt
