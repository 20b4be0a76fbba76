// What listen prints at its end: the stream's counts, the segments, the
// tracks and the playlist seen, the WAV file, and what the card played.
#pragma once
#include <cstdio>

#include "listen/listen_session.h"
#include "listen/live_player.h"

namespace orvanta::desktop {

// As text, or with json one object; player null without --play.
void PrintListenSummary(std::FILE* out, bool json, const ListenSession& session,
                        const LivePlayer* player);

}  // namespace orvanta::desktop
