#include "state/player_view.h"

#include "state/play_state.h"
#include "state/terminal_text.h"

#include <algorithm>
#include <cstdio>

namespace orvanta::desktop {

namespace {

constexpr size_t ShownEntries = 6;  // of a window, on one line

std::string Quoted(const std::string& text) { return "\"" + Visible(text) + "\""; }

// Entries numbered from first, in their order, the first ShownEntries of them.
std::string EntriesText(const std::map<int32_t, std::string>& entries, int first) {
  std::string line;
  size_t shown = 0;
  for (const auto& [index, text] : entries) {
    if (shown++ == ShownEntries) break;
    if (!line.empty()) line += " | ";
    line += std::to_string(int64_t(index) + first) + ". " + Visible(text);
  }
  if (entries.size() > ShownEntries)
    line += " | (+" + std::to_string(entries.size() - ShownEntries) + ")";
  return line.empty() ? "(empty)" : line;
}

// The list area repeats a short list: its first min(size, count) texts are
// the distinct entries, from the window start on; put in list order.
std::map<int32_t, std::string> WindowEntries(const std::vector<std::string>& texts, int32_t count,
                                             int32_t start) {
  std::map<int32_t, std::string> entries;
  size_t distinct = count > 0 ? std::min(texts.size(), size_t(count)) : 0;
  for (size_t i = 0; i < distinct; ++i)
    entries[int32_t((int64_t(start) + int64_t(i)) % count)] = texts[i];
  return entries;
}

}  // namespace

std::string FormatMs(int32_t ms) {
  if (ms < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d.%d", ms / 60000, (ms / 1000) % 60, (ms / 100) % 10);
  return text;
}

std::string FormatState(const StatusView& s) { return FormatState(s, StateOfStatus(s)); }

std::string FormatState(const StatusView& s, PlayState state) {
  std::string line = "status " + Quoted(s.title) + " " + FormatMs(s.positionMs) + " / " +
                     FormatMs(s.lengthMs);
  line += std::string(" ") + PlayStateName(state);
  line += (s.flags & StatusMonoFlag) ? " mono" : " stereo";
  // An empty playlist has no current entry (the index reads 0 all the same).
  if (s.entryCount <= 0)
    line += " playlist empty";
  else
    line += " entry " + std::to_string(int(s.currentIndex) + 1) + " of " +
            std::to_string(s.entryCount);
  return line;
}

std::string FormatStatus(const StatusView& s) { return FormatStatus(s, StateOfStatus(s)); }

std::string FormatStatus(const StatusView& s, PlayState state) {
  return FormatState(s, state) +
         " | playlist: " + EntriesText(WindowEntries(s.titles, s.entryCount, s.windowStart), 1);
}

std::string FormatFolder(const FolderListing& listing) {
  return "folder " + std::to_string(listing.count()) + " entries | " +
         EntriesText(listing.names(), 0);
}

bool PlayerView::Differs(const StatusView& s) const {
  if (s.entryCount != entryCount_) return true;
  for (const auto& [index, title] : WindowEntries(s.titles, s.entryCount, s.windowStart)) {
    auto known = playlist_.find(index);
    if (known != playlist_.end() && known->second != title) return true;
  }
  return false;
}

void PlayerView::Take(const StatusView& s) {
  if (s.entryCount != entryCount_) {
    playlist_.clear();
    entryCount_ = s.entryCount;
    ++revision_;
  }
  // Offsets 16 and 18 carry 16 bits: indexes are whole only below 2^16.
  if (s.entryCount > 0 && s.entryCount <= 0x10000) {
    size_t distinct = std::min(s.titles.size(), size_t(s.entryCount));
    for (size_t i = 0; i < distinct; ++i) {
      const int32_t index = int32_t((int64_t(s.windowStart) + int64_t(i)) % s.entryCount);
      auto known = playlist_.find(index);
      if (known == playlist_.end() || known->second != s.titles[i]) ++revision_;
      playlist_[index] = s.titles[i];
    }
  }

  if (tracks_.empty() || tracks_.back().index != s.currentIndex ||
      tracks_.back().title != s.title || s.positionMs < tracks_.back().lastMs) {
    tracks_.push_back({s.currentIndex, s.title, s.lengthMs, s.positionMs, s.positionMs});
    if (tracks_.size() > TracksKept) {
      tracks_.pop_front();
      ++tracksForgotten_;
    }
  } else {
    tracks_.back().lastMs = s.positionMs;
    tracks_.back().lengthMs = s.lengthMs;
  }
}

}  // namespace orvanta::desktop
