#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(Program, ConnectsToTheHostAndPortGivenAndSendsTheCommand) {
  struct Case {
    std::vector<const char*> args;
    int exit;
    std::string host;  // empty: no connection made
    uint16_t port;
    std::vector<uint8_t> command;  // among those sent
    size_t commands;               // at least
    const char* out;
  };
  const Case cases[] = {
      {{"send", "next", "--host", "192.0.2.7", "--port", "1234"},
       0,
       "192.0.2.7",
       1234,
       Transport(TransportNext),
       1,
       "status \"Bravo\""},
      {{"send", "pause"},
       0,
       DefaultHost,
       DefaultPort,
       Transport(TransportPause),
       1,
       "status \"Bravo\""},
      {{"ping", "--host", "plugin.example", "--count", "3"},
       0,
       "plugin.example",
       DefaultPort,
       Transport(0),
       3,
       "ping: 3 answered, 0 unanswered"},
      // listen asks for the stream with the stream-form command (ADPCM)
      {{"listen", "--host", "10.1.2.3", "--port", "9884", "--seconds", "0.1"},
       0,
       "10.1.2.3",
       9884,
       {0xFF, 0xFF, 0xFF, 0xFF, StreamFormAdpcm, 0, 0, BrowseStreamForm},
       1,
       "listening to 192.0.2.1:9883"},
      {{"listen", "--port", "70000"}, 2, "", 0, {}, 0, ""},
      {{"--help"}, 0, "", 0, {}, 0, "Usage:"},
      {{"listen", "--help"}, 0, "", 0, {}, 0, "--wav"},
      {{"--version"}, 0, "", 0, {}, 0, "orvanta-remote "},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    auto script = std::make_shared<Script>();
    Outcome run = RunWith(c.args, script);
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(run.connected, !c.host.empty());
    EXPECT_EQ(run.host, c.host);
    EXPECT_EQ(run.port, c.port);
    EXPECT_GE(script->sent.size(), c.commands);
    if (!c.command.empty()) {
      EXPECT_NE(std::find(script->sent.begin(), script->sent.end(), c.command), script->sent.end());
    }
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
  }
}

