// Titles and folder names come from the player as ANSI bytes; the page and
// JSON want UTF-8. Taken as Windows-1252, the ANSI code page of Western
// Windows; the five bytes it leaves undefined become U+FFFD.
#pragma once
#include <string>

namespace orvanta::web {

std::string AnsiToUtf8(const std::string& ansi);

}  // namespace orvanta::web
