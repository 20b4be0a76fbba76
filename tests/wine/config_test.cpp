// The configuration dialog of the real DLL, on an X display: the host calls
// Config on its main thread, the test finds the dialog by its caption and
// drives it through its window handles, and then reads the registry through
// the API and the folder tree as the handheld sees it.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>

#include "config_fixture.h"

#include <dlgs.h>  // the file dialog's control ids

namespace wt {
namespace {

// Font enumeration: stops at the first face found (the call then answers 0).
int CALLBACK StopAtFirst(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM) { return 0; }

// Each control where the form's layout puts it, scaled to the font.
void ExpectControlsInPlace(HWND dialog) {
  for (const Layout& c : Controls) {
    SCOPED_TRACE(c.name);
    HWND parent = c.parent == 0 ? dialog : GetDlgItem(dialog, c.parent);
    HWND control = GetDlgItem(parent, c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(IsWindowVisible(control));
    EXPECT_STRCASEEQ(ClassOf(control).c_str(), c.cls);
    if (c.kind >= 0) {
      EXPECT_EQ(GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK, c.kind);
    }
    const RECT r = RectIn(control, parent);
    EXPECT_EQ(r.left, Scaled(c.x));
    EXPECT_EQ(r.top, Scaled(c.y));
    EXPECT_EQ(r.right - r.left, Scaled(c.w));
    EXPECT_EQ(r.bottom - r.top, Scaled(c.h));
  }
}

// Tab (pressed by tab) from the first control round to it again.
void ExpectTabOrder(HWND dialog, const std::function<void()>& tab) {
  const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  const int order[] = {orvanta::ePlugin,     orvanta::bPlugin, orvanta::cbDownMono,
                       orvanta::BitBtn1,     orvanta::BitBtn2, orvanta::eBrowseRoot,
                       orvanta::bBrowseRoot, orvanta::eExt,    orvanta::ePlugin};
  EXPECT_EQ(FocusOf(thread), ControlIn(dialog, order[0])) << "the first control has the focus";
  for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
    tab();
    HWND want = ControlIn(dialog, order[i]);
    EXPECT_TRUE(WaitFor([&] { return FocusOf(thread) == want; }))
        << "Tab " << i << " did not reach control " << order[i];
  }
}

// The form's face is the button face (a point between the controls), and
// the note's text reaches the screen (through its first line), the last
// control drawn after the form is shown.
void ExpectDrawn(HWND dialog) {
  RedrawWindow(dialog, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  POINT blank = {Scaled(300), Scaled(208)};
  ClientToScreen(dialog, &blank);
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(WaitFor([&] {
    return GetPixel(screen, blank.x, blank.y) == GetSysColor(COLOR_BTNFACE);
  })) << "colour "
      << std::hex << GetPixel(screen, blank.x, blank.y);
  RECT note;
  GetWindowRect(ControlIn(dialog, orvanta::Label1), &note);
  EXPECT_TRUE(WaitFor([&] {
    for (LONG x = note.left; x < note.right; ++x)
      if (GetPixel(screen, x, note.top + Scaled(6)) == GetSysColor(COLOR_WINDOWTEXT)) return true;
    return false;
  })) << "the note is not drawn";
  ReleaseDC(nullptr, screen);
}

TEST_F(ConfigDialog, TheFormAndItsControlsAsLaidOut) {
  // The dialog shows the settings in memory, not what the registry holds now.
  ASSERT_TRUE(PutText("PassThru", "changed behind its back.dll"));
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);

  EXPECT_EQ(ClassOf(dialog), "#32770");
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), player) << "owned by the player's window";
  const LONG style = GetWindowLongA(dialog, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
            WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0)
      << "resizable or with more boxes";
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, Scaled(315));
  EXPECT_EQ(client.bottom, Scaled(286));
  RECT frame;
  GetWindowRect(dialog, &frame);
  EXPECT_NEAR(frame.left + frame.right, GetSystemMetrics(SM_CXSCREEN), 1) << "centred across";
  EXPECT_NEAR(frame.top + frame.bottom, GetSystemMetrics(SM_CYSCREEN), 1) << "centred down";

  ExpectControlsInPlace(dialog);
  const struct {
    int id;
    std::string text;
  } texts[] = {
      {orvanta::grpPlugin, "Passthrough output plugin"},
      {orvanta::ePlugin, Before.passThru},
      {orvanta::bPlugin, "..."},
      {orvanta::cbDownMono, "Downsample to mono"},
      {orvanta::GroupBox1, "Browser Settings"},
      {orvanta::eBrowseRoot, Music()},
      {orvanta::bBrowseRoot, "..."},
      {orvanta::lExt, "Scan for extensions:"},
      {orvanta::eExt, Before.scanExt},
      {orvanta::Label1, "Preference changes will only take effect when the next track is started."},
      {orvanta::BitBtn2, "Cancel"},
      {orvanta::BitBtn1, "OK"},
  };
  for (const auto& t : texts) EXPECT_EQ(TextOf(Item(dialog, t.id)), t.text) << "control " << t.id;
  EXPECT_TRUE(Ticked(dialog)) << "DownMono is on";

  // OK is the default button (Enter), the control with Cancel's id is Cancel (Esc).
  EXPECT_EQ(SendMessageA(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  EXPECT_EQ(GetDlgItem(dialog, IDCANCEL), Item(dialog, orvanta::BitBtn2));

  // The picture at the end shows a root as a user's would read, not the
  // test's own; the time the steps below take lets it reach the screen.
  Type(dialog, orvanta::eBrowseRoot, "D:\\Music\\");

  ExpectTabOrder(dialog, [&] { Key(VK_TAB); });
  ExpectDrawn(dialog);
  if (const char* shot = getenv("ORV_CONFIG_SHOT")) {
    EXPECT_TRUE(SaveWindowBitmap(dialog, shot)) << shot;
  }

  PostMessageA(Item(dialog, orvanta::BitBtn2), BM_CLICK, 0, 0);
  Closed(dialog);
}

// The face the rectangles were made for, when the system has it, at 8
// points; without it, whatever stands in for it, as large as fits. face:
// the one dc shows the label in.
void ExpectDialogFont(HDC dc, HWND label, const char* face) {
  auto installed = [dc](const char* name) {
    LOGFONTA want = {};
    want.lfCharSet = DEFAULT_CHARSET;
    strcpy(want.lfFaceName, name);
    return EnumFontFamiliesExA(dc, &want, &StopAtFirst, 0, 0) == 0;
  };
  const bool sansSerif = installed("MS Sans Serif"), tahoma = installed("Tahoma");
  LOGFONTA used = {};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)), sizeof used, &used);
  std::cout << "   the dialog's font: " << face << ", height " << used.lfHeight << "\n";
  if (getenv("ORV_BARE_FONTS") != nullptr) {
    EXPECT_FALSE(sansSerif || tahoma) << "this prefix has fonts linked in: it is not bare";
  }
  if (sansSerif) {
    EXPECT_STREQ(face, "MS Sans Serif");
    EXPECT_EQ(used.lfHeight, -Scaled(11)) << "8 points";
  } else {
    // Tahoma, or what stands in for both, is wider: as large as fits.
    if (tahoma) {
      EXPECT_STREQ(face, "Tahoma");
    }
    EXPECT_LE(-used.lfHeight, Scaled(11));
    EXPECT_GE(-used.lfHeight, Scaled(8)) << "too small to read";
  }
}

