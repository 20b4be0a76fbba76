#include "state/json_out.h"

#include <algorithm>

#include "state/ansi_text.h"
#include "state/play_state.h"

namespace orvanta::desktop {

Json StatusJson(const StatusView& s) { return StatusJson(s, StateOfStatus(s)); }

Json StatusJson(const StatusView& s, PlayState state) {
  Json window = Json::array();
  // The list area repeats a short list: its first min(size, count) titles
  // are the distinct entries, from the window start on.
  size_t distinct = s.entryCount > 0 ? std::min(s.titles.size(), size_t(s.entryCount)) : 0;
  for (size_t i = 0; i < distinct; ++i)
    window.push_back({{"entry", (int64_t(s.windowStart) + int64_t(i)) % s.entryCount + 1},
                      {"title", AnsiToUtf8(s.titles[i])}});
  return {{"type", "status"},
          {"title", AnsiToUtf8(s.title)},
          {"position_ms", s.positionMs},
          {"length_ms", s.lengthMs},
          {"state", PlayStateName(state)},
          {"paused", state == PlayState::Paused},
          {"mono", (s.flags & StatusMonoFlag) != 0},
          {"entry", int(s.currentIndex) + 1},
          {"entries", s.entryCount},
          {"window", window}};
}

void PrintJson(std::FILE* out, const Json& value) {
  std::fprintf(out, "%s\n", value.dump().c_str());
  std::fflush(out);
}

}  // namespace orvanta::desktop
