// The JSON between the bridge and its pages: the commands a page may send,
// and the player's state and folder as the page is shown them.
#include <gtest/gtest.h>

#include <string>

#include "page_messages.h"
#include "proto/wire.h"

namespace orvanta::web {
namespace {

TEST(WebCommands, WhatAPageMaySend) {
  struct Case {
    const char* text;
    PageCommand::Kind kind;
    uint8_t flags;
    uint32_t index;
  };
  const Case cases[] = {
      {R"({"press":"next"})", PageCommand::Press, TransportNext, 0},
      {R"({"press":"prev"})", PageCommand::Press, TransportPrev, 0},
      {R"({"press":"pause"})", PageCommand::Press, TransportPause, 0},
      {R"({"enter":3})", PageCommand::Enter, 0, 3},
      {R"({"play":16777215})", PageCommand::Play, 0, 16777215},
      {R"({"back":true})", PageCommand::Back, 0, 0},
      {R"({"audio":true})", PageCommand::Audio, 0, 0},
      // Ignored:
      {R"({"press":"eject"})", PageCommand::None, 0, 0},
      {R"({"press":16})", PageCommand::None, 0, 0},
      {R"({"enter":-1})", PageCommand::None, 0, 0},
      {R"({"enter":16777216})", PageCommand::None, 0, 0},
      {R"({"enter":1.5})", PageCommand::None, 0, 0},
      {R"({"enter":"3"})", PageCommand::None, 0, 0},
      {R"({"back":false})", PageCommand::None, 0, 0},
      {R"({"audio":1})", PageCommand::None, 0, 0},
      {R"({"press":"next","enter":1})", PageCommand::None, 0, 0},
      {R"({"host":"192.0.2.1","press":"next"})", PageCommand::None, 0, 0},
      {R"(["press","next"])", PageCommand::None, 0, 0},
      {R"({"press":"next")", PageCommand::None, 0, 0},
      {"", PageCommand::None, 0, 0},
  };
  for (const Case& c : cases) {
    PageCommand p = ParsePageCommand(c.text);
    EXPECT_EQ(p.kind, c.kind) << c.text;
    if (p.kind == PageCommand::Press) {
      EXPECT_EQ(p.flags, c.flags) << c.text;
    }
    if (p.kind == PageCommand::Enter || p.kind == PageCommand::Play) {
      EXPECT_EQ(p.index, c.index) << c.text;
    }
  }
  EXPECT_TRUE(ParsePageCommand(R"({"audio":true})").audio);
  EXPECT_FALSE(ParsePageCommand(R"({"audio":false})").audio);
}

TEST(WebState, StatusShowsTheWindowAroundTheCurrentEntry) {
  StatusView s{};
  s.flags = 0;
  s.positionMs = 61000;
  s.lengthMs = 180000;
  s.entryCount = 100;
  s.currentIndex = 40;
  s.windowStart = 30;
  s.title = "Caf\xE9";
  for (int i = 30; i < 80; ++i) s.titles.push_back("t" + std::to_string(i));
  desktop::PlayerView view;
  view.Take(s);
  nlohmann::json j = StatusJson(s, view, desktop::PlayState::Playing);
  EXPECT_EQ(j["title"], "Caf\xC3\xA9");
  EXPECT_EQ(j["state"], "playing");
  EXPECT_EQ(j["playing"], true);
  EXPECT_EQ(j["positionMs"], 61000);
  const auto& list = j["playlist"];
  ASSERT_EQ(list.size(), size_t(PlaylistShown));
  EXPECT_EQ(list[0]["index"], 40 - PlaylistShownBefore);
  int current = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(list[i]["index"].get<int>(), list[i - 1]["index"].get<int>() + 1);
    }
    if (list[i]["current"] == true) {
      ++current;
      EXPECT_EQ(list[i]["index"], 40);
      EXPECT_EQ(list[i]["title"], "t40");
    }
  }
  EXPECT_EQ(current, 1);

  s.flags = StatusIdleFlag | StatusMonoFlag;
  for (desktop::PlayState state : {desktop::PlayState::Paused, desktop::PlayState::Stopped}) {
    j = StatusJson(s, view, state);
    EXPECT_EQ(j["playing"], false);
    EXPECT_EQ(j["state"], desktop::PlayStateName(state));
    EXPECT_EQ(j["mono"], true);
  }
}

TEST(WebState, FolderAsFarAsKnown) {
  desktop::FolderListing listing;
  FolderView f{};
  f.entryCount = 4;
  f.storedStart = 0;
  f.windowStart = 0;
  f.names = {"..", "Rock"};  // the rest did not fit this datagram
  listing.Take(f);
  nlohmann::json j = FolderJson(listing);
  EXPECT_EQ(j["count"], 4);
  EXPECT_EQ(j["known"], 2);
  EXPECT_EQ(j["complete"], false);
  EXPECT_EQ(j["belowRoot"], true);
  ASSERT_EQ(j["entries"].size(), 2u);
  EXPECT_EQ(j["entries"][1]["name"], "Rock");
  EXPECT_EQ(j["entries"][1]["index"], 1);
}

}  // namespace
}  // namespace orvanta::web
