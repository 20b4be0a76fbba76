#include "client/client_fixture.h"

#include <nlohmann/json.hpp>

#include "state/ansi_text.h"
#include "state/json_out.h"

namespace orvanta::desktop {
namespace {

// Each of 0x80..0x9F alone, against Windows-1252 as Windows' own table has
// it (the five bytes it leaves undefined as U+FFFD).
TEST(AnsiText, TheBytes80To9FAreWindows1252) {
  const uint32_t expected[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,  // 88-8F
      0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,  // 98-9F
  };
  for (int b = 0x80; b < 0xA0; ++b) {
    std::string out = AnsiToUtf8(std::string(1, char(b)));
    // The expected code point as UTF-8, through nlohmann's own \u reading.
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, "\"\\u%04x\"", expected[b - 0x80]);
    EXPECT_EQ(out, nlohmann::json::parse(escaped).get<std::string>()) << "byte " << std::hex << b;
  }
}

TEST(AnsiText, AsciiAndLatin1StayAsTheyAre) {
  const struct {
    std::string ansi, utf8;
  } cases[] = {
      {"Abc 09", "Abc 09"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"\xA0", "\xC2\xA0"},
      {"\xFF", "\xC3\xBF"},
      {"Don\x92t Stop \x96 \x80 5", "Don\xE2\x80\x99t Stop \xE2\x80\x93 \xE2\x82\xAC 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8) << c.ansi;
}

TEST(AnsiText, EveryByteGivesValidJsonText) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  EXPECT_NO_THROW(nlohmann::json(AnsiToUtf8(all)).dump());
}

// --json reads the player's titles the way the page does.
TEST(AnsiText, JsonStatusTitlesAreWindows1252) {
  StatusView s = PlayingStatus(true);
  s.title = "Don\x92t Stop \x96 \x80 5";
  s.titles = {s.title};
  Json j = StatusJson(s);
  const std::string utf8 = "Don\xE2\x80\x99t Stop \xE2\x80\x93 \xE2\x82\xAC 5";
  EXPECT_EQ(j["title"], utf8);
  EXPECT_EQ(j["window"][0]["title"], utf8);
}

}  // namespace
}  // namespace orvanta::desktop
