#include "settings/settings.h"

namespace orvanta {

SharedText PassThru;
std::atomic<bool> DownMono{false};
SharedText RootBrowser;
SharedText ScanExt{DefaultScanExt};

void ResetSettings() {
  PassThru.clear();
  DownMono.store(false);
  RootBrowser.clear();
  ScanExt = DefaultScanExt;
}

}  // namespace orvanta
