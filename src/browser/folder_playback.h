// Playing a folder: the host's playlist replaced by every file below it
// whose extension is in the extension list.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta {

// Stop, clear the playlist, then one WM_COPYDATA add per matching file, depth
// first in the order the system enumerates; no play command.
void PlayFolder(const std::string& path, const std::string& extensions);

// Files and folders whose path the player's MAX_PATH buffers cannot take,
// and which have no short form that fits: skipped, never cut, and counted
// here (since the plugin was loaded).
extern std::atomic<uint32_t> LongPathsSkipped;

// The recursive walk: every matching file below path (which ends with "\").
void EnqueueMatchingFiles(const std::string& path, const std::vector<std::string>& extensions);

// The items of a comma text: commas and characters 1 to 32 separate items,
// a double-quoted item may hold both ("" inside stands for one quote), and
// a leading, doubled or trailing comma gives an empty item. A quote never
// closed takes the rest of the text.
std::vector<std::string> ParseCommaText(const std::string& text);

// The text from the name's last "." to its end, the "." included; empty
// without one.
std::string FileExtension(const std::string& name);

// Whether the name's extension, its letters A to Z made small, equals an
// item of the list without regard to case under the user's locale.
bool MatchesExtension(const std::string& name, const std::vector<std::string>& extensions);

}  // namespace orvanta
