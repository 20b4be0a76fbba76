// Texts from the player on a terminal: every control character shown, as
// an escape, wherever a title or a folder name is printed as a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "listen/listen_display.h"
#include "state/folder_listing.h"
#include "state/player_view.h"
#include "state/terminal_text.h"

namespace orvanta::desktop {
namespace {

const std::string Hostile = "T\x1b]0;PWNED\x07\x1b[2J\x1b[1;31mRED\r\nforged line";

// No byte a terminal acts on: C0, DEL, and C1 as UTF-8 or as a lone byte.
bool Inert(const std::string& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0)
      return false;
  }
  return true;
}

TEST(Visible, ShowsEveryControlCharacterAndKeepsTheRest) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {Hostile, "T\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[1;31mRED\\r\\nforged line"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"csi \xc2\x9b"
       "31m",
       "csi \\u009b31m"},  // C1 as UTF-8
      {"osc \x9d"
       "0;x\x9c",
       "osc \\x9d0;x\\x9c"},  // C1 as lone bytes
      {"caf\xc3\xa9 \xe2\x80\x99 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x80\x99 \xe2\x82\xac"},
      {"Caf\xe9 \xa0", "Caf\xe9 \xa0"},  // Latin-1 bytes above C1
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
      {"back\\slash", "back\\slash"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Visible(c.text), c.shown);
  }
}

StatusView HostileStatus() {
  StatusView s{};
  s.title = Hostile;
  s.positionMs = 1000;
  s.lengthMs = 60000;
  s.entryCount = 2;
  s.titles = {Hostile, "B\x1b[H"};
  return s;
}

// status, listen's lines, live line, playlist and summary, browse.
TEST(Visible, EveryTerminalOutputOfATitleOrAName) {
  const StatusView s = HostileStatus();
  PlayerView view;
  view.Take(s);
  LiveFigures live;
  live.hasStatus = true;
  live.status = s;
  FolderListing listing;
  FolderView folder{};
  folder.entryCount = 2;
  folder.names = {"..", Hostile};
  listing.Take(folder);
  ASSERT_TRUE(listing.complete());
  std::vector<std::string> lines = {FormatStatus(s), FormatState(s), LiveLine(live, 200),
                                    PlaylistText(view, 0), FormatFolder(listing)};
  for (const std::string& l : listing.Lines()) lines.push_back(l);
  for (const std::string& text : lines) {
    // PlaylistText's own line breaks are its lines'.
    for (size_t at = 0, end; at <= text.size(); at = end + 1) {
      end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      SCOPED_TRACE(line);
      EXPECT_TRUE(Inert(line));
    }
  }
  EXPECT_NE(FormatStatus(s).find("\"T\\x1b]0;PWNED\\x07"), std::string::npos);
  EXPECT_NE(listing.Lines()[1].find("RED\\r\\nforged line"), std::string::npos);
  // PlaylistText's own line breaks stay.
  EXPECT_NE(PlaylistText(view, 0).find("\n  > 1. T\\x1b"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::desktop
