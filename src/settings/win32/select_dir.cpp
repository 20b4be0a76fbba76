// The directory chooser, a small dialog of our own: no create-folder and no
// help button.
#include "settings/win32/select_dir.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "settings/win32/folders.h"
#include "settings/win32/form.h"

namespace orvanta {

namespace {

constexpr int ClientWidth = 345, ClientHeight = 270;
constexpr int FolderLabel = 205, FilesLabel = 206, DrivesLabel = 207, PathLabel = 208;

bool IsRoot(const std::string& folder) { return !folder.empty() && folder.back() == '\\'; }

std::string Below(const std::string& folder, const std::string& name) {
  return IsRoot(folder) ? folder + name : folder + "\\" + name;
}

// The folder above: "C:\Music\Rock" -> "C:\Music", "C:\Music" -> "C:\".
std::string Above(const std::string& folder) {
  const size_t cut = folder.find_last_of('\\');
  if (cut == std::string::npos) return folder;
  if (cut > 0 && folder[cut - 1] == ':') return folder.substr(0, cut + 1);
  return folder.substr(0, cut);
}

bool ByName(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) < 0;
}

class TSelectDirDlg {
 public:
  ~TSelectDirDlg() {
    if (font_ != nullptr) DeleteObject(font_);
  }

  bool Run(HWND owner, const std::string& start, std::string& folder) {
    current_ = folders::NearestFolder(start);
    if (current_.empty()) current_ = folders::Current();
    if (current_.empty()) current_ = "C:\\";
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;
    if (form::RunModal(owner, SelectDirCaption, style, &TSelectDirDlg::Proc,
                       reinterpret_cast<LPARAM>(this)) != IDOK)
      return false;
    folder = current_;
    return true;
  }

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TSelectDirDlg*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (msg) {
      case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        reinterpret_cast<TSelectDirDlg*>(lParam)->Create(dialog);
        return FALSE;
      case WM_COMMAND:
        if (self == nullptr) break;
        switch (LOWORD(wParam)) {
          case IDOK:
          case IDCANCEL:
            if (HIWORD(wParam) != BN_CLICKED) break;
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
          case SelectDirFolders:
            if (HIWORD(wParam) == LBN_DBLCLK) self->EnterSelected();
            return TRUE;
          case SelectDirDrives:
            if (HIWORD(wParam) == CBN_SELCHANGE) self->ChangeDrive();
            return TRUE;
        }
        break;
      case WM_DRAWITEM:
        if (form::AnswerDrawItem(dialog, lParam)) return TRUE;
        break;
    }
    return FALSE;
  }

  void Create(HWND dialog) {
    dialog_ = dialog;
    const int glyphButton = form::Scaled(75 - 16 - 4 - 8);
    font_ = form::CreateDialogFont({{"Folder:", form::Scaled(329)},
                                    {"Folders:", form::Scaled(160)},
                                    {"Files:", form::Scaled(161)},
                                    {"Drives:", form::Scaled(160)},
                                    {"OK", glyphButton},
                                    {"Cancel", glyphButton}});
    form::SizeAndCentre(dialog, ClientWidth, ClientHeight);
    using form::Control;
    Control(dialog, "STATIC", "Folder:", SS_LEFT, 0, PathLabel, 8, 8, 329, 13, font_);
    path_ = Control(dialog, "STATIC", "", SS_LEFT | SS_NOPREFIX | SS_PATHELLIPSIS, 0, SelectDirPath,
                    8, 24, 329, 13, font_);
    Control(dialog, "STATIC", "Folders:", SS_LEFT, 0, FolderLabel, 8, 46, 160, 13, font_);
    folders_ = Control(dialog, "LISTBOX", "",
                       WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                       WS_EX_CLIENTEDGE, SelectDirFolders, 8, 62, 160, 150, font_);
    Control(dialog, "STATIC", "Files:", SS_LEFT, 0, FilesLabel, 176, 46, 161, 13, font_);
    files_ = Control(dialog, "LISTBOX", "", WS_DISABLED | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                     WS_EX_CLIENTEDGE, SelectDirFiles, 176, 62, 161, 150, font_);
    Control(dialog, "STATIC", "Drives:", SS_LEFT, 0, DrivesLabel, 8, 220, 160, 13, font_);
    drives_ = Control(dialog, "COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0,
                      SelectDirDrives, 8, 236, 160, 200, font_);
    form::MakePushButton(Control(dialog, "BUTTON", "OK", WS_TABSTOP | BS_OWNERDRAW, 0, IDOK, 176,
                                 236, 75, 25, font_));
    form::MakePushButton(Control(dialog, "BUTTON", "Cancel", WS_TABSTOP | BS_OWNERDRAW, 0, IDCANCEL,
                                 262, 236, 75, 25, font_));
    SendMessageA(dialog, DM_SETDEFID, IDOK, 0);

    char drives[512] = {};
    const DWORD n = GetLogicalDriveStringsA(sizeof drives, drives);
    for (const char* d = drives; n > 0 && n < sizeof drives && *d != '\0'; d += lstrlenA(d) + 1) {
      char drive[3] = {d[0], d[1], '\0'};  // "c:"
      CharLowerA(drive);
      SendMessageA(drives_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(drive));
    }
    if (!Open(current_)) Open(Above(current_));
    SetFocus(folders_);
  }

