// The directory chooser: a modal dialog "Select Directory" with a drive
// list, the open folder's subfolders and its files (greyed), opening at the
// folder asked for, or its nearest existing parent.
#pragma once
#include <windows.h>

#include <string>

namespace orvanta {

enum SelectDirControl : int {
  SelectDirPath = 201,     // label: the folder open now
  SelectDirFolders = 202,  // list box: ".." (below a drive's root) and the subfolders
  SelectDirFiles = 203,    // list box, disabled: the folder's files
  SelectDirDrives = 204,   // drop-down list: the drives
};

constexpr const char* SelectDirCaption = "Select Directory";

// Opens at start (made absolute; the process's current folder when empty or
// when nothing of it exists). True when confirmed, folder then the full path
// of the folder open at OK (a drive's root with its "\", any other folder
// without one). The current folder is left as it was.
bool SelectDirectory(HWND owner, const std::string& start, std::string& folder);

}  // namespace orvanta
