// frmConfig: the four settings in a fixed dialog of our own (no form
// library: an item-less dialog template, controls placed in pixels).
#include "settings/win32/config_form.h"

#include <commdlg.h>

#include <vector>

#include "settings/config_model.h"
#include "settings/win32/config_session.h"
#include "settings/win32/folders.h"
#include "settings/win32/form.h"
#include "settings/win32/select_dir.h"

namespace orvanta {

namespace {

constexpr int ClientWidth = 315, ClientHeight = 286;

constexpr DWORD Edit = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD Push = WS_TABSTOP | BS_PUSHBUTTON;

constexpr const char* PluginGroupText = "Passthrough output plugin";
constexpr const char* DownMonoText = "Downsample to mono";
constexpr const char* BrowserGroupText = "Browser Settings";
constexpr const char* ExtText = "Scan for extensions:";
constexpr const char* NoteText =
    "Preference changes will only take effect when the next track is started.";

// The room each control leaves its text: a group box's caption sits inside
// its frame, a check box's beside its box, a glyph button's beside its
// 16-pixel glyph, the note wraps within its fixed size.
std::vector<form::TextRoom> TextRooms() {
  using form::Scaled;
  const int glyphButton = Scaled(75 - 16 - 4 - 8);
  return {{PluginGroupText, Scaled(297 - 16)},
          {BrowserGroupText, Scaled(297 - 16)},
          {DownMonoText, Scaled(137) - GetSystemMetrics(SM_CXMENUCHECK) - Scaled(4)},
          {ExtText, Scaled(96)},
          {"...", Scaled(20 - 4)},
          {"OK", glyphButton},
          {"Cancel", glyphButton},
          {NoteText, Scaled(300), Scaled(33)}};
}

}  // namespace

TfrmConfig::~TfrmConfig() {
  if (font_ != nullptr) DeleteObject(font_);
}

bool TfrmConfig::ShowModal(HWND owner) {
  // Dialog frame, caption, system menu with its close box only.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;
  return form::RunModal(owner, ConfigCaption, style, &TfrmConfig::Proc,
                        reinterpret_cast<LPARAM>(this)) == IDOK;
}

void TfrmConfig::Create(HWND dialog) {
  frm_ = dialog;
  font_ = form::CreateDialogFont(TextRooms());
  form::SizeAndCentre(dialog, ClientWidth, ClientHeight);
  using form::Control;
  // Created in tab order: Tab walks the controls in the order they were made,
  // into each group box where it stands.
  HWND group = Control(dialog, "BUTTON", PluginGroupText, BS_GROUPBOX, 0, grpPlugin, 8, 8, 297, 65,
                       font_);
  form::MakeControlParent(group);
  ePlugin_ = Control(group, "EDIT", fields_.plugin.c_str(), Edit, WS_EX_CLIENTEDGE, ePlugin, 8, 24,
                     249, 21, font_);
  form::MakePushButton(Control(group, "BUTTON", "...", Push, 0, bPlugin, 258, 24, 20, 21, font_));
  cbDownMono_ = Control(dialog, "BUTTON", DownMonoText, WS_TABSTOP | BS_AUTOCHECKBOX, 0, cbDownMono,
                        8, 88, 137, 17, font_);
  form::MakePushButton(Control(dialog, "BUTTON", "OK", WS_TABSTOP | BS_OWNERDRAW, 0, BitBtn1, 232,
                               256, 75, 25, font_));
  form::MakePushButton(Control(dialog, "BUTTON", "Cancel", WS_TABSTOP | BS_OWNERDRAW, 0, BitBtn2,
                               144, 256, 75, 25, font_));
  group = Control(dialog, "BUTTON", BrowserGroupText, BS_GROUPBOX, 0, GroupBox1, 8, 112, 297, 89,
                  font_);
  form::MakeControlParent(group);
  eBrowseRoot_ = Control(group, "EDIT", fields_.browseRoot.c_str(), Edit, WS_EX_CLIENTEDGE,
                         eBrowseRoot, 8, 24, 249, 21, font_);
  form::MakePushButton(
      Control(group, "BUTTON", "...", Push, 0, bBrowseRoot, 258, 24, 20, 21, font_));
  Control(group, "STATIC", ExtText, SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, lExt, 8, 56, 96, 13, font_);
  eExt_ = Control(group, "EDIT", fields_.extensions.c_str(), Edit, WS_EX_CLIENTEDGE, eExt, 112, 56,
                  165, 21, font_);
  Control(dialog, "STATIC", NoteText, SS_LEFT | SS_NOPREFIX, 0, Label1, 8, 216, 300, 33, font_);
  // Texts of any length: lift the edits' default limit.
  for (HWND edit : {ePlugin_, eBrowseRoot_, eExt_}) SendMessageA(edit, EM_SETLIMITTEXT, 0, 0);
  // The texts are set once more: CreateWindowEx stops an edit's at its limit.
  SetWindowTextA(ePlugin_, fields_.plugin.c_str());
  SetWindowTextA(eBrowseRoot_, fields_.browseRoot.c_str());
  SetWindowTextA(eExt_, fields_.extensions.c_str());
  SendMessageA(cbDownMono_, BM_SETCHECK, fields_.downMono ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageA(dialog, DM_SETDEFID, BitBtn1, 0);
  SetFocus(ePlugin_);
}

void TfrmConfig::TakeFields() {
  fields_.plugin = form::WindowText(ePlugin_);
  fields_.downMono = SendMessageA(cbDownMono_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  fields_.browseRoot = form::WindowText(eBrowseRoot_);
  fields_.extensions = form::WindowText(eExt_);
}

void TfrmConfig::bPluginClick(HWND) {
  // Where the pass-through shown lives, else where this plugin does.
  std::string start = folders::NearestFolder(form::WindowText(ePlugin_));
  if (start.empty()) start = folders::ModuleFolder();
  // A path longer than MAX_PATH is not offered by the dialog anyway.
  std::vector<char> file(32768, '\0');
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = frm_;
  ofn.lpstrFilter = "Output plugins\0OUT*.DLL\0All DLL files\0*.DLL\0All files\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = "dll";
  ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  // The player's current folder is what a relative PassThru means: the
  // dialog moves it while browsing, and OFN_NOCHANGEDIR alone does not
  // always put it back.
  ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_ENABLESIZING | OFN_EXPLORER |
              OFN_NOCHANGEDIR;
  folders::KeepCurrent keep;
  if (GetOpenFileNameA(&ofn)) SetWindowTextA(ePlugin_, file.data());
}

void TfrmConfig::bBrowseRootClick(HWND) {
  std::string folder;
  if (SelectDirectory(frm_, form::WindowText(eBrowseRoot_), folder))
    SetWindowTextA(eBrowseRoot_, ChosenFolderPath(folder).c_str());
}

INT_PTR CALLBACK TfrmConfig::Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TfrmConfig*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      reinterpret_cast<TfrmConfig*>(lParam)->Create(dialog);
      config_session::Opened(dialog);
      return FALSE;  // the focus is set: ePlugin
    case config_session::CloseMessage: config_session::CancelForm(dialog); return TRUE;
    case WM_COMMAND:
      if (self == nullptr || HIWORD(wParam) != BN_CLICKED) break;
      switch (LOWORD(wParam)) {
        case BitBtn1:
          self->TakeFields();
          EndDialog(dialog, IDOK);
          return TRUE;
        case BitBtn2:  // Cancel, Esc and the close box
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case bPlugin: self->bPluginClick(reinterpret_cast<HWND>(lParam)); return TRUE;
        case bBrowseRoot: self->bBrowseRootClick(reinterpret_cast<HWND>(lParam)); return TRUE;
      }
      break;
    case WM_DRAWITEM:
      if (form::AnswerDrawItem(dialog, lParam)) return TRUE;
      break;
  }
  return FALSE;
}

namespace platform {

namespace {

// The claimed dialog of the process, given back however the call ends,
// and the player's windows disabled meanwhile, as a modal form does: the
// main window and every other visible top-level window of the owner's
// thread (its preferences, its playlist), each enabled again after unless
// it was disabled before.
class ModalSession {
 public:
  ModalSession(HWND owner, HWND player) : owner_(owner) {
    Disable(player);
    const DWORD thread = owner != nullptr ? GetWindowThreadProcessId(owner, nullptr)
                                          : GetCurrentThreadId();
    EnumThreadWindows(thread, DisableEach, reinterpret_cast<LPARAM>(this));
  }
  ~ModalSession() { Finish(); }
  ModalSession(const ModalSession&) = delete;
  ModalSession& operator=(const ModalSession&) = delete;

