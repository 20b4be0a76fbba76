#include "settings/settings.h"

namespace orvanta {

std::string PassThru;
std::atomic<bool> DownMono{false};
std::string RootBrowser;
std::string ScanExt = DefaultScanExt;

}  // namespace orvanta
