// The record's Config slot: the dialog, modal on the caller's thread.
#include "browser/folder_tree.h"
#include "frame/plugin.h"
#include "platform/platform.h"
#include "settings/config_model.h"
#include "settings/settings.h"

namespace orvanta {

// The host's window is not used: the dialog has no owner and centres itself
// on the screen. Nothing may raise into the host.
void ORV_CDECL ShowConfig(HostWindow) {
  try {
    platform::ConfigFields fields = ConfigFromSettings();
    if (platform::RunConfigDialog(fields)) {
      ApplyConfig(fields);
      // The client goes back to the root of the (possibly new) tree; no
      // folder is read until the client looks at one.
      BuildFolderTree(RootBrowser.get());
    }
  } catch (...) {
  }
}

}  // namespace orvanta
