#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(Options, PortsAreOneTo65535InDigits) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t port;
  };
  const Case cases[] = {{"9883", true, 9883},     {"1", true, 1},      {"65535", true, 65535},
                        {"0", false, 0},          {"65536", false, 0}, {"-1", false, 0},
                        {"", false, 0},           {"98a3", false, 0},  {" 9883", false, 0},
                        {"99999999999", false, 0}};
  for (const Case& c : cases) {
    uint16_t port = 0;
    EXPECT_EQ(ParsePort(c.text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(Options, PressesNameAButtonAndATime) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t flags;
    double at;
  };
  const Case cases[] = {{"next@5", true, TransportNext, 5},
                        {"prev@0", true, TransportPrev, 0},
                        {"pause@2.5", true, TransportPause, 2.5},
                        {"next", false, 0, 0},
                        {"next@", false, 0, 0},
                        {"next@-1", false, 0, 0},
                        {"next@5s", false, 0, 0},
                        {"skip@5", false, 0, 0},
                        {"@5", false, 0, 0},
                        {"next@inf", false, 0, 0}};
  for (const Case& c : cases) {
    Press p{};
    EXPECT_EQ(ParsePress(c.text, p), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(p.flags, c.flags) << c.text;
      EXPECT_DOUBLE_EQ(p.atSeconds, c.at) << c.text;
    }
  }
}

TEST(Options, CommandLines) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
  };
  const Case cases[] = {
      {{"listen"}, true},
      {{"listen", "--host", "10.0.0.2", "--port", "1234", "--wav", "o.wav", "--seconds", "15",
        "--press", "next@5"},
       true},
      {{"send", "next"}, true},
      {{"send"}, false},
      {{"send", "louder"}, false},
      {{"listen", "--port"}, false},
      {{"listen", "--port", "70000"}, false},
      {{"listen", "--host", ""}, false},
      {{"listen", "--bogus"}, false},
      {{"send", "stop", "--wav", "x.wav"}, false},
      {{"dance"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"orvanta-remote"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Options o;
    std::string error;
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(ParseOptions(int(argv.size()), argv.data(), o, error), c.ok) << line << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << line;
    }
  }

  Options o;
  std::string error;
  const char* listen[] = {"orvanta-remote", "listen", "--press", "next@5", "--press", "pause@8"};
  ASSERT_TRUE(ParseOptions(6, listen, o, error));
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 9883);
  ASSERT_EQ(o.presses.size(), 2u);
  EXPECT_EQ(o.presses[1].flags, TransportPause);
  const char* send[] = {"orvanta-remote", "send", "stop", "--port", "9000"};
  ASSERT_TRUE(ParseOptions(5, send, o, error));
  EXPECT_EQ(o.mode, Mode::Send);
  EXPECT_EQ(o.flags, TransportStop);
  EXPECT_EQ(o.port, 9000);
}

struct KeptValueCase {
  std::vector<const char*> args;
  Mode mode;
  std::string host;
  uint16_t port;
  std::string wav;
  double seconds;
  uint8_t flags;
  int count;
  std::vector<std::pair<uint8_t, double>> presses;
};

const KeptValueCase KeptValueCases[] = {
    {{"listen"}, Mode::Listen, DefaultHost, DefaultPort, "", 0, 0, 200, {}},
    {{"listen", "--host", "10.0.0.2", "--port", "1234", "--wav", "o.wav", "--seconds", "15",
      "--press", "next@5", "--press", "pause@2.5"},
     Mode::Listen,
     "10.0.0.2",
     1234,
     "o.wav",
     15,
     0,
     200,
     {{TransportNext, 5}, {TransportPause, 2.5}}},
    {{"listen", "--wav", "dir/with space.wav", "--host", "handheld.local"},
     Mode::Listen,
     "handheld.local",
     DefaultPort,
     "dir/with space.wav",
     0,
     0,
     200,
     {}},
    // The last of a repeated option wins.
    {{"listen", "--host", "10.0.0.2", "--host", "10.0.0.3", "--wav", "a.wav", "--wav", "b.wav"},
     Mode::Listen,
     "10.0.0.3",
     DefaultPort,
     "b.wav",
     0,
     0,
     200,
     {}},
    {{"send", "prev", "--host", "192.168.1.20"},
     Mode::Send,
     "192.168.1.20",
     DefaultPort,
     "",
     0,
     TransportPrev,
     200,
     {}},
    {{"send", "stop", "--port", "9000"},
     Mode::Send,
     DefaultHost,
     9000,
     "",
     0,
     TransportStop,
     200,
     {}},
    {{"ping", "--count", "7", "--host", "::1"}, Mode::Ping, "::1", DefaultPort, "", 0, 0, 7, {}},
};

TEST(Options, EveryValueGivenIsTheOneKept) {
  for (const KeptValueCase& c : KeptValueCases) {
    std::vector<const char*> argv = {"orvanta-remote"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    Options o;
    std::string error;
    ASSERT_TRUE(ParseOptions(int(argv.size()), argv.data(), o, error)) << error;
    EXPECT_EQ(o.mode, c.mode);
    EXPECT_EQ(o.host, c.host);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.wav, c.wav);
    EXPECT_DOUBLE_EQ(o.seconds, c.seconds);
    EXPECT_EQ(o.flags, c.flags);
    EXPECT_EQ(o.count, c.count);
    ASSERT_EQ(o.presses.size(), c.presses.size());
    for (size_t i = 0; i < c.presses.size(); ++i) {
      EXPECT_EQ(o.presses[i].flags, c.presses[i].first);
      EXPECT_DOUBLE_EQ(o.presses[i].atSeconds, c.presses[i].second);
    }
  }
}

TEST(Options, FolderCommandsTakeAnEntryIndexOf24Bits) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    Mode mode;
    uint32_t entry;
  };
  const Case cases[] = {
      {{"browse"}, true, Mode::Browse, 0},
      {{"browse", "--host", "10.0.0.2", "--port", "1234"}, true, Mode::Browse, 0},
      {{"back"}, true, Mode::Back, 0},
      {{"enter", "0"}, true, Mode::Enter, 0},
      {{"enter", "16777215"}, true, Mode::Enter, 16777215},
      {{"playdir", "7", "--port", "9000"}, true, Mode::PlayDir, 7},
      {{"playdir", "00000012"}, true, Mode::PlayDir, 12},
      {{"enter"}, false, Mode::Help, 0},
      {{"playdir"}, false, Mode::Help, 0},
      {{"enter", "16777216"}, false, Mode::Help, 0},
      {{"enter", "99999999999"}, false, Mode::Help, 0},
      {{"enter", "-1"}, false, Mode::Help, 0},
      {{"enter", "+1"}, false, Mode::Help, 0},
      {{"enter", "1x"}, false, Mode::Help, 0},
      {{"enter", ""}, false, Mode::Help, 0},
      {{"enter", "--port", "9000"}, false, Mode::Help, 0},
      {{"back", "3"}, false, Mode::Help, 0},
      {{"browse", "--wav", "x.wav"}, false, Mode::Help, 0},
      {{"browse", "--count", "3"}, false, Mode::Help, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"orvanta-remote"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    Options o;
    std::string error;
    EXPECT_EQ(ParseOptions(int(argv.size()), argv.data(), o, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(o.mode, c.mode);
      EXPECT_EQ(o.entry, c.entry);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
}  // namespace orvanta::desktop
