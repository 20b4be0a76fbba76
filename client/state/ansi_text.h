// Titles and folder names come from the player as ANSI bytes; every output
// (--json, the page, Snapcast, Icecast) wants UTF-8. They are read as
// Windows-1252, the ANSI code page of Western Windows. The five bytes it
// leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) become U+FFFD: they stand for
// no character, and as C1 code points they would reach a terminal or a page
// as invisible controls.
#pragma once
#include <string>

namespace orvanta::desktop {

std::string AnsiToUtf8(const std::string& ansi);

}  // namespace orvanta::desktop
