// orvanta-remote web's own logic: who may use the bridge, the commands a
// page may send, the audio frame the page decodes, the text of titles, the
// address to listen on, and the state the page is shown.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "access.h"
#include "audio_frame.h"
#include "page_messages.h"
#include "plugin_side.h"
#include "proto/wire.h"
#include "command_web.h"

namespace orvanta::web {
namespace {

// ------------------------------------------------------------------ access

struct AccessCase {
  const char* peer;   // the address the request came from
  const char* token;  // the bridge's; "" = loopback only
  const char* target;
  const char* host;
  bool upgrade;
  const char* origin;
  Verdict want;
};

constexpr const char* Secret = "0123456789abcdef0123456789abcdef";

TEST(WebAccess, WhoIsServed) {
  const AccessCase cases[] = {
      // Loopback only: the Host must name this machine's loopback.
      {"127.0.0.1", "", "/", "127.0.0.1:8093", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "localhost:8093", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "LocalHost", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "[::1]:8093", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "127.9.9.9", false, "", Verdict::Allow},
      {"127.0.0.1", "", "/", "orvanta.example:8093", false, "",
       Verdict::Forbidden},  // DNS rebinding
      {"127.0.0.1", "", "/", "127.0.0.1.orvanta.example", false, "", Verdict::Forbidden},
      {"127.0.0.1", "", "/", "192.168.1.5:8093", false, "", Verdict::Forbidden},
      {"127.0.0.1", "", "/", "", false, "", Verdict::Forbidden},
      {"127.0.0.1", "", "/", "[::1", false, "", Verdict::Forbidden},
      // Upgrades: from the bridge's own page, or from no page at all.
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "http://127.0.0.1:8093", Verdict::Allow},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "", Verdict::Allow},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "http://orvanta.example",
       Verdict::Forbidden},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "http://127.0.0.1:9999", Verdict::Forbidden},
      {"127.0.0.1", "", "/ws", "127.0.0.1:8093", true, "null", Verdict::Forbidden},
      // With a token: only requests that carry it, whatever the Host.
      {"192.0.2.7", Secret, "/", "192.0.2.1:8093", false, "", Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=", "192.0.2.1:8093", false, "", Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789abcdef0123456789abcde", "h", false, "",
       Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789abcdef0123456789abcdef0", "h", false, "",
       Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789ABCDEF0123456789ABCDEF", "h", false, "",
       Verdict::Forbidden},
      {"192.0.2.7", Secret, "/?token=0123456789abcdef0123456789abcdef", "192.0.2.1:8093", false, "",
       Verdict::Allow},
      {"192.0.2.7", Secret, "/app.js?x=1&token=0123456789abcdef0123456789abcdef", "h", false, "",
       Verdict::Allow},
      {"192.0.2.7", Secret, "/ws?token=0123456789abcdef0123456789abcdef", "192.0.2.1:8093", true,
       "http://192.0.2.1:8093", Verdict::Allow},
      {"192.0.2.7", Secret, "/ws?token=0123456789abcdef0123456789abcdef", "192.0.2.1:8093", true,
       "http://orvanta.example", Verdict::Forbidden},
      {"192.0.2.7", Secret, "/ws", "127.0.0.1:8093", true, "http://127.0.0.1:8093",
       Verdict::Forbidden},
      // Bound to all addresses, a program of this machine (snapserver's
      // listen --bridge, snapcast-control) is served without the token when
      // it names the loopback as its Host; a name of another site that
      // resolves to 127.0.0.1 (DNS rebinding) still needs it.
      {"127.0.0.1", Secret, "/", "127.0.0.1:8093", false, "", Verdict::Allow},
      {"::1", Secret, "/ws", "[::1]:8093", true, "", Verdict::Allow},
      {"127.0.0.1", Secret, "/ws", "localhost:8093", true, "http://localhost:8093", Verdict::Allow},
      {"127.0.0.1", Secret, "/ws", "localhost:8093", true, "http://orvanta.example",
       Verdict::Forbidden},
      {"127.0.0.1", Secret, "/", "orvanta.example:8093", false, "", Verdict::Forbidden},
      {"127.0.0.1", Secret, "/", "192.0.2.1:8093", false, "", Verdict::Forbidden},
      {"::ffff:127.0.0.1", Secret, "/", "127.0.0.1:8093", false, "", Verdict::Allow},
  };
  for (const AccessCase& c : cases) {
    AccessPolicy policy(c.token);
    EXPECT_EQ(policy.Check(SplitTarget(c.target), c.host, c.upgrade, c.origin, false,
                           IsLoopbackAddress(c.peer)),
              c.want)
        << "peer " << c.peer << " token '" << c.token << "' target " << c.target << " host "
        << c.host << " origin " << c.origin;
  }
}

