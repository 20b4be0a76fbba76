#include "settings/settings.h"

namespace orvanta {

std::string PassThru;
std::atomic<bool> DownMono{false};
std::string RootBrowser;
std::string ScanExt = DefaultScanExt;

void ResetSettings() {
  PassThru.clear();
  DownMono.store(false);
  RootBrowser.clear();
  ScanExt = DefaultScanExt;
}

}  // namespace orvanta
