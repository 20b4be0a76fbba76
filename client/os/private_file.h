// A secret kept in a file: read only when no one but its owner may read
// it, so a file left open to others is refused instead of trusted. Only the
// implementation knows the file API (private_file_posix.cpp; the native
// build only).
#pragma once
#include <string>

namespace orvanta::desktop {

// The file's first line (without its line end) into text; false, error
// set, when it cannot be read, or when its group or others may read or
// write it.
bool ReadPrivateFile(const std::string& path, std::string& text, std::string& error);

}  // namespace orvanta::desktop
