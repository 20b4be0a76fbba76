// The four settings, process-wide, with their built-in defaults until loaded.
#pragma once
#include <atomic>
#include <string>

namespace orvanta {

extern std::string PassThru;
extern std::atomic<bool> DownMono;  // read afresh at every use, from any thread
extern std::string RootBrowser;
extern std::string ScanExt;

constexpr const char* DefaultScanExt = ".mp3,.mp2,.ogg,.wav,.mpg";

void ResetSettings();  // the built-in defaults

}  // namespace orvanta