  // Opens folder (made absolute) when it can be listed; false leaves the
  // chooser where it was.
  bool Open(const std::string& folder) {
    char full[MAX_PATH * 4] = {};
    const DWORD n = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    std::string path = n > 0 && n < sizeof full ? full : folder;
    // A folder keeps no trailing "\" but a drive's root does.
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    if (path.size() == 2 && path[1] == ':') path += '\\';

    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((IsRoot(path) ? path + "*" : path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    std::vector<std::string> subfolders, files;
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? subfolders : files).push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(subfolders.begin(), subfolders.end(), ByName);
    std::sort(files.begin(), files.end(), ByName);

    current_ = path;
    SetWindowTextA(path_, current_.c_str());
    SendMessageA(folders_, LB_RESETCONTENT, 0, 0);
    if (!IsRoot(current_)) SendMessageA(folders_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(".."));
    for (const std::string& name : subfolders)
      SendMessageA(folders_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageA(files_, LB_RESETCONTENT, 0, 0);
    for (const std::string& name : files)
      SendMessageA(files_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SelectDrive();
    return true;
  }

  void SelectDrive() {
    const std::string drive = current_.size() >= 2 && current_[1] == ':' ? current_.substr(0, 2)
                                                                         : "";
    SendMessageA(drives_, CB_SETCURSEL,
                 drive.empty() ? -1
                               : SendMessageA(drives_, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(drive.c_str())),
                 0);
  }

  void EnterSelected() {
    const LRESULT i = SendMessageA(folders_, LB_GETCURSEL, 0, 0);
    if (i == LB_ERR) return;
    std::string name(static_cast<size_t>(SendMessageA(folders_, LB_GETTEXTLEN, i, 0)) + 1, '\0');
    SendMessageA(folders_, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name.data()));
    name.resize(strlen(name.c_str()));
    Open(name == ".." ? Above(current_) : Below(current_, name));
  }

  void ChangeDrive() {
    const LRESULT i = SendMessageA(drives_, CB_GETCURSEL, 0, 0);
    if (i == CB_ERR) return;
    char drive[8] = {};
    if (SendMessageA(drives_, CB_GETLBTEXTLEN, i, 0) >= static_cast<LRESULT>(sizeof drive)) return;
    SendMessageA(drives_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(drive));
    if (!Open(std::string(drive) + "\\")) SelectDrive();  // an empty drive: stay
  }

  std::string current_;
  HWND dialog_ = nullptr, path_ = nullptr, folders_ = nullptr, files_ = nullptr, drives_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace

bool SelectDirectory(HWND owner, const std::string& start, std::string& folder) {
  folders::KeepCurrent keep;
  TSelectDirDlg dialog;
  return dialog.Run(owner, start, folder);
}

}  // namespace orvanta
