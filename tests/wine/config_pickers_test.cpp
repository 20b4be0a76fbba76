// Where the two pickers open, and the process's current folder (what a
// relative PassThru means to the player) the same before and after each.
#include "config_fixture.h"

#include <commdlg.h>
#include <dlgs.h>

namespace wt {
namespace {

std::string Without(std::string folder) {
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

std::string FolderOfFile(const std::string& path) {
  return path.substr(0, path.find_last_of('\\'));
}

std::string CurrentFolder() {
  char cwd[MAX_PATH * 2] = {};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  return cwd;
}

// The folder the file dialog shows, once it shows one.
std::string ShownFolder(HWND open) {
  char folder[MAX_PATH * 2] = {};
  WaitFor([&] {
    return SendMessageA(open, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder)) >
           0;
  });
  return folder;
}

TEST_F(ConfigDialog, TheFileDialogOpensWhereThePassThroughIs) {
  ASSERT_TRUE(temp->Folder("Plugins") && temp->File("Plugins\\out_x.dll") &&
              temp->Folder("Other") && temp->File("Other\\out_y.dll"));
  const std::string plugins = temp->path() + "Plugins";
  const struct {
    const char* what;
    std::string shown;  // in ePlugin
    std::string opens;  // the folder the dialog shows
    bool choose;        // a file of another folder chosen, else cancelled
  } cases[] = {
      {"the folder of the pass-through shown", plugins + "\\out_x.dll", plugins, false},
      {"its folder while the file is missing", plugins + "\\gone.dll", plugins, true},
      {"the nearest folder that exists", plugins + "\\Old\\Deeper\\out.dll", plugins, false},
      {"a relative name, below the current folder", "Plugins\\out_x.dll", plugins, true},
      {"none: the plugin's own folder", "", FolderOfFile(DllPath()), false},
  };
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA(temp->path().c_str()));
  const std::string before = CurrentFolder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Type(dialog, orvanta::ePlugin, c.shown);
    PostMessageA(Item(dialog, orvanta::bPlugin), BM_CLICK, 0, 0);
    HWND open = WaitWindow("Open");
    ASSERT_NE(open, nullptr);
    EXPECT_STRCASEEQ(ShownFolder(open).c_str(), c.opens.c_str());
    // Into another folder and, when choosing, a file there.
    const std::string other = temp->path() + "Other";
    SendMessageA(GetDlgItem(open, cmb13), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(other.c_str()));
    PostMessageA(open, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return lstrcmpiA(ShownFolder(open).c_str(), other.c_str()) == 0; }))
        << "did not go into " << other;
    const std::string chosen = other + "\\out_y.dll";
    if (c.choose) {
      SendMessageA(GetDlgItem(open, cmb13), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("out_y.dll"));
      PostMessageA(open, WM_COMMAND, IDOK, 0);
    } else {
      PostMessageA(open, WM_COMMAND, IDCANCEL, 0);
    }
    ASSERT_TRUE(WaitGone(open));
    EXPECT_STRCASEEQ(TextOf(Item(dialog, orvanta::ePlugin)).c_str(),
                     (c.choose ? chosen : c.shown).c_str());
    EXPECT_EQ(CurrentFolder(), before) << "the file dialog moved the current folder";
  }
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  Closed(dialog);
}

TEST_F(ConfigDialog, TheFolderChooserOpensAtTheRootShown) {
  const std::string music = Without(Music());
  const struct {
    const char* what;
    std::string shown;  // in eBrowseRoot
    std::string opens;  // the folder the chooser shows
    const char* enter;  // a folder entered before OK, or none (Cancel)
  } cases[] = {
      {"the root shown", Music(), music, nullptr},
      {"without its backslash", music + "\\Rock", music + "\\Rock", "Live"},
      {"the nearest folder that exists", Music() + "Gone\\Deeper\\", music, "Jazz"},
      {"a relative name, below the current folder", "Music\\Rock\\", music + "\\Rock", ".."},
      {"none: the current folder", "", Without(temp->path()), nullptr},
  };
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA(temp->path().c_str()));
  const std::string before = CurrentFolder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Type(dialog, orvanta::eBrowseRoot, c.shown);
    PostMessageA(Item(dialog, orvanta::bBrowseRoot), BM_CLICK, 0, 0);
    HWND chooser = WaitWindow(orvanta::SelectDirCaption);
    ASSERT_NE(chooser, nullptr);
    HWND path = GetDlgItem(chooser, orvanta::SelectDirPath);
    EXPECT_TRUE(WaitFor([&] { return lstrcmpiA(TextOf(path).c_str(), c.opens.c_str()) == 0; }))
        << "opens at " << TextOf(path);
    std::string entered = c.opens;
    if (c.enter != nullptr) {
      HWND folders = GetDlgItem(chooser, orvanta::SelectDirFolders);
      const LRESULT at = SendMessageA(folders, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(c.enter));
      ASSERT_NE(at, LB_ERR) << c.enter << " is not listed";
      SendMessageA(folders, LB_SETCURSEL, at, 0);
      PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(orvanta::SelectDirFolders, LBN_DBLCLK),
                   reinterpret_cast<LPARAM>(folders));
      entered = std::string(c.enter) == ".." ? FolderOfFile(c.opens) : c.opens + "\\" + c.enter;
      EXPECT_TRUE(WaitFor([&] { return lstrcmpiA(TextOf(path).c_str(), entered.c_str()) == 0; }))
          << "shows " << TextOf(path);
      PostMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);
    } else {
      PostMessageA(GetDlgItem(chooser, IDCANCEL), BM_CLICK, 0, 0);
    }
    ASSERT_TRUE(WaitGone(chooser));
    EXPECT_STRCASEEQ(TextOf(Item(dialog, orvanta::eBrowseRoot)).c_str(),
                     (c.enter != nullptr ? entered + "\\" : c.shown).c_str());
    EXPECT_EQ(CurrentFolder(), before) << "the chooser moved the current folder";
  }
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  Closed(dialog);
}

}  // namespace
}  // namespace wt
