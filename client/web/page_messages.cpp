#include "page_messages.h"

#include <algorithm>

#include "state/ansi_text.h"
#include "cli/options.h"

namespace orvanta::web {

using nlohmann::json;

namespace {

bool EntryIndex(const json& value, uint32_t& index) {
  if (!value.is_number_integer()) return false;
  int64_t n = value.get<int64_t>();
  if (n < 0 || n > int64_t(BrowseIndexMask)) return false;
  index = uint32_t(n);
  return true;
}

}  // namespace

PageCommand ParsePageCommand(const std::string& text) {
  PageCommand c;
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.size() != 1) return c;
  auto it = j.begin();
  const std::string& key = it.key();
  const json& value = it.value();
  if (key == "press" && value.is_string()) {
    if (desktop::ParseButton(value.get<std::string>(), c.flags)) c.kind = PageCommand::Press;
  } else if (key == "enter" || key == "play") {
    if (EntryIndex(value, c.index))
      c.kind = key == "enter" ? PageCommand::Enter : PageCommand::Play;
  } else if (key == "back" && value == true) {
    c.kind = PageCommand::Back;
  } else if (key == "audio" && value.is_boolean()) {
    c.kind = PageCommand::Audio;
    c.audio = value.get<bool>();
  } else if (key == "datagrams") {
    if (value == false || value == "off") {
      c.kind = PageCommand::Feed;
    } else if (value == "all" || value == "control") {
      c.kind = PageCommand::Feed;
      c.feed = value == "all" ? DatagramFeed::All : DatagramFeed::Control;
    }
  }
  return c;
}

PageCommand ParseWordCommand(const std::string& bytes) {
  PageCommand c;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const bool browse = bytes.size() == 8 && GetU32(data) == BrowseMark;
  if (bytes.size() != 4 && !browse) return c;
  c.kind = PageCommand::Word;
  c.wordBytes = uint8_t(bytes.size());
  std::copy(data, data + bytes.size(), c.word);
  return c;
}

bool PageCommand::IsAsk() const { return kind == Word && wordBytes == 4 && GetU32(word) == 0; }

json StatusJson(const StatusView& s, const desktop::PlayerView& view, desktop::PlayState state) {
  json playlist = json::array();
  const auto& known = view.playlist();
  if (s.entryCount > 0) {
    int64_t first = std::max<int64_t>(0, int64_t(s.currentIndex) - PlaylistShownBefore);
    for (auto it = known.lower_bound(int32_t(first));
         it != known.end() && playlist.size() < size_t(PlaylistShown); ++it) {
      playlist.push_back({{"index", it->first},
                          {"title", desktop::AnsiToUtf8(it->second)},
                          {"current", it->first == int32_t(s.currentIndex)}});
    }
  }
  return {{"title", desktop::AnsiToUtf8(s.title)},
          {"positionMs", s.positionMs},
          {"lengthMs", s.lengthMs},
          {"state", desktop::PlayStateName(state)},
          {"playing", state == desktop::PlayState::Playing},
          {"mono", bool(s.flags & StatusMonoFlag)},
          {"index", s.currentIndex},
          {"count", s.entryCount},
          {"playlist", playlist}};
}

json FolderJson(const desktop::FolderListing& listing) {
  json entries = json::array();
  int32_t count = listing.countKnown() ? listing.count() : 0;
  for (int32_t i = 0; i < count && i < FolderShownMax; ++i)
    if (listing.Has(i))
      entries.push_back({{"index", i}, {"name", desktop::AnsiToUtf8(listing.Name(i))}});
  return {{"count", count},
          {"known", listing.known()},
          {"complete", listing.complete()},
          {"belowRoot", listing.BelowRoot()},
          {"entries", entries}};
}

}  // namespace orvanta::web
