// --json output: one object a line. The plugin's texts are ANSI; JSON wants
// UTF-8, so they are read as Latin-1.
#pragma once
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "proto/wire.h"
#include "state/play_state.h"

namespace orvanta::desktop {

using Json = nlohmann::json;

std::string Latin1ToUtf8(const std::string& text);

// Title, position and length in ms, state (playing, paused, stopped), paused, mono, entry (from 1), entries,
// and the window of titles as sent, each with its entry number.
Json StatusJson(const StatusView& status);
Json StatusJson(const StatusView& status, PlayState state);

void PrintJson(std::FILE* out, const Json& value);

}  // namespace orvanta::desktop
