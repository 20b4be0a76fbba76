// The record's Config slot: the dialog, modal on the caller's thread.
#include "frame/plugin.h"
#include "platform/platform.h"
#include "settings/config_model.h"

namespace orvanta {

// The host's window is not used: the dialog has no owner and centres itself
// on the screen. Nothing may raise into the host.
void ORV_CDECL ShowConfig(HostWindow) {
  try {
    platform::ConfigFields fields = ConfigFromSettings();
    if (platform::RunConfigDialog(fields)) ApplyConfig(fields);
  } catch (...) {
  }
}

}  // namespace orvanta
