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

// Empty when path is a file that every user may neither read nor write;
// else why not, naming it as what ("the TLS key"). Its group may read it,
// as Debian's ssl-cert group does for the keys it holds.
std::string OpenToEveryone(const std::string& path, const std::string& what);

}  // namespace orvanta::desktop
