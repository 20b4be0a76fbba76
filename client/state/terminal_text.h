// Titles and folder names come from tags and file names, which anyone who
// can put a file in the library chooses: printed as they are, an escape
// sequence among them would set the window's title, clear the screen or
// forge a line. Every such text bound for a terminal or a plain line goes
// through Visible first; --json and the page escape in their own way.
#pragma once
#include <string>

namespace orvanta::desktop {

// text with its control characters shown as escapes: C0 and DEL as
// "\x1b", "\r" and the like, C1 (U+0080 to U+009F, or a lone byte 0x80 to
// 0x9F that is no part of UTF-8) as "\u009b" or "\x9b". Everything else,
// the backslash too, stays as it is.
std::string Visible(const std::string& text);

}  // namespace orvanta::desktop
