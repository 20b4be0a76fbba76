// The configuration dialog frmConfig: its controls' ids (a control is found
// by its parent and id) and the form class with the handlers of its two
// "..." buttons.
#pragma once
#include <windows.h>

#include "platform/platform.h"

namespace orvanta {

enum ConfigControl : int {
  BitBtn1 = IDOK,      // "OK": the default button, closes with OK
  BitBtn2 = IDCANCEL,  // "Cancel": the cancel button, closes with Cancel
  grpPlugin = 101,     // group box "Passthrough output plugin"
  ePlugin = 102,       //   its edit: PassThru
  bPlugin = 103,       //   its "...": the file dialog opnDLL
  cbDownMono = 104,    // check box "Downsample to mono"
  GroupBox1 = 105,     // group box "Browser Settings"
  eBrowseRoot = 106,   //   its edit: RootBrowser
  bBrowseRoot = 107,   //   its "...": the directory chooser
  lExt = 108,          //   label "Scan for extensions:"
  eExt = 109,          //   its edit: ScanExt
  Label1 = 110,        // the note below, wrapped in its fixed size
};

constexpr const char* ConfigCaption = "Orvanta configuration";

class TfrmConfig {
 public:
  explicit TfrmConfig(const platform::ConfigFields& fields) : fields_(fields) {}
  ~TfrmConfig();
  TfrmConfig(const TfrmConfig&) = delete;
  TfrmConfig& operator=(const TfrmConfig&) = delete;

  // Modal on the calling thread, owned by owner (none when null), which is
  // disabled while it is open; true when closed with OK. The window is gone
  // when it returns, whichever way it closed.
  bool ShowModal(HWND owner);
  const platform::ConfigFields& fields() const { return fields_; }  // as left at OK

  void bPluginClick(HWND sender);
  void bBrowseRootClick(HWND sender);

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
  void Create(HWND dialog);
  void TakeFields();

  platform::ConfigFields fields_;
  HWND frm_ = nullptr;
  HWND ePlugin_ = nullptr, cbDownMono_ = nullptr, eBrowseRoot_ = nullptr, eExt_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace orvanta
