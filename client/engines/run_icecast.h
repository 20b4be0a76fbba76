// icecast: the player's stream as an Icecast mount's source. The decoded
// stream (as listen --raw writes it) goes into Debian's ffmpeg, which
// encodes MP3; its output goes to the mount. MP3 because a listener (and
// the server) takes it up at any frame, so a source that reconnects just
// goes on, and because Icecast's metadata request sets its title, which it
// does at each new track. The mount is fed while the player plays; when the
// server goes away the source tries again every second, and the audio of
// the meantime is dropped, so listeners hear the live stream on return.
#pragma once
#include <string>

#include "cli/command_line.h"

namespace orvanta::engines {

void RegisterIcecast(desktop::CommandLine& cli, const char* bridgeHelp);

}  // namespace orvanta::engines
