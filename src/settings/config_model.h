// The configuration dialog's fields and the settings they come from and go
// back to. The dialog itself is the platform's (settings/win32); what it is
// filled with and what OK does with it lives here.
#pragma once
#include <string>

#include "platform/platform.h"

namespace orvanta {

// The settings in memory, as the dialog shows them (never re-read from the
// registry: reopening shows what was confirmed last, saved or not).
platform::ConfigFields ConfigFromSettings();

// OK: the four settings exactly as typed (nothing trimmed or checked), and
// all four saved. The frame then rebuilds the tree from the root, whether or
// not it changed.
void ApplyConfig(const platform::ConfigFields& fields);

// The folder the directory chooser confirmed, as the root is kept: with a
// "\" appended unless it already ends with one ("C:\" stays "C:\").
std::string ChosenFolderPath(const std::string& folder);

}  // namespace orvanta