TEST_F(ConfigDialog, EveryTextReadsInFull) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  HDC dc = GetDC(dialog);
  auto extent = [dc](HWND control) {
    HGDIOBJ old = SelectObject(dc,
                               reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    const std::string text = TextOf(control);
    SIZE size = {};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    return size;
  };
  // The room each kind leaves its text: a group box's caption sits inside
  // its frame, a check box's beside its box, a glyph button's beside a
  // 16-pixel glyph; a push button's inside its edges.
  const int check = GetSystemMetrics(SM_CXMENUCHECK) + Scaled(4);
  const struct {
    int id;
    int room;
  } fits[] = {
      {orvanta::grpPlugin, Scaled(297 - 16)},      {orvanta::GroupBox1, Scaled(297 - 16)},
      {orvanta::cbDownMono, Scaled(137) - check},  {orvanta::lExt, Scaled(96)},
      {orvanta::bPlugin, Scaled(20 - 4)},          {orvanta::bBrowseRoot, Scaled(20 - 4)},
      {orvanta::BitBtn1, Scaled(75 - 16 - 4 - 8)}, {orvanta::BitBtn2, Scaled(75 - 16 - 4 - 8)},
  };
  for (const auto& f : fits) {
    HWND control = Item(dialog, f.id);
    const SIZE size = extent(control);
    EXPECT_LE(size.cx, f.room) << "\"" << TextOf(control) << "\" is cut";
    RECT r;
    GetClientRect(control, &r);
    EXPECT_LE(size.cy, r.bottom) << "\"" << TextOf(control) << "\" is too high";
  }
  // Label1 wraps within its fixed size: two lines, all of them inside it.
  HWND label = Item(dialog, orvanta::Label1);
  EXPECT_EQ(GetWindowLongA(label, GWL_STYLE) & SS_TYPEMASK, SS_LEFT) << "a wrapping label";
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
  const std::string note = TextOf(label);
  RECT wrapped = {0, 0, Scaled(300), 0};
  DrawTextA(dc, note.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  char face[LF_FACESIZE] = {};
  GetTextFaceA(dc, sizeof face, face);
  SIZE line = {};
  GetTextExtentPoint32A(dc, note.c_str(), static_cast<int>(note.size()), &line);
  SelectObject(dc, old);
  EXPECT_LE(wrapped.bottom, Scaled(33));
  EXPECT_LE(wrapped.right, Scaled(300));
  if (line.cx > Scaled(300)) {
    EXPECT_GT(wrapped.bottom, tm.tmHeight)
        << "longer than its label and one line: it does not wrap";
  }
  ExpectDialogFont(dc, label, face);
  ReleaseDC(dialog, dc);
  PostMessageA(Item(dialog, orvanta::BitBtn2), BM_CLICK, 0, 0);
  Closed(dialog);
}

TEST_F(ConfigDialog, OkSavesAllFourAsTypedAndRebuildsTheTree) {
  const std::string rock = Music() + "Rock";
  const struct {
    const char* what;
    bool edit;
    bool byEnter;
    std::string passThru, root, ext;
    bool mono;
  } cases[] = {
      {"OK without any change", false, false, Before.passThru, Music(), Before.scanExt, true},
      {"Enter after editing every field, spaces kept, the root without its backslash", true, true,
       "  D:\\new plugin.dll ", rock, " .flac , .MP3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PutText("PassThru", Before.passThru) && PutDword("DownMono", 1) &&
                PutText("RootBrowser", Music()) && PutText("ScanExt", Before.scanExt));
    ASSERT_TRUE(Quit() && Init());
    EnterRock();
    // Values of another type, so a save that writes fewer than four shows.
    ASSERT_TRUE(PutDword("PassThru", 7) && PutDword("RootBrowser", 7) && PutDword("ScanExt", 7) &&
                PutText("DownMono", "x"));
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    if (c.edit) {
      Type(dialog, orvanta::ePlugin, c.passThru);
      Type(dialog, orvanta::eBrowseRoot, c.root);
      Type(dialog, orvanta::eExt, c.ext);
      SendMessageA(Item(dialog, orvanta::cbDownMono), BM_CLICK, 0, 0);
      EXPECT_FALSE(Ticked(dialog));
    }
    if (c.byEnter)
      Key(VK_RETURN);
    else
      PostMessageA(Item(dialog, orvanta::BitBtn1), BM_CLICK, 0, 0);
    Closed(dialog);
    EXPECT_EQ(SettingsValueCount(), 4);
    EXPECT_TRUE(StoredText("PassThru", c.passThru));
    EXPECT_TRUE(StoredDword("DownMono", c.mono ? 1 : 0));
    EXPECT_TRUE(StoredText("RootBrowser", c.root));
    EXPECT_TRUE(StoredText("ScanExt", c.ext));
    // Back at the root of the tree built from it, its window at the start.
    const orvanta::FolderView folder = Folder();
    EXPECT_EQ(folder.windowStart, 0);
    ExpectFolderList(folder, c.root == Music() ? RootNames()
                                               : InEnumerationOrder(rock + "\\", RockFolders));
    // The stream follows the new DownMono at once.
    orvanta::StatusView status;
    orvanta::FolderView ignored;
    ASSERT_TRUE(Refresh(status, ignored));
    EXPECT_EQ((status.flags & orvanta::StatusMonoFlag) != 0, c.mono);
  }
}

TEST_F(ConfigDialog, CancelEscAndTheCloseBoxChangeNothing) {
  EnterRock();
  const struct {
    const char* what;
    std::function<void(HWND)> close;
  } closers[] = {
      {"Cancel", [](HWND d) { PostMessageA(GetDlgItem(d, IDCANCEL), BM_CLICK, 0, 0); }},
      {"Esc", [this](HWND) { Key(VK_ESCAPE); }},
      {"the close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& c : closers) {
    SCOPED_TRACE(c.what);
    HWND dialog = Open();
    ASSERT_NE(dialog, nullptr);
    Type(dialog, orvanta::ePlugin, "other.dll");
    Type(dialog, orvanta::eBrowseRoot, Music() + "Jazz\\");
    Type(dialog, orvanta::eExt, ".none");
    SendMessageA(Item(dialog, orvanta::cbDownMono), BM_CLICK, 0, 0);
    c.close(dialog);
    Closed(dialog);
    EXPECT_TRUE(RegistryAsBefore());
    // Still in Rock: no tree was built.
    ExpectFolderList(Folder(), RockNames());
    // And in memory: the next opening shows what was there.
    dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(Item(dialog, orvanta::ePlugin)), Before.passThru);
    EXPECT_EQ(TextOf(Item(dialog, orvanta::eBrowseRoot)), Music());
    EXPECT_EQ(TextOf(Item(dialog, orvanta::eExt)), Before.scanExt);
    EXPECT_TRUE(Ticked(dialog));
    PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    Closed(dialog);
  }
}

TEST_F(ConfigDialog, CancellingEitherChooserLeavesTheEditAsItWas) {
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  const struct {
    int button, edit;
    const char* caption;
  } choosers[] = {
      {orvanta::bPlugin, orvanta::ePlugin, "Open"},
      {orvanta::bBrowseRoot, orvanta::eBrowseRoot, orvanta::SelectDirCaption},
  };
  for (const auto& c : choosers) {
    SCOPED_TRACE(c.caption);
    Type(dialog, c.edit, "as typed");
    PostMessageA(Item(dialog, c.button), BM_CLICK, 0, 0);
    HWND chooser = WaitWindow(c.caption);
    ASSERT_NE(chooser, nullptr) << "no window \"" << c.caption << "\"";
    EXPECT_EQ(GetWindow(chooser, GW_OWNER), dialog);
    PostMessageA(chooser, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitGone(chooser));
    EXPECT_EQ(TextOf(Item(dialog, c.edit)), "as typed");
    EXPECT_TRUE(IsWindowEnabled(dialog)) << "the form is usable again";
  }
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  Closed(dialog);
  EXPECT_TRUE(RegistryAsBefore());
}

TEST_F(ConfigDialog, TheFileDialogOffersPluginsAndGivesTheChosenPath) {
  ASSERT_TRUE(temp->File("Out_Chosen.dll"));
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  PostMessageA(Item(dialog, orvanta::bPlugin), BM_CLICK, 0, 0);
  HWND open = WaitWindow("Open");
  ASSERT_NE(open, nullptr);
  // The filter's three choices, the first one selected.
  HWND types = GetDlgItem(open, cmb1);
  ASSERT_NE(types, nullptr);
  std::vector<std::string> shown;
  for (LRESULT i = 0; i < SendMessageA(types, CB_GETCOUNT, 0, 0); ++i) {
    char text[256] = {};
    SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    shown.push_back(text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Output plugins", "All DLL files", "All files"}));
  EXPECT_EQ(SendMessageA(types, CB_GETCURSEL, 0, 0), 0);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(open, chx1))) << "a read-only check box";
  const std::string chosen = temp->path() + "Out_Chosen.dll";
  SendMessageA(GetDlgItem(open, cmb13), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
  PostMessageA(open, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitGone(open));
  EXPECT_EQ(TextOf(Item(dialog, orvanta::ePlugin)), chosen);
  PostMessageA(Item(dialog, orvanta::BitBtn1), BM_CLICK, 0, 0);
  Closed(dialog);
  EXPECT_TRUE(StoredText("PassThru", chosen));
}

// The folder chooser as it opens: its lists and drive box, the files
// greyed, open at start, and only OK and Cancel (no new-folder and no help
// button).
void ExpectChooserOpenAt(HWND chooser, const std::string& start) {
  HWND path = GetDlgItem(chooser, orvanta::SelectDirPath);
  HWND folders = GetDlgItem(chooser, orvanta::SelectDirFolders);
  HWND files = GetDlgItem(chooser, orvanta::SelectDirFiles);
  HWND drives = GetDlgItem(chooser, orvanta::SelectDirDrives);
  ASSERT_TRUE(path && folders && files && drives);
  EXPECT_STRCASEEQ(ClassOf(folders).c_str(), "ListBox");
  EXPECT_STRCASEEQ(ClassOf(files).c_str(), "ListBox");
  EXPECT_STRCASEEQ(ClassOf(drives).c_str(), "ComboBox");
  EXPECT_FALSE(IsWindowEnabled(files)) << "the files are greyed";
  EXPECT_TRUE(IsWindowEnabled(folders));
  EXPECT_EQ(TextOf(path), start) << "opens at the current folder";
  char drive[8] = {};
  SendMessageA(drives, CB_GETLBTEXT, SendMessageA(drives, CB_GETCURSEL, 0, 0),
               reinterpret_cast<LPARAM>(drive));
  EXPECT_STRCASEEQ(drive, start.substr(0, 2).c_str());
  std::vector<std::string> buttons;
  for (HWND child : ChildrenOf(chooser))
    if (ClassOf(child) == "Button") buttons.push_back(TextOf(child));
  EXPECT_EQ(buttons, (std::vector<std::string>{"OK", "Cancel"}));
}

TEST_F(ConfigDialog, TheChosenFolderEndsWithOneBackslash) {
  // C:\Music in the test prefix, made when missing and removed afterwards.
  const bool made = CreateDirectoryA("C:\\Music", nullptr) != 0;
  ASSERT_TRUE(made || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::string rock = Music() + "Rock";
  const struct {
    const char* what;
    std::string start;  // the process's current folder
    const char* enter;  // a folder list entry double-clicked, or none
    std::string shows;  // the folder open at OK
    std::string root;   // what eBrowseRoot gets
  } cases[] = {
      {"a drive's root stays as it is", "C:\\", nullptr, "C:\\", "C:\\"},
      {"a folder gets its backslash", "C:\\Music", nullptr, "C:\\Music", "C:\\Music\\"},
      {"entered from the root", "C:\\", "Music", "C:\\Music", "C:\\Music\\"},
      {"up from Rock", rock, "..", Music().substr(0, Music().size() - 1), Music()},
  };
  HWND dialog = Open();
  ASSERT_NE(dialog, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(SetCurrentDirectoryA(c.start.c_str()));
    Type(dialog, orvanta::eBrowseRoot, "before");
    PostMessageA(Item(dialog, orvanta::bBrowseRoot), BM_CLICK, 0, 0);
    HWND chooser = WaitWindow(orvanta::SelectDirCaption);
    ASSERT_NE(chooser, nullptr);
    ExpectChooserOpenAt(chooser, c.start);
    HWND path = GetDlgItem(chooser, orvanta::SelectDirPath);
    HWND folders = GetDlgItem(chooser, orvanta::SelectDirFolders);
    HWND files = GetDlgItem(chooser, orvanta::SelectDirFiles);
    ASSERT_TRUE(path && folders && files);
    if (c.enter != nullptr) {
      const LRESULT at = SendMessageA(folders, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(c.enter));
      ASSERT_NE(at, LB_ERR) << c.enter << " is not listed";
      SendMessageA(folders, LB_SETCURSEL, at, 0);
      PostMessageA(chooser, WM_COMMAND, MAKEWPARAM(orvanta::SelectDirFolders, LBN_DBLCLK),
                   reinterpret_cast<LPARAM>(folders));
    }
    EXPECT_TRUE(WaitFor([&] { return TextOf(path) == c.shows; })) << "shows " << TextOf(path);
    if (c.shows == Music().substr(0, Music().size() - 1)) {
      EXPECT_NE(SendMessageA(folders, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>("Rock")),
                LB_ERR)
          << "its folder is listed";
      EXPECT_NE(SendMessageA(files, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>("a.mp3")),
                LB_ERR)
          << "its file is listed";
      EXPECT_EQ(SendMessageA(folders, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>("..")),
                0)
          << "\"..\" first below a root";
    }
    PostMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitGone(chooser));
    EXPECT_EQ(TextOf(Item(dialog, orvanta::eBrowseRoot)), c.root);
  }
  PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
  Closed(dialog);
  SetCurrentDirectoryA(cwd_.c_str());
  if (made) RemoveDirectoryA("C:\\Music");
}

}  // namespace
}  // namespace wt
