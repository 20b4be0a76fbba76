// What listen prints at its end: the stream's counts, the segments, the
// tracks and the playlist seen, the WAV file, and what the card played.
#pragma once
#include <cstdio>

#include "listen/listen_session.h"
#include "listen/live_player.h"
#include "listen/raw_writer.h"

namespace orvanta::desktop {

// As text, or with json one object; player null without --play; rawPath
// empty without --raw.
void PrintListenSummary(std::FILE* out, bool json, const ListenSession& session,
                        const LivePlayer* player, const RawWriter& raw, const std::string& rawPath);

}  // namespace orvanta::desktop
