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

// The key under HKEY_CURRENT_USER; each value is named like its setting.
constexpr const char* SettingsKeyPath = "Software\\Quillfen\\Orvanta";

// Init, after the endpoint: every stored value, in the order PassThru,
// DownMono, RootBrowser (the folder tree is built from it at once),
// ScanExt. PassThru is always read, a missing value giving the empty text;
// the others keep their values when missing, or when stored with another
// type than they are written with.
void LoadSettings();

// Quit, last, and a confirmed dialog: all four values, changed or not.
void SaveSettings();

void ResetSettings();  // the built-in defaults

}  // namespace orvanta