TEST(WebAccess, OverTlsTheUpgradeComesFromTheHttpsPage) {
  AccessPolicy policy(Secret);
  const Target t = SplitTarget(std::string("/ws?token=") + Secret);
  EXPECT_EQ(policy.Check(t, "pc.lan:8093", true, "https://pc.lan:8093", true, false),
            Verdict::Allow);
  EXPECT_EQ(policy.Check(t, "pc.lan:8093", true, "http://pc.lan:8093", true, false),
            Verdict::Forbidden);
  EXPECT_EQ(policy.Check(t, "pc.lan:8093", true, "https://pc.lan:8093", false, false),
            Verdict::Forbidden);
}

TEST(WebAccess, TargetSplitIntoPathAndToken) {
  Target t = SplitTarget("/ws?x=1&token=a%62c&y");
  EXPECT_EQ(t.path, "/ws");
  EXPECT_EQ(t.token, "abc");
  t = SplitTarget("/status.json");
  EXPECT_EQ(t.path, "/status.json");
  EXPECT_EQ(t.token, "");
  t = SplitTarget("/?tokenx=1&xtoken=2");
  EXPECT_EQ(t.path, "/");
  EXPECT_EQ(t.token, "");
  EXPECT_EQ(SplitTarget("/?token=%zz%4").token, "%zz%4");  // bad escapes kept as they are
}

TEST(WebAccess, TokensAre128RandomBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string t = MakeToken();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(WebAccess, LoopbackAddresses) {
  EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("127.200.0.1"));
  EXPECT_TRUE(IsLoopbackAddress("::1"));
  EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
  EXPECT_FALSE(IsLoopbackAddress("192.0.2.10"));
  EXPECT_FALSE(IsLoopbackAddress("localhost"));  // a name, not an address
}

// ------------------------------------------------------------------ page commands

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

TEST(WebCommands, QueueHoldsOneBurstAndDropsTheRest) {
  // Not started: nothing is sent, so the queue only fills.
  PluginSide side(nullptr, {});
  PageCommand next;
  next.kind = PageCommand::Press;
  next.flags = TransportNext;
  for (size_t i = 0; i < CommandQueueMax; ++i) EXPECT_TRUE(side.Enqueue(next)) << i;
  EXPECT_FALSE(side.Enqueue(next));
}

// ------------------------------------------------------------------ audio frame

uint16_t Le16(const std::string& s, size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}
uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(Le16(s, at)) | uint32_t(Le16(s, at + 2)) << 16;
}

