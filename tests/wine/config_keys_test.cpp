// The keyboard in both dialogs as every Windows dialog answers it: Enter
// presses the focused button (else the default one, OK), Space the focused
// button, keys posted to the control that has the focus as the keyboard
// sends them.
#include "config_fixture.h"

namespace wt {
namespace {

constexpr const char* Typed = "typed.dll";

TEST_F(ConfigDialog, EnterPressesTheFocusedButtonElseOk) {
  enum Outcome { Saved, Cancelled, FileDialog, FolderChooser };
  const struct {
    int focus;  // reached by Tab from the first control
    WPARAM key;
    Outcome outcome;
  } cases[] = {
      {orvanta::ePlugin, VK_RETURN, Saved},
      {orvanta::bPlugin, VK_RETURN, FileDialog},
      {orvanta::cbDownMono, VK_RETURN, Saved},
      {orvanta::BitBtn1, VK_RETURN, Saved},
      {orvanta::BitBtn2, VK_RETURN, Cancelled},
      {orvanta::eBrowseRoot, VK_RETURN, Saved},
      {orvanta::bBrowseRoot, VK_RETURN, FolderChooser},
      {orvanta::eExt, VK_RETURN, Saved},
      {orvanta::BitBtn2, VK_SPACE, Cancelled},
      {orvanta::BitBtn1, VK_SPACE, Saved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("control " + std::to_string(c.focus) +
                 (c.key == VK_RETURN ? ", Enter" : ", Space"));
    // The settings as stored before, in memory as well (Quit saves them).
    ASSERT_TRUE(Quit() && PutText("PassThru", Before.passThru) && Init());
    EnterRock();
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Type(dialog, orvanta::ePlugin, Typed);
    ASSERT_TRUE(TabTo(dialog, c.focus));
    Key(c.key);
    if (c.outcome == FileDialog || c.outcome == FolderChooser) {
      const char* caption = c.outcome == FileDialog ? "Open" : orvanta::SelectDirCaption;
      HWND chooser = WaitWindow(caption);
      ASSERT_NE(chooser, nullptr) << "Enter did not open \"" << caption << "\"";
      EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the form stays open";
      PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
      ASSERT_TRUE(WaitGone(chooser));
      PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    }
    Closed(dialog);
    if (c.outcome == Saved) {
      EXPECT_TRUE(StoredText("PassThru", Typed));
      ExpectFolderList(Folder(), RootNames());  // rebuilt: back at the root
    } else {
      EXPECT_TRUE(RegistryAsBefore());
      ExpectFolderList(Folder(), RockNames());  // no tree was built
    }
  }
}

TEST_F(ConfigDialog, TheFolderChooserTakesEnterOnItsFocusedButton) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const std::string music = Music().substr(0, Music().size() - 1);
  // Tab order in the chooser: the folders, the drives, OK, Cancel.
  const struct {
    int tabs;
    bool chosen;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tabs) + " Tab");
    Type(dialog, orvanta::eBrowseRoot, Music());
    ASSERT_TRUE(TabTo(dialog, orvanta::bBrowseRoot));
    Key(VK_SPACE);
    HWND chooser = WaitWindow(orvanta::SelectDirCaption);
    ASSERT_NE(chooser, nullptr);
    const int order[] = {orvanta::SelectDirFolders, orvanta::SelectDirDrives, IDOK, IDCANCEL};
    for (int i = 0;; ++i) {
      ASSERT_TRUE(FocusOn(GetDlgItem(chooser, order[i]))) << "Tab " << i;
      if (i == c.tabs) break;
      Key(VK_TAB);
    }
    Type(dialog, orvanta::eBrowseRoot, "as typed");
    Key(VK_RETURN);
    ASSERT_TRUE(WaitGone(chooser)) << "Enter did not close the chooser";
    EXPECT_EQ(TextOf(Item(dialog, orvanta::eBrowseRoot)), c.chosen ? Music() : "as typed");
    ASSERT_TRUE(IsWindowVisible(dialog)) << "Enter in the chooser went on to the form";
    // Back to the first control for the next round.
    PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(dialog, orvanta::ePlugin)),
                 TRUE);
  }
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  Closed(dialog);
  EXPECT_TRUE(RegistryAsBefore());
}

}  // namespace
}  // namespace wt