TEST(Program, ListenWritesWhatArrivedToTheWavFileGiven) {
  struct Case {
    const char* name;
    std::string sent;  // as in Feed
    int channels;
  };
  const Case cases[] = {{"stereo", "SSSS", 2}, {"DownMono", std::string(10, 'L'), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("orvanta_program_listen.wav");
    std::remove(path.c_str());
    auto script = std::make_shared<Script>();
    Feed(c.sent, [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
    Outcome run = RunWith({"listen", "--wav", path.c_str(), "--seconds", "0.2"}, script);
    ASSERT_EQ(run.exit, 0) << run.err;
    EXPECT_NE(run.out.find("summary: " + std::to_string(c.sent.size()) +
                           " blocks received, 0 lost"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("wav: " + path + " (" + std::to_string(c.channels) + " channels"),
              std::string::npos)
        << run.out;

    WavSamples file;
    std::string error;
    ASSERT_TRUE(ReadWav16(path, file, error)) << error;
    EXPECT_EQ(file.channels, c.channels);
    ASSERT_EQ(file.frames(), c.sent.size() * B);
    for (size_t k = 0; k < c.sent.size(); ++k) {
      const std::vector<int16_t> l = Decoded(uint32_t(k) * B, true);
      const size_t n = B * size_t(c.channels);
      for (uint32_t i = 0; i < B; i += 101)
        ASSERT_EQ(file.samples[k * n + i * size_t(c.channels)], l[i])
            << "block " << k << " sample " << i;
    }
    std::remove(path.c_str());
  }

  // Without --wav nothing is written, and the summary names no file.
  auto script = std::make_shared<Script>();
  Feed("SS", [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
  Outcome run = RunWith({"listen", "--seconds", "0.1"}, script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out.find("wav: "), std::string::npos) << run.out;
}

TEST(Program, ListenWithAWavFileThatCannotBeMadeSendsNothing) {
  auto script = std::make_shared<Script>();
  const std::string path = TempPath("no-such-dir/x.wav");
  Outcome run = RunWith({"listen", "--wav", path.c_str(), "--seconds", "0.1"}, script);
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
  EXPECT_TRUE(script->sent.empty());
}

TEST(Program, ListenStopsAtOnceOnAWriteFailureWithItsSummary) {
  auto script = std::make_shared<Script>();
  // Far more than a buffer's worth: the device fills at the first flush.
  Feed(std::string(40, 'S'), [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
  Outcome run = RunWith({"listen", "--wav", "/dev/full", "--seconds", "20"}, script);
  EXPECT_LT(run.tookMs, 1000);
  EXPECT_EQ(run.exit, 1);
  EXPECT_NE(run.err.find("write failed"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("summary: "), std::string::npos) << run.out;
}

TEST(Program, SendPrintsTheStateOnceTheButtonShows) {
  auto script = std::make_shared<Script>();
  // A player that pauses a little after the button: the plugin's own answer
  // still says playing; asked again, it says paused.
  int asksAfterPause = -1;
  script->answer = [&](const std::vector<uint8_t>& command) {
    if (command == Transport(TransportPause))
      asksAfterPause = 0;
    else if (asksAfterPause >= 0)
      ++asksAfterPause;
    script->waiting.push_back(StatusDatagram(1000, asksAfterPause >= 1 ? StatusIdleFlag : 0));
  };
  Outcome run = RunWith({"send", "pause"}, script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("paused"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("playing"), std::string::npos) << run.out;

  Outcome json = RunWith({"status", "--json"}, std::make_shared<Script>());
  EXPECT_EQ(json.exit, 0) << json.err;
  EXPECT_NE(json.out.find("\"title\":\"Bravo\""), std::string::npos) << json.out;
}

TEST(Program, NoAnswerIsExitOneWithinItsBound) {
  struct Case {
    std::vector<const char*> args;
    int boundMs;
  };
  const Case cases[] = {{{"status"}, 3000},
                        {{"send", "next"}, 3000},
                        {{"ping"}, 4500},
                        {{"listen"}, 6500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto script = std::make_shared<Script>();
    script->answerCommands = false;
    Outcome run = RunWith(c.args, script);
    EXPECT_LT(run.tookMs, c.boundMs);
    EXPECT_EQ(run.exit, 1);
    EXPECT_NE(run.err.find("192.0.2.1:9883"), std::string::npos) << run.err;
  }
}

TEST(Program, CommandLineForms) {
  struct Case {
    std::vector<const char*> args;
    int exit;
    std::string host;
    uint16_t port;
  };
  setenv("ORVANTA_HOST", "10.9.8.7", 1);
  setenv("ORVANTA_PORT", "9100", 1);
  const Case cases[] = {
      {{"status"}, 0, "10.9.8.7", 9100},
      {{"status", "--host=10.0.0.1", "--port=9200"}, 0, "10.0.0.1", 9200},
      {{"status", "-H", "10.0.0.2", "-p", "9300"}, 0, "10.0.0.2", 9300},
      {{"status", "--port=0"}, 2, "", 0},
      {{"listen", "--seconds=-1"}, 2, "", 0},
      {{"listen", "--buffer=5"}, 2, "", 0},
      {{"send", "pause", "--wav", "x.wav"}, 2, "", 0},
      // The program's own options, before the command: given, they win
      // over the environment; the command's own win over them.
      {{"--host", "10.0.0.5", "status"}, 0, "10.0.0.5", 9100},
      {{"-p", "9400", "-H", "10.0.0.6", "status", "-p", "9500"}, 0, "10.0.0.6", 9500},
      {{"--port=9600", "status", "--host", "10.0.0.7"}, 0, "10.0.0.7", 9600},
      {{"-q", "--json", "status"}, 0, "10.9.8.7", 9100},
      {{"--port", "65536", "status"}, 2, "", 0},
      {{"status", "--port", "x"}, 2, "", 0},
      {{"status", "--host="}, 2, "", 0},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    Outcome run = RunWith(c.args, std::make_shared<Script>());
    EXPECT_EQ(run.exit, c.exit) << run.err;
    EXPECT_EQ(run.host, c.host);
    EXPECT_EQ(run.port, c.port);
    if (c.exit == 2) {
      EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("Subcommands:"), std::string::npos) << "no whole usage on an error";
    }
  }
  unsetenv("ORVANTA_HOST");
  unsetenv("ORVANTA_PORT");
}

TEST(Program, AWordThatNamesNoCommandIsNamed) {
  const struct {
    std::vector<const char*> args;
    std::string said;
  } cases[] = {
      {{"frob"}, "unknown command 'frob'"},
      {{"--host", "10.0.0.1", "frob", "x"}, "unknown command 'frob'"},
      {{"--frob", "status"}, "not expected: --frob"},
      {{"--frob"}, "unknown option '--frob'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    Outcome run = RunWith(c.args, std::make_shared<Script>());
    EXPECT_EQ(run.exit, 2);
    EXPECT_FALSE(run.connected);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("subcommand is required"), std::string::npos) << run.err;
  }
}

TEST(Program, ListenJsonIsOneObjectALineAndQuietOnlyTheSummary) {
  auto feed = [] {
    auto script = std::make_shared<Script>();
    Feed("SSSS", [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
    return script;
  };
  Outcome json = RunWith({"listen", "--json", "--seconds", "0.3"}, feed());
  EXPECT_EQ(json.exit, 0) << json.err;
  std::vector<std::string> types;
  size_t from = 0;
  for (size_t nl; (nl = json.out.find('\n', from)) != std::string::npos; from = nl + 1) {
    Json line = Json::parse(json.out.substr(from, nl - from), nullptr, false);
    ASSERT_TRUE(line.is_object()) << json.out.substr(from, nl - from);
    types.push_back(line.value("type", ""));
    if (types.back() == "summary") {
      EXPECT_EQ(line["blocks"], 4);
      EXPECT_EQ(line["lost"], 0);
    }
  }
  EXPECT_NE(std::find(types.begin(), types.end(), "status"), types.end());
  EXPECT_EQ(types.back(), "summary");

  Outcome quiet = RunWith({"listen", "--quiet", "--seconds", "0.3"}, feed());
  EXPECT_EQ(quiet.exit, 0) << quiet.err;
  EXPECT_EQ(quiet.out.rfind("summary: 4 blocks received", 0), 0u) << quiet.out;
  EXPECT_EQ(quiet.out.find("] "), std::string::npos) << quiet.out;  // no transcript line
}

}  // namespace
}  // namespace orvanta::desktop

namespace orvanta::desktop {
namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Program, ListsPrintInTheirOrderAndAgainOnlyWhenTheyChange) {
  // The plugin's windows start where the last one stopped: the same folder
  // and playlist come rotated from one datagram to the next.
  FolderPlugin plugin = SmallTree();
  auto script = ScriptFor(plugin);
  Outcome run = RunWith({"listen", "--seconds", "8"}, script);
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_GE(plugin.folderDatagrams, 5);
  EXPECT_EQ(Occurrences(run.out, "folder 2 entries | 0. Rock | 1. Jazz\n"), 1u) << run.out;
  EXPECT_EQ(Occurrences(run.out, "folder "), 1u) << run.out;
  EXPECT_EQ(Occurrences(run.out, "] playlist: 3 entries\n"), 1u) << run.out;

  // status: the window of titles in playlist order (it starts at entry 3).
  Outcome status = RunWith({"status"}, std::make_shared<Script>());
  EXPECT_NE(status.out.find("| playlist: 1. Alpha | 2. Bravo | 3. Charlie\n"), std::string::npos)
      << status.out;

  // --json: each status once, the first too; the folder as a folder.
  FolderPlugin again = SmallTree();
  Outcome json = RunWith({"listen", "--json", "--seconds", "5"}, ScriptFor(again));
  EXPECT_EQ(Occurrences(json.out, "\"type\":\"status\""), 1u) << json.out;
  EXPECT_EQ(
      Occurrences(
          json.out,
          "{\"entries\":[{\"entry\":0,\"name\":\"Rock\"},{\"entry\":1,\"name\":\"Jazz\"}],\"time\":"),
      1u)
      << json.out;
}

TEST(Program, SendPrintsTheStateOnceSettledNotTheTransitionalOne) {
  // A playing player takes next in two steps: the new entry, idle at 0,
  // then playing it. The plugin's answer to the press shows the first.
  auto script = std::make_shared<Script>();
  int asksAfterNext = -1;
  script->answer = [&](const std::vector<uint8_t>& command) {
    if (command == Transport(TransportNext))
      asksAfterNext = 0;
    else if (asksAfterNext >= 0)
      ++asksAfterNext;
    std::vector<uint8_t> d = StatusDatagram(asksAfterNext < 0 ? 5000 : 0,
                                            asksAfterNext >= 0 && asksAfterNext < 2 ? StatusIdleFlag
                                                                                    : 0);
    if (asksAfterNext >= 0) {
      PutU16(&d[StatusIndexOffset], 2);
    }
    script->waiting.push_back(d);
  };
  Outcome run = RunWith({"send", "next"}, script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find(" playing "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("entry 3 of 3"), std::string::npos) << run.out;
  EXPECT_LT(run.tookMs, 1000);

  // A player that gives its position as 0 (a pass-through that keeps no
  // time): a pause pressed here is a pause, not a stop.
  for (const char* json : {"", "--json"}) {
    SCOPED_TRACE(json);
    auto at0 = std::make_shared<Script>();
    bool paused = false;
    at0->answer = [&](const std::vector<uint8_t>& command) {
      if (command == Transport(TransportPause)) paused = true;
      at0->waiting.push_back(StatusDatagram(0, paused ? StatusIdleFlag : 0));
    };
    std::vector<const char*> args = {"send", "pause"};
    if (*json) args.push_back(json);
    Outcome pause = RunWith(args, at0);
    EXPECT_EQ(pause.exit, 0) << pause.err;
    EXPECT_NE(pause.out.find(*json ? "\"state\":\"paused\"" : " paused "), std::string::npos)
        << pause.out;
  }
}

// listen --lossless: a plugin that answers with ADPCM alone (an older one) is
// named once and listened to as it comes; one that sends the lossless form
// is not, and the summary counts its datagrams.
TEST(Program, ListenLosslessSaysOnceWhenThePluginSendsNone) {
  auto older = std::make_shared<Script>();
  Feed(std::string(20, 'S'), [&](const std::vector<uint8_t>& d) { older->waiting.push_back(d); });
  Outcome plain = RunWith({"listen", "--lossless", "--seconds", "0.5"}, older);
  ASSERT_EQ(plain.exit, 0) << plain.err;
  const std::string notice = "the plugin sends no lossless stream";
  const size_t at = plain.out.find(notice);
  EXPECT_NE(at, std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find(notice, at + 1), std::string::npos) << "said twice:\n" << plain.out;
  EXPECT_NE(plain.out.find("summary: 20 blocks received, 0 lost"), std::string::npos) << plain.out;

  auto current = std::make_shared<Script>();
  std::vector<int16_t> left(B, 1000), right(B, -1000);
  // A few ADPCM blocks while the plugin switches over, then the lossless form.
  Feed("SSS", [&](const std::vector<uint8_t>& d) { current->waiting.push_back(d); });
  for (uint32_t k = 3; k < 20; ++k)
    for (int part = 0; part < PcmStereoParts; ++part) {
      std::vector<uint8_t> d(PcmDatagramBytes);
      PutPcmPart(d.data(), k * B, part, left.data(), right.data());
      current->waiting.push_back(d);
    }
  Outcome lossless = RunWith({"listen", "--lossless", "--seconds", "0.5"}, current);
  ASSERT_EQ(lossless.exit, 0) << lossless.err;
  EXPECT_EQ(lossless.out.find(notice), std::string::npos) << lossless.out;
  EXPECT_NE(lossless.out.find("lossless: " + std::to_string(17 * PcmStereoParts)), std::string::npos)
      << lossless.out;
}

}  // namespace
}  // namespace orvanta::desktop