  // False when Quit closed the dialog: nothing of it may be applied.
  bool Finish() {
    if (finished_) return kept_;
    finished_ = true;
    for (HWND window : disabled_) EnableWindow(window, TRUE);
    kept_ = config_session::Release();
    return kept_;
  }

 private:
  // The owner is the dialog's own to disable: it must be enabled again
  // before the dialog goes, or the focus goes to another program.
  void Disable(HWND window) {
    if (window == nullptr || window == owner_ || !IsWindowVisible(window) ||
        !IsWindowEnabled(window))
      return;
    EnableWindow(window, FALSE);
    disabled_.push_back(window);
  }
  static BOOL CALLBACK DisableEach(HWND window, LPARAM self) {
    reinterpret_cast<ModalSession*>(self)->Disable(window);
    return TRUE;
  }

  HWND owner_;
  std::vector<HWND> disabled_;
  bool finished_ = false, kept_ = false;
};

}  // namespace

bool RunConfigDialog(HostWindow parent, HostWindow mainWindow, ConfigFields& fields) {
  if (!config_session::Claim()) return false;
  HWND main = static_cast<HWND>(mainWindow);
  HWND owner = config_session::OwnerFor(static_cast<HWND>(parent), main);
  ModalSession session(owner, config_session::OwnerFor(main, nullptr));
  TfrmConfig frmConfig(fields);
  const bool ok = frmConfig.ShowModal(owner);
  if (!session.Finish() || !ok) return false;
  fields = frmConfig.fields();
  return true;
}

void CloseConfigDialog() { config_session::CloseForQuit(); }

}  // namespace platform

}  // namespace orvanta