TEST(WebAudioFrame, LayoutAndChecksum) {
  std::vector<int16_t> left(BlockSamples), right(BlockSamples);
  for (int i = 0; i < BlockSamples; ++i) {
    left[i] = int16_t(i * 7 - 5000);
    right[i] = int16_t(-i * 3);
  }
  desktop::PlayedBlock block{3, 0x3FFFF800u, desktop::BlockShape::MissingRight, left.data(),
                             right.data()};
  std::string f = BuildAudioFrame(block, 0xA1B2C3D4u);
  ASSERT_EQ(f.size(), size_t(AudioFrameBytes));
  EXPECT_EQ(uint8_t(f[0]), AudioFrameKind);
  EXPECT_EQ(uint8_t(f[1]), ShapeCode(desktop::BlockShape::MissingRight));
  EXPECT_EQ(Le16(f, 2), 3);
  EXPECT_EQ(Le32(f, 4), 0xA1B2C3D4u);
  EXPECT_EQ(Le32(f, 8), 0x3FFFF800u);
  EXPECT_EQ(Le32(f, 12), 0u);
  for (int i : {0, 1, 1000, BlockSamples - 1}) {
    EXPECT_EQ(int16_t(Le16(f, AudioFrameHeaderBytes + 4 * size_t(i))), left[i]) << i;
    EXPECT_EQ(int16_t(Le16(f, AudioFrameHeaderBytes + 4 * size_t(i) + 2)), right[i]) << i;
  }
  EXPECT_EQ(FrameChecksum(f),
            Fnv1a(reinterpret_cast<const uint8_t*>(f.data()) + AudioFrameHeaderBytes,
                  f.size() - AudioFrameHeaderBytes));
  // Published FNV-1a 32-bit vectors.
  EXPECT_EQ(Fnv1a(nullptr, 0), 0x811C9DC5u);
  EXPECT_EQ(Fnv1a(reinterpret_cast<const uint8_t*>("a"), 1), 0xE40C292Cu);
  EXPECT_EQ(Fnv1a(reinterpret_cast<const uint8_t*>("foobar"), 6), 0xBF9CF968u);
}

TEST(WebAudioFrame, ShapesHaveDistinctCodes) {
  std::set<uint8_t> codes;
  for (auto s :
       {desktop::BlockShape::Stereo, desktop::BlockShape::Mono, desktop::BlockShape::MissingRight,
        desktop::BlockShape::MissingLeft, desktop::BlockShape::Missing})
    codes.insert(ShapeCode(s));
  EXPECT_EQ(codes.size(), 5u);
}

// ------------------------------------------------------------------ options, state

TEST(WebOptionsTest, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  };
  const Case cases[] = {
      {"127.0.0.1:8093", true, "127.0.0.1", 8093},
      {":8093", true, "0.0.0.0", 8093},
      {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"[::1]:8093", true, "::1", 8093},
      {"::1:8093", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:0", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
      {"[]:80", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string address;
    uint16_t port = 0;
    EXPECT_EQ(ParseListen(c.text, address, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(WebOptionsTest, CommandLine) {
  const char* good[] = {"orvanta-remote", "web",  "--listen",  "0.0.0.0:9000", "--host", "pc",
                        "--port",         "9900", "--seconds", "2.5"};
  WebOptions o;
  std::string error;
  ASSERT_TRUE(ParseWebOptions(10, good, o, error)) << error;
  EXPECT_EQ(o.listenAddress, "0.0.0.0");
  EXPECT_EQ(o.listenPort, 9000);
  EXPECT_EQ(o.host, "pc");
  EXPECT_EQ(o.port, 9900);
  EXPECT_DOUBLE_EQ(o.seconds, 2.5);
  const char* plain[] = {"orvanta-remote", "web"};
  ASSERT_TRUE(ParseWebOptions(2, plain, o, error));
  EXPECT_EQ(o.listenAddress, "127.0.0.1");  // loopback unless told otherwise
  EXPECT_EQ(o.listenPort, 8093);
  EXPECT_EQ(o.host, "127.0.0.1");
  const char* bad[][4] = {{"orvanta-remote", "web", "--listen", "8093"},
                          {"orvanta-remote", "web", "--port", "0"},
                          {"orvanta-remote", "web", "--host", ""},
                          {"orvanta-remote", "web", "--wav", "x.wav"},
                          {"orvanta-remote", "web", "extra", "--listen"}};
  for (const auto& argv : bad) EXPECT_FALSE(ParseWebOptions(4, argv, o, error)) << argv[2];
  const char* dangling[] = {"orvanta-remote", "web", "--listen"};
  EXPECT_FALSE(ParseWebOptions(3, dangling, o, error));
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
