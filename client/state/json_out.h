// --json output: one object a line, the plugin's ANSI texts as UTF-8
// (state/ansi_text.h).
#pragma once
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "proto/wire.h"
#include "state/play_state.h"

namespace orvanta::desktop {

using Json = nlohmann::json;

// Title, position and length in ms, state (playing, paused, stopped), paused, mono, entry (from 1), entries,
// and the window of titles as sent, each with its entry number.
Json StatusJson(const StatusView& status);
Json StatusJson(const StatusView& status, PlayState state);

void PrintJson(std::FILE* out, const Json& value);

}  // namespace orvanta::desktop
