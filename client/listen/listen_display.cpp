#include "listen/listen_display.h"

#include <algorithm>

#include "state/ansi_text.h"
#include "state/json_out.h"
#include "state/terminal_text.h"

namespace orvanta::desktop {

namespace {

// Widths are counted in bytes. "abcdefghij" cut to 8 gives "abcde..."; at 3 or less there is no
// room for the dots and the text is just cut.
std::string Cut(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  if (width <= 3) return text.substr(0, width);
  return text.substr(0, width - 3) + "...";
}

// A negative time is unknown. Minutes do not roll over into hours: 3725000 ms gives 62:05.
std::string Clock(int32_t ms) {
  if (ms < 0) return "-:--";
  char text[24];
  std::snprintf(text, sizeof text, "%d:%02d", ms / 60000, (ms / 1000) % 60);
  return text;
}

}  // namespace

std::string LiveLine(const LiveFigures& f, int columns) {
  const size_t width = size_t(std::max(columns - 1, 10));
  if (!f.hasStatus) return Cut("waiting for the plugin...", width);
  const StatusView& s = f.status;
  const std::string state = f.state == PlayState::Playing  ? "> "
                            : f.state == PlayState::Paused ? "||"
                                                           : "[]";
  std::string tail = " " + Clock(s.positionMs) + "/" + Clock(s.lengthMs);
  if (f.bufferMs >= 0) tail += "  buf " + std::to_string(f.bufferMs) + " ms";
  tail += "  lost " + std::to_string(f.lost) + "  late " + std::to_string(f.late);
  // The bar takes what the title leaves, between 10 and 30 columns.
  std::string title = s.title.empty() ? "(no title)" : Visible(s.title);
  const size_t fixed = state.size() + 1 + tail.size() + 3;
  size_t room = width > fixed ? width - fixed : 0;
  size_t bar = std::min<size_t>(30, room / 3);
  if (bar < 10) bar = room >= 18 ? 10 : 0;
  size_t titleRoom = room > bar ? room - bar : 0;
  std::string line = state + " " + Cut(title, std::max<size_t>(titleRoom, 1));
  if (bar > 0) {
    size_t filled = 0;
    if (s.lengthMs > 0 && s.positionMs > 0)
      filled = std::min(bar, size_t(double(s.positionMs) / double(s.lengthMs) * double(bar)));
    line += " [" + std::string(filled, '#') + std::string(bar - filled, '-') + "]";
  }
  return Cut(line + tail, width);
}

std::string PlaylistText(const PlayerView& view, int32_t currentIndex) {
  std::string text = "playlist: " + std::to_string(view.entryCount()) +
                     (view.entryCount() == 1 ? " entry" : " entries");
  for (const auto& [index, title] : view.playlist())
    text += std::string("\n  ") + (index == currentIndex ? "> " : "  ") +
            std::to_string(index + 1) + ". " + Visible(title);
  return text;
}

ListenDisplay::ListenDisplay(std::FILE* out, DisplayStyle style, std::function<int()> columns)
    : out_(out), style_(style), columns_(std::move(columns)) {}

// Goes back to the first column and erases to the end of the line. Emptying live_ makes the next
// Live call draw even when its text has not changed. The callers flush.
void ListenDisplay::ClearLive() {
  if (style_ == DisplayStyle::Live && !live_.empty()) {
    std::fputs("\r\033[K", out_);
    live_.clear();
  }
}

void ListenDisplay::Line(double seconds, const std::string& text) {
  if (style_ == DisplayStyle::Quiet) return;
  if (style_ == DisplayStyle::Json) {
    PrintJson(out_, {{"type", "event"}, {"time", seconds}, {"text", AnsiToUtf8(text)}});
    return;
  }
  ClearLive();
  std::fprintf(out_, "[%8.3f] %s\n", seconds, text.c_str());
  std::fflush(out_);
}

void ListenDisplay::Notice(double seconds, const std::string& text) {
  if (style_ == DisplayStyle::Json) {
    PrintJson(out_, {{"type", "notice"}, {"time", seconds}, {"text", AnsiToUtf8(text)}});
    return;
  }
  Line(seconds, text);
}

// Plain prints the ready-made line and JSON the fields of the status.
void ListenDisplay::Status(double seconds, const std::string& line, const StatusView& status) {
  switch (style_) {
    case DisplayStyle::Plain: Line(seconds, line); break;
    case DisplayStyle::Json: {
      Json j = StatusJson(status);
      j["time"] = seconds;
      PrintJson(out_, j);
      break;
    }
    default: break;  // the live line shows it
  }
}

void ListenDisplay::Folder(double seconds, const std::string& line, const FolderListing& listing) {
  if (style_ == DisplayStyle::Json) {
    Json entries = Json::array();
    for (const auto& [index, name] : listing.names())
      entries.push_back({{"entry", index}, {"name", AnsiToUtf8(name)}});
    PrintJson(out_, {{"type", "folder"}, {"time", seconds}, {"entries", entries}});
    return;
  }
  if (style_ == DisplayStyle::Plain) Line(seconds, line);
}

void ListenDisplay::Playlist(double seconds, const PlayerView& view, int32_t currentIndex) {
  if (style_ == DisplayStyle::Quiet) return;
  if (style_ == DisplayStyle::Json) {
    Json entries = Json::array();
    for (const auto& [index, title] : view.playlist())
      entries.push_back({{"entry", index + 1}, {"title", AnsiToUtf8(title)}});
    PrintJson(out_, {{"type", "playlist"}, {"time", seconds}, {"entries", entries}});
    return;
  }
  Line(seconds, PlaylistText(view, currentIndex));
}

void ListenDisplay::Live(const LiveFigures& figures) {
  if (style_ != DisplayStyle::Live) return;
  // The width is asked for at each redraw, so a resized terminal is followed; 80 stands in when no
  // function was given.
  std::string line = LiveLine(figures, columns_ ? columns_() : 80);
  if (line == live_) return;
  live_ = line;
  // Erasing after the text removes what a longer line before it left, without blanking the line
  // first.
  std::fprintf(out_, "\r%s\033[K", line.c_str());
  std::fflush(out_);
}

void ListenDisplay::End() {
  ClearLive();
  std::fflush(out_);
}

}  // namespace orvanta::desktop
