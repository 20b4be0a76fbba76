// The engines behind the bridge: Snapcast's stream controller, the Icecast
// source's URL and requests, and the bridge's side of the datagram feed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "engines/icecast_mount.h"
#include "engines/snapcast_control.h"
#include "web/bridge_link.h"
#include "web/page_messages.h"

namespace orvanta::engines {
namespace {

using nlohmann::json;

StatusView Status(uint8_t flags, int32_t positionMs, const char* title, uint16_t index = 0,
                  int32_t lengthMs = 180000) {
  StatusView s{};
  s.flags = flags;
  s.positionMs = positionMs;
  s.lengthMs = lengthMs;
  s.entryCount = 3;
  s.currentIndex = index;
  s.title = title;
  return s;
}

std::string Request(const char* method, json params = nullptr, int id = 7) {
  json r = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) r["params"] = params;
  return r.dump();
}

// Each command pressed as the state at hand needs it: the player's pause
// toggles and its play restarts a paused track.
TEST(SnapcastControl, ControlCommandsBecomeTheButtonsTheStateNeeds) {
  const StatusView playing = Status(0, 5000, "A");
  const StatusView paused = Status(StatusIdleFlag, 5000, "A");
  const StatusView stopped = Status(StatusIdleFlag, 0, "A");
  struct Case {
    const char* command;
    const StatusView* state;
    std::vector<uint8_t> presses;
  };
  const Case cases[] = {
      {"play", &playing, {}},
      {"play", &paused, {TransportPause}},
      {"play", &stopped, {TransportPlay}},
      {"pause", &playing, {TransportPause}},
      {"pause", &paused, {}},
      {"pause", &stopped, {}},
      {"playPause", &playing, {TransportPause}},
      {"playPause", &paused, {TransportPause}},
      {"playPause", &stopped, {TransportPlay}},
      {"stop", &playing, {TransportStop}},
      {"next", &paused, {TransportNext}},
      {"previous", &stopped, {TransportPrev}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " while " + PlaybackName(PlaybackOf(*c.state)));
    SnapcastControl control;
    control.Status(*c.state, 0);
    SnapcastControl::Reply r = control.Take(Request("Plugin.Stream.Player.Control",
                                                    {{"command", c.command}}),
                                            10);
    EXPECT_EQ(r.presses, c.presses);
    ASSERT_EQ(r.lines.size(), 1u);
    EXPECT_EQ(json::parse(r.lines[0]), json({{"jsonrpc", "2.0"}, {"id", 7}, {"result", "ok"}}));
  }
}

// With the bridge away a command presses nothing and says so, rather than
// "ok" for a button that never reached the player.
TEST(SnapcastControl, ACommandWithoutAWayToThePlayerIsAnError) {
  SnapcastControl control;
  control.Status(Status(0, 5000, "A"), 0);
  SnapcastControl::Reply r = control.Take(Request("Plugin.Stream.Player.Control",
                                                  {{"command", "next"}}),
                                          10, false);
  EXPECT_TRUE(r.presses.empty());
  ASSERT_EQ(r.lines.size(), 1u);
  const json answer = json::parse(r.lines[0]);
  EXPECT_EQ(answer["id"], 7);
  EXPECT_EQ(answer["error"]["code"], -32000);
  EXPECT_FALSE(answer.contains("result"));
}

TEST(SnapcastControl, AnswersWhatItCannotDoWithErrorsAndNotificationsWithNothing) {
  struct Case {
    std::string line;
    int code;  // 0: no answer at all
    json id;
  };
  const Case cases[] = {
      {Request("Plugin.Stream.Player.Control", {{"command", "seek"}, {"params", {{"offset", 5}}}}),
       -32602, 7},
      {Request("Plugin.Stream.Player.Control", {{"command", "setPosition"}}), -32602, 7},
      {Request("Plugin.Stream.Player.Control", json::object()), -32602, 7},
      {Request("Plugin.Stream.Player.SetProperty", {{"volume", 30}}), -32602, 7},
      {Request("Plugin.Stream.Player.Frobnicate"), -32601, 7},
      {Request("Server.GetStatus", nullptr, 9), -32601, 9},
      {"{not json", -32700, nullptr},
      {"[1,2]", -32600, nullptr},
      {R"({"jsonrpc":"2.0","method":"Plugin.Stream.Player.Control","params":{"command":"next"}})",
       0, nullptr},
      {R"({"jsonrpc":"2.0","id":3,"result":"ok"})", 0, nullptr},
      {"   ", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SnapcastControl control;
    control.Status(Status(0, 1000, "A"), 0);
    SnapcastControl::Reply r = control.Take(c.line, 0);
    EXPECT_TRUE(r.presses.empty());
    if (c.code == 0) {
      EXPECT_TRUE(r.lines.empty());
      continue;
    }
    ASSERT_EQ(r.lines.size(), 1u);
    json j = json::parse(r.lines[0]);
    EXPECT_EQ(j["error"]["code"], c.code);
    EXPECT_EQ(j["id"], c.id);
  }
}

TEST(SnapcastControl, PropertiesTellStatePositionAndTitle) {
  SnapcastControl control;
  json none = json::parse(
      control.Take(Request("Plugin.Stream.Player.GetProperties"), 0).lines.at(0));
  EXPECT_EQ(none["result"]["playbackStatus"], "stopped");
  EXPECT_FALSE(none["result"].contains("metadata"));

  control.Status(Status(0, 61000, "Caf\xe9 Song", 1, 200000), 1000);
  json j = json::parse(
      control.Take(Request("Plugin.Stream.Player.GetProperties"), 1500).lines.at(0));
  const json& p = j["result"];
  EXPECT_EQ(p["playbackStatus"], "playing");
  // The position moves on between statuses while playing.
  EXPECT_DOUBLE_EQ(p["position"].get<double>(), 61.5);
  EXPECT_EQ(p["metadata"]["title"], "Caf\xc3\xa9 Song");
  EXPECT_DOUBLE_EQ(p["metadata"]["duration"].get<double>(), 200.0);
  for (const char* can : {"canPlay", "canPause", "canGoNext", "canGoPrevious", "canControl"})
    EXPECT_EQ(p[can], true) << can;
  EXPECT_EQ(p["canSeek"], false);

  // Paused, it stands.
  control.Status(Status(StatusIdleFlag, 62000, "Caf\xe9 Song", 1, 200000), 2000);
  j = json::parse(control.Take(Request("Plugin.Stream.Player.GetProperties"), 9000).lines.at(0));
  EXPECT_EQ(j["result"]["playbackStatus"], "paused");
  EXPECT_DOUBLE_EQ(j["result"]["position"].get<double>(), 62.0);
}

// A notification for every change a listener should see, none for a
// status that only moved on as time did.
TEST(SnapcastControl, NotifiesChangesOnly) {
  struct Step {
    double at;
    StatusView status;
    bool notified;
  };
  const Step steps[] = {
      {0, Status(0, 1000, "A"), true},                   // the first
      {2000, Status(0, 3000, "A"), false},               // moved on with time
      {4000, Status(0, 5100, "A"), false},               // within the slack
      {6000, Status(0, 30000, "A"), true},               // a seek
      {8000, Status(StatusIdleFlag, 31000, "A"), true},  // paused
      {10000, Status(StatusIdleFlag, 31000, "A"), false},
      {12000, Status(0, 0, "B", 1), true},                      // the next entry
      {14000, Status(0, 2000, "B", 1, 90000), true},            // its length known
      {16000, Status(StatusIdleFlag, 0, "B", 1, 90000), true},  // stopped
  };
  SnapcastControl control;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    std::string line = control.Status(s.status, s.at);
    EXPECT_EQ(!line.empty(), s.notified) << line;
    if (line.empty()) continue;
    json j = json::parse(line);
    EXPECT_EQ(j["method"], "Plugin.Stream.Player.Properties");
    EXPECT_FALSE(j.contains("id"));
    EXPECT_EQ(j["params"]["metadata"]["title"], s.status.title);
    EXPECT_EQ(j["params"]["playbackStatus"], PlaybackName(PlaybackOf(s.status)));
  }
}

// The player resumed by someone else: its audio says so before its next
// status does, so a pause asked for at once pauses it, and snapserver is
// told playing once. Audio that stops leaves the state to the last status.
TEST(SnapcastControl, AudioTellsThePlayerPlaysBeforeItsStatusDoes) {
  SnapcastControl control;
  ASSERT_FALSE(control.Status(Status(StatusIdleFlag, 5000, "A"), 0).empty());
  const std::string told = control.Audio(100);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(json::parse(told)["params"]["playbackStatus"], "playing");
  EXPECT_TRUE(control.Audio(140).empty()) << "told once";
  SnapcastControl::Reply r = control.Take(Request("Plugin.Stream.Player.Control",
                                                  {{"command", "pause"}}),
                                          150);
  EXPECT_EQ(r.presses, std::vector<uint8_t>{TransportPause});
  // No more audio: once it is stale the paused status stands again.
  EXPECT_TRUE(control.Tick(300).empty());
  const std::string again = control.Tick(1000);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(json::parse(again)["params"]["playbackStatus"], "paused");
}

TEST(IcecastUrl, ReadsTheMountAndCredentials) {
  struct Case {
    const char* text;
    const char* env;
    bool ok;
    const char* host;
    const char* port;
    const char* mount;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://ice.example:8001/live.mp3", "pw", true, "ice.example", "8001", "/live.mp3", "source",
       "pw"},
      {"icecast://127.0.0.1/a/b", "pw", true, "127.0.0.1", "8000", "/a/b", "source", "pw"},
      {"http://dj:s3cr:et@h:9/m", "env", true, "h", "9", "/m", "dj", "s3cr:et"},
      {"http://:only@h/m", nullptr, true, "h", "8000", "/m", "source", "only"},
      {"http://h:8000/m", nullptr, false, "", "", "", "", ""},
      {"http://h:8000/", "pw", false, "", "", "", "", ""},
      {"http://h:0/m", "pw", false, "", "", "", "", ""},
      {"http://h:99999/m", "pw", false, "", "", "", "", ""},
      {"http://h/m?x=1", "pw", false, "", "", "", "", ""},
      {"ftp://h/m", "pw", false, "", "", "", "", ""},
      {"http:///m", "pw", false, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IcecastUrl u;
    std::string error;
    ASSERT_EQ(ParseIcecastUrl(c.text, c.env, u, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(IcecastPasswordEnv), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.mount, c.mount);
    EXPECT_EQ(u.user, c.user);
    EXPECT_EQ(u.password, c.password);
    EXPECT_EQ(u.shown.find(c.password), std::string::npos) << u.shown;
  }
}

TEST(IcecastUrl, RequestsCarryTheCredentialsEncodedOnly) {
  struct B64 {
    const char* in;
    const char* out;
  };
  for (const B64& c : {B64{"", ""}, B64{"f", "Zg=="}, B64{"fo", "Zm8="}, B64{"foo", "Zm9v"},
                       B64{"source:hackme", "c291cmNlOmhhY2ttZQ=="}})
    EXPECT_EQ(Base64(c.in), c.out) << c.in;
  EXPECT_EQ(UrlEscape("Caf\xc3\xa9 & Co/1~"), "Caf%C3%A9%20%26%20Co%2F1~");

  IcecastUrl u;
  std::string error;
  ASSERT_TRUE(ParseIcecastUrl("http://h:8000/live.mp3", "hackme", u, error));
  const std::string put = SourceRequest(u, "audio/mpeg", "Winamp");
  EXPECT_EQ(put.rfind("PUT /live.mp3 HTTP/1.1\r\n", 0), 0u) << put;
  EXPECT_NE(put.find("Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n"), std::string::npos);
  EXPECT_NE(put.find("Content-Type: audio/mpeg\r\n"), std::string::npos);
  EXPECT_EQ(put.find("hackme"), std::string::npos);
  EXPECT_EQ(put.substr(put.size() - 4), "\r\n\r\n");
  EXPECT_EQ(MetadataTarget(u, "A & B"),
            "/admin/metadata?mount=%2Flive.mp3&mode=updinfo&song=A%20%26%20B&charset=UTF-8");
}

TEST(BridgeUrl, PageAndWebSocketAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
    const char* target;
    const char* shown;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8093/", true, "127.0.0.1", "8093", "/ws", "ws://127.0.0.1:8093/ws"},
      {"http://192.168.1.20:8093/?token=3f0c", true, "192.168.1.20", "8093", "/ws?token=3f0c",
       "ws://192.168.1.20:8093/ws"},
      {"ws://localhost:9/ws?token=ab", true, "localhost", "9", "/ws?token=ab",
       "ws://localhost:9/ws"},
      {"http://pc", true, "pc", "80", "/ws", "ws://pc:80/ws"},
      {"http://[::1]:8093/", true, "::1", "8093", "/ws", "ws://[::1]:8093/ws"},
      {"https://pc/", false, "", "", "", ""},
      {"http://:8093/", false, "", "", "", ""},
      {"http://pc:0/", false, "", "", "", ""},
      {"http://pc:808x/", false, "", "", "", ""},
      {"http://u:p@pc/", false, "", "", "", ""},
      {"http://[::1/", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    web::BridgeUrl u;
    std::string error;
    ASSERT_EQ(web::ParseBridgeUrl(c.text, u, error), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.target, c.target);
    EXPECT_EQ(u.shown, c.shown);
  }
}

TEST(BridgeFeed, ProgramsAskForDatagramsAndSendCommandWords) {
  using web::PageCommand;
  struct Text {
    const char* text;
    PageCommand::Kind kind;
    web::DatagramFeed feed;
  };
  for (const Text& c :
       {Text{R"({"datagrams":"all"})", PageCommand::Feed, web::DatagramFeed::All},
        Text{R"({"datagrams":"control"})", PageCommand::Feed, web::DatagramFeed::Control},
        Text{R"({"datagrams":false})", PageCommand::Feed, web::DatagramFeed::Off},
        Text{R"({"datagrams":"some"})", PageCommand::None, web::DatagramFeed::Off},
        Text{R"({"datagrams":1})", PageCommand::None, web::DatagramFeed::Off}}) {
    SCOPED_TRACE(c.text);
    PageCommand p = web::ParsePageCommand(c.text);
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.feed, c.feed);
  }
  uint8_t word[8];
  struct Bin {
    std::string bytes;
    bool taken;
    bool ask;
  };
  BuildTransportCommand(word, TransportNext);
  const std::string next(reinterpret_cast<char*>(word), 4);
  BuildTransportCommand(word, 0);
  const std::string ask(reinterpret_cast<char*>(word), 4);
  BuildBrowseCommand(word, BrowseEnter, 3);
  const std::string enter(reinterpret_cast<char*>(word), 8);
  for (const Bin& c :
       {Bin{next, true, false}, Bin{ask, true, true}, Bin{enter, true, false},
        Bin{std::string(8, '\0'), false, false}, Bin{"abc", false, false},
        Bin{std::string(DatagramBytes, '\0'), false, false}, Bin{"", false, false}}) {
    SCOPED_TRACE(c.bytes.size());
    PageCommand p = web::ParseWordCommand(c.bytes);
    EXPECT_EQ(p.kind == PageCommand::Word, c.taken);
    EXPECT_EQ(p.IsAsk(), c.ask);
    if (c.taken) {
      ASSERT_EQ(p.wordBytes, c.bytes.size());
      EXPECT_EQ(std::memcmp(p.word, c.bytes.data(), c.bytes.size()), 0);
    }
  }
}

}  // namespace
}  // namespace orvanta::engines
