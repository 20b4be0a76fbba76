// The record's Config slot: the dialog, modal on the caller's thread.
#include "browser/folder_tree.h"
#include "frame/plugin.h"
#include "platform/platform.h"
#include "settings/config_model.h"
#include "settings/settings.h"

namespace orvanta {

// Modal to the player: owned by the window the host passes (else its main
// window). Nothing may raise into the host.
void ORV_CDECL ShowConfig(HostWindow parent) {
  try {
    platform::ConfigFields fields = ConfigFromSettings();
    if (platform::RunConfigDialog(parent, OutModule.hMainWindow, fields)) {
      ApplyConfig(fields);
      // The client goes back to the root of the (possibly new) tree; no
      // folder is read until the client looks at one.
      BuildFolderTree(RootBrowser.get());
    }
  } catch (...) {
  }
}

}  // namespace orvanta
