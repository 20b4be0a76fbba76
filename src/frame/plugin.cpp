#include "frame/plugin.h"

#include "audio/output.h"
#include "audio/pump.h"
#include "audio/stream_times.h"
#include "browser/folder_tree.h"
#include "frame/ioplug.h"
#include "frame/output_ops.h"
#include "platform/platform.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/dispatch.h"
#include "remote/refresh.h"
#include "settings/settings.h"

namespace orvanta {

namespace {

constexpr int32_t ModuleVersion = 0x10;
constexpr int32_t ModuleId = 0x0C4B7000;

// Nothing may raise into the host: a step that fails is skipped and the next
// one still runs, so local playback survives a missing piece.
template <typename Fn>
void RunStep(Fn step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

TOutModule OutModule = {
    ModuleVersion, ProductName, ModuleId,
    nullptr,  // hMainWindow: the host's
    nullptr,  // hDllInstance: the host's
    ShowConfig,    About,       Init,      Quit,   Open,  Close,         Write,          CanWrite,
    IsPlaying,     Pause,       SetVolume, SetPan, Flush, GetOutputTime, GetWrittenTime,
};

void ORV_CDECL Init() {
  RunStep(AllocateRings);
  RunStep(ForgetClient);
  RunStep(ResetDispatch);  // a full command budget for the new endpoint
  // A taken port leaves the plugin without an endpoint until the next Init;
  // the remaining steps run regardless.
  RunStep([] { platform::OpenEndpoint(RemotePort); });
  // A stored root gets a new tree, read from the disk only as the client
  // looks at its folders: Init never waits for a large library.
  RunStep([] {
    if (LoadSettings()) BuildFolderTree(RootBrowser.get());
  });
  // Last, so the pass-through's Init follows ours: the path just loaded.
  RunStep(StartPassThru);
}

void ORV_CDECL Quit() {
  // A configuration dialog still open is cancelled: nothing of it is kept.
  RunStep(platform::CloseConfigDialog);
  // Then the pass-through's Quit. Its library stays loaded: only the
  // next Init frees it, before loading the path anew.
  RunStep(QuitPassThru);
  RunStep(platform::CloseEndpoint);
  RunStep(ReleaseRings);
  RunStep(SaveSettings);
  // A replaced tree nobody reads goes now (one still read goes when its
  // reader is done); the current one stays for a later Init that finds no
  // stored root.
  RunStep(ReleaseReplacedTrees);
}

void ORV_CDECL About(HostWindow parent) {
  RunStep([parent] { platform::ShowMessageBox(parent, AboutText, ProductName); });
}

// The player shows the output time as its position. With a pass-through
// that is what plays locally; without one, what the client hears.
int32_t ORV_CDECL GetOutputTime() {
  if (TOutModule* pass = PassThruModule) return pass->GetOutputTime();
  return OutputTimeMs();
}

int32_t ORV_CDECL GetWrittenTime() {
  if (TOutModule* pass = PassThruModule) return pass->GetWrittenTime();
  return WrittenTimeMs();
}

void ResetPlugin() {
  OutModule.hMainWindow = nullptr;
  OutModule.hDllInstance = nullptr;
  ResetOutput();
  ResetPump();
  ResetStreamTimes();
  ResetClient();
  ResetDispatch();
  ResetRefresh();
  ResetBrowser();
  ResetSettings();
  ResetPassThru();
}

}  // namespace orvanta
