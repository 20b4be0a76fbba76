#include "remote/refresh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/output.h"
#include "frame/output_ops.h"
#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "stream_fixture.h"
#include "proto/host_abi.h"
#include "remote/client.h"
#include "proto/wire.h"
#include "settings/settings.h"

namespace orvanta {
namespace {

constexpr uint32_t ClientIp = 0xC0A80007;  // 192.168.0.7
constexpr uint16_t ClientPort = 40123;

// A player window that answers the refresh's queries.
struct Player {
  int32_t positionMs = 0;
  int32_t lengthS = 0;
  int32_t current = 0;
  int32_t count = -1;  // -1: as many as titles
  std::vector<std::string> titles;
  uint32_t msPerCall = 0;  // how long each answer takes
  int unansweredCall = 0;  // 1-based call that times out; 0: all answered

  platform::HostAnswer Answer(const fake::HostCall& call) {
    fake::Fake().tick += msPerCall;
    if (unansweredCall != 0 && static_cast<int>(fake::Fake().hostCalls.size()) == unansweredCall)
      return {false, 0};
    if (call.msg != host::WmUser) return {true, 0};
    switch (call.lParam) {
      case host::QueryPosition: return {true, call.wParam == 0 ? positionMs : lengthS};
      case host::QueryListLength:
        return {true, count >= 0 ? count : static_cast<int32_t>(titles.size())};
      case host::QueryListIndex: return {true, current};
      case host::QueryTitle:
        if (call.wParam < titles.size())
          return {true, reinterpret_cast<intptr_t>(titles[call.wParam].c_str())};
        return {true, 0};  // no such entry: a null address
    }
    return {true, 0};
  }
};

// Connects the fake host to this fixture's player. Tests change the player's fields, call
// RefreshRemote and decode what was sent by its index in the datagram record.
class Refresh : public ::testing::Test {
 protected:
  void SetUp() override {
    streamtest::ResetStreamState();
    // With Is16Bit at 1, Paused at 0 and DownMono off, the status flags byte is 0, which is the
    // starting point for StatusFlags.
    Is16Bit = 1;  // a stream is open
    fake::Fake().host = [this](const fake::HostCall& c) { return player.Answer(c); };
  }
  void TearDown() override {
    // Tests point CurrentFolder at trees local to their own bodies. The pointer is cleared here so
    // that it does not carry over into the next test.
    CurrentFolder = nullptr;
    fake::ResetFake();
  }

  static void Client() { StoreClient({ClientIp, ClientPort}); }
  static size_t Sent() { return fake::Fake().datagrams.size(); }
  // The reference points into the fake's record and dies when datagrams is cleared, so it has to
  // be fetched again after each clear.
  static const std::vector<uint8_t>& Bytes(size_t i) { return fake::Fake().datagrams.at(i).bytes; }

  // A datagram that does not parse fails the test but does not stop it; the caller then gets
  // whatever ReadStatus left in the view.
  static StatusView Status(size_t i) {
    StatusView s;
    EXPECT_TRUE(ReadStatus(Bytes(i).data(), Bytes(i).size(), s)) << "datagram " << i;
    return s;
  }
  static FolderView Folder(size_t i) {
    FolderView f;
    EXPECT_TRUE(ReadFolder(Bytes(i).data(), Bytes(i).size(), f)) << "datagram " << i;
    return f;
  }

  // Offset just past the last short text of the list area starting at p.
  static int ListEnd(const std::vector<uint8_t>& d, int p, int texts) {
    // A short text is one length byte followed by that many bytes. Ninety texts of 10 bytes
    // starting at 31 end at 31 + 90 * 11 = 1021.
    for (int k = 0; k < texts; ++k) p += 1 + d[p];
    return p;
  }

  Player player;
};

std::vector<std::string> Titles(int n, size_t bytes) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    std::string t = "title " + std::to_string(i);
    // Pads with dots or cuts to the exact length, so the datagram arithmetic can be done by hand.
    // The length must leave room for the number, or titles stop being distinct: "title 59" needs 8
    // bytes.
    t.resize(bytes, '.');
    out.push_back(t);
  }
  return out;
}

// --- when a refresh is due ----------------------------------------------------

TEST_F(Refresh, DueOnTheUnsignedDifferenceOfTickCounts) {
  // The limit is inclusive and the subtraction wraps in 32 bits: from 2^32 - 4096 to 720 is 4816
  // ms, which is due, though now is the smaller number.
  struct Case {
    uint32_t last, now;
    bool due;
  };
  const Case cases[] = {
      {0, 1999, false},
      {0, 2000, true},
      {5000, 6999, false},
      {5000, 7000, true},
      {0x80000001u, 0x80000001u + 256, false},  // just above 2^31
      {0u - 4096, 720, true},                   // 4096 + 720 ms across the wrap
      {0u - 1000, 999, false},                  // 1999 ms across the wrap
      {0u - 1000, 1000, true},
  };
  Client();
  player.titles = {"a"};
  for (const Case& c : cases) {
    fake::Fake().datagrams.clear();
    fake::Fake().hostCalls.clear();
    StatusTick = c.last;
    fake::Fake().tick = c.now;
    RefreshRemote(false);
    SCOPED_TRACE(std::to_string(c.last) + " -> " + std::to_string(c.now));
    // A due refresh sends two datagrams, the status and the folder; one that is not due sends
    // neither and leaves StatusTick as it was.
    EXPECT_EQ(Sent(), c.due ? 2u : 0u);
    EXPECT_EQ(StatusTick.load(), c.due ? c.now : c.last);
    if (!c.due) {
      // The interval is checked before the host is asked, so a refresh that is not due costs the
      // player nothing.
      EXPECT_TRUE(fake::Fake().hostCalls.empty());
    }
  }
}

TEST_F(Refresh, UnforcedRefreshesComeEvery2000Ms) {
  Client();
  std::vector<uint32_t> refreshedAt;
  // The clock starts at 0, the same value as StatusTick, so the first refresh waits a full
  // interval. After 6000 the loop ends with only 500 ms elapsed.
  for (uint32_t t = 0; t <= 6500; t += 250) {
    fake::Fake().tick = t;
    size_t before = Sent();
    RefreshRemote(false);
    if (Sent() != before) refreshedAt.push_back(t);
  }
  EXPECT_EQ(refreshedAt, (std::vector<uint32_t>{2000, 4000, 6000}));
}

// The interval is claimed even when nobody is listening. The unforced call at 9000 is due because
// the forced one stored 500. The window starts stay, since no list was sent.
TEST_F(Refresh, WithoutAClientOnlyStatusTickMoves) {
  PlaylistWindowStart = 3;
  FolderWindowStart = 4;
  for (bool force : {true, false}) {
    fake::Fake().tick = force ? 500 : 9000;
    RefreshRemote(force);
    EXPECT_EQ(StatusTick.load(), fake::Fake().tick) << "force " << force;
  }
  EXPECT_EQ(Sent(), 0u);
  EXPECT_TRUE(fake::Fake().hostCalls.empty());
  EXPECT_EQ(PlaylistWindowStart.load(), 3);
  EXPECT_EQ(FolderWindowStart.load(), 4);
}

TEST_F(Refresh, ForcedRefreshIgnoresTheInterval) {
  Client();
  fake::Fake().tick = 10;
  StatusTick = 5;
  RefreshRemote(true);
  // The second call comes at the same tick, with no time elapsed, and still sends its own pair,
  // making four datagrams.
  RefreshRemote(true);
  EXPECT_EQ(Sent(), 4u);
  EXPECT_EQ(StatusTick.load(), 10u);
}

TEST_F(Refresh, StatusGoesFirstAndFolderSecondToTheClient) {
  Client();
  RefreshRemote(true);
  ASSERT_EQ(Sent(), 2u);
  EXPECT_EQ(KindOf(Bytes(0).data(), Bytes(0).size()), DatagramKind::Status);
  EXPECT_EQ(KindOf(Bytes(1).data(), Bytes(1).size()), DatagramKind::Folder);
  for (const fake::SentDatagram& d : fake::Fake().datagrams) {
    EXPECT_EQ(d.ipv4, ClientIp);
    EXPECT_EQ(d.port, ClientPort);
    EXPECT_EQ(d.bytes.size(), static_cast<size_t>(DatagramBytes));
  }
}

// Another thread stores a newer StatusTick right after this one read the
// clock. This one must neither take the 2^32 - 5 ms difference as due nor
// refresh a second time for the same interval.
TEST_F(Refresh, OnlyOneOfTwoRacingRefreshesClaimsTheInterval) {
  Client();
  fake::Fake().tick = 2000;
  fake::Fake().onTick = [] {
    // The hook removes itself first, because the nested RefreshRemote reads the clock too and
    // would otherwise run it again without end.
    fake::Fake().onTick = nullptr;
    fake::Fake().tick = 2005;
    RefreshRemote(true);  // a command on the window thread
  };
  RefreshRemote(false);
  EXPECT_EQ(Sent(), 2u) << "only the other thread's refresh goes out";
  EXPECT_EQ(StatusTick.load(), 2005u);

  // And when the other thread's refresh is itself an unforced one.
  fake::ResetFake();
  // ResetFake drops the host handler along with the records, so it has to be installed again. The
  // client is not part of the fake and stays stored.
  fake::Fake().host = [this](const fake::HostCall& c) { return player.Answer(c); };
  // Both refreshes now find the interval due, 2000 ms for the outer one and 2001 ms for the nested
  // one, so this part turns on which of them claims StatusTick.
  StatusTick = 0;
  fake::Fake().tick = 2000;
  fake::Fake().onTick = [] {
    fake::Fake().onTick = nullptr;
    fake::Fake().tick = 2001;
    RefreshRemote(false);
  };
  RefreshRemote(false);
  EXPECT_EQ(Sent(), 2u);
  EXPECT_EQ(StatusTick.load(), 2001u);
}

// --- a host that does not answer ------------------------------------------------

TEST_F(Refresh, HostNotAnsweringAbandonsTheStatusButNeverTheFolder) {
  // Calls 1-4: position, length, count, index; 5: current title; 6 on: list.
  for (int unanswered : {1, 2, 3, 4, 5, 6, 40}) {
    SCOPED_TRACE("call " + std::to_string(unanswered));
    fake::ResetFake();
    fake::Fake().host = [this](const fake::HostCall& c) { return player.Answer(c); };
    Client();
    // The vector gets its final size before Append is handed the address of an element; growing it
    // later would move the lists and leave those addresses dangling.
    std::vector<FolderList> tree(1);
    tree[0].Append("Rock=r\\", &tree[0]);
    tree[0].Append("Jazz=j\\", &tree[0]);
    CurrentFolder = &tree[0];
    player.titles = Titles(60, 10);  // call 40 is still a first-lap title
    player.unansweredCall = unanswered;
    PlaylistWindowStart = 2;
    FolderWindowStart = 1;
    fake::Fake().tick = 777;

    RefreshRemote(true);
    ASSERT_EQ(Sent(), 1u) << "no status, but the folder all the same";
    FolderView folder = Folder(0);
    // The folder window starts at entry 1, so "Jazz" leads the list and "Rock" follows it.
    EXPECT_EQ(folder.windowStart, 1);
    ASSERT_FALSE(folder.names.empty());
    EXPECT_EQ(folder.names[0], "Jazz");
    EXPECT_EQ(static_cast<int>(fake::Fake().hostCalls.size()), unanswered)
        << "no query after the one that failed";
    EXPECT_EQ(PlaylistWindowStart.load(), 2) << "the playlist window stays";
    // Both names take 5 bytes, so 201 fit between offsets 16 and 1024, and (1 + 201) % 2 = 0. An
    // even number of names would have brought the window back to 1.
    EXPECT_NE(FolderWindowStart.load(), 1) << "the folder window moves on";
    EXPECT_EQ(StatusTick.load(), 777u) << "the next refresh comes 2000 ms later";

    // The host answers again: the next due refresh goes out as usual.
    player.unansweredCall = 0;
    fake::Fake().datagrams.clear();
    // The failed status still claimed the interval at 777, so 1999 ms later nothing is due and one
    // millisecond more makes it so.
    fake::Fake().tick = 777 + 1999;
    RefreshRemote(false);
    EXPECT_EQ(Sent(), 0u);
    fake::Fake().tick = 777 + 2000;
    RefreshRemote(false);
    EXPECT_EQ(Sent(), 2u);
    CurrentFolder = nullptr;
  }
}

// Each query's timeout is what remains of 200 ms. At 60 ms a call the first four are given 200,
// 140, 80 and 20; by then 240 ms have gone, so the title is not asked for and the status is
// dropped.
TEST_F(Refresh, HostQueriesShareOneBudget) {
  Client();
  player.titles = Titles(3, 10);
  player.msPerCall = 60;
  RefreshRemote(true);
  ASSERT_EQ(Sent(), 1u) << "the budget ran out before the title: the folder alone";
  // Called for its check alone: the single datagram must parse as a folder.
  Folder(0);
  std::vector<uint32_t> timeouts;
  for (const fake::HostCall& c : fake::Fake().hostCalls) timeouts.push_back(c.timeoutMs);
  EXPECT_EQ(timeouts, (std::vector<uint32_t>{200, 140, 80, 20}));
}

TEST_F(Refresh, OnTheHostWindowsThreadASlowHostIsWaitedFor) {
  Client();
  fake::Fake().onHostThread = true;  // a command or Close: direct calls
  player.titles = Titles(3, 10);
  player.msPerCall = 60;
  // Seven queries, four for the state and three for titles, take 420 ms here. That is over the 200
  // ms budget, yet the status still goes out complete.
  RefreshRemote(true);
  ASSERT_EQ(Sent(), 2u);
  EXPECT_EQ(Status(0).titles.size(), 90u);
}

TEST_F(Refresh, EachQueryIsGivenWhatIsLeftOfTheBudget) {
  Client();
  // A 200-byte current title puts the list at offset 221, and three entries of 201 bytes end at
  // 824. The fourth would end at 1025, one byte too far, but it has to be fetched before that is
  // known.
  player.titles = {std::string(200, 'w'), std::string(200, 'x'), std::string(200, 'y'),
                   std::string(200, 'z')};
  player.msPerCall = 1;
  RefreshRemote(true);
  ASSERT_EQ(Sent(), 2u);
  const auto& calls = fake::Fake().hostCalls;
  // Entries 0 to 3 tried in the area; entry 0, the current one, asked once.
  ASSERT_EQ(calls.size(), 5u + 3u);
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].timeoutMs, 200u - i) << i;
}

TEST_F(Refresh, TitlesOfALapAlreadyFetchedAreNotAskedAgain) {
  Client();
  player.titles = Titles(3, 10);
  player.current = 1;
  RefreshRemote(true);
  ASSERT_EQ(Sent(), 2u);
  StatusView s = Status(0);
  ASSERT_EQ(s.titles.size(), 90u);
  for (size_t i = 0; i < s.titles.size(); ++i) EXPECT_EQ(s.titles[i], player.titles[i % 3]) << i;
  std::vector<uintptr_t> asked;
  for (const fake::HostCall& c : fake::Fake().hostCalls)
    if (c.lParam == host::QueryTitle) asked.push_back(c.wParam);
  EXPECT_EQ(asked, (std::vector<uintptr_t>{1, 0, 2}))
      << "the current title, then the rest of one lap";
}

// --- the status datagram --------------------------------------------------------

TEST_F(Refresh, StatusAsksTheHostInOrder) {
  Client();
  player.titles = Titles(5, 100);
  player.current = 3;
  PlaylistWindowStart = 1;
  RefreshRemote(true);
  const auto& calls = fake::Fake().hostCalls;
  ASSERT_GE(calls.size(), 7u);
  const std::pair<uintptr_t, intptr_t> expected[] = {{0, 105}, {1, 105}, {0, 124}, {0, 125},
                                                     {3, 212}, {1, 212}, {2, 212}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(calls[i].msg, host::WmUser) << i;
    EXPECT_EQ(calls[i].wParam, expected[i].first) << i;
    EXPECT_EQ(calls[i].lParam, expected[i].second) << i;
  }
}

TEST_F(Refresh, StatusFlags) {
  struct Case {
    int32_t is16Bit, paused;
    bool mono;
    uint8_t flags;
  };
  // Bit 0 is set when the stream is not 16-bit or is paused, and bit 1 when DownMono is on. The
  // two causes of bit 0 cannot be told apart by the client.
  const Case cases[] = {
      {1, 0, false, 0x00}, {0, 0, false, 0x01}, {1, 1, false, 0x01},
      {1, 0, true, 0x02},  {0, 1, true, 0x03},
  };
  Client();
  for (const Case& c : cases) {
    Is16Bit = c.is16Bit;
    Paused = c.paused;
    DownMono = c.mono;
    fake::Fake().datagrams.clear();
    RefreshRemote(true);
    ASSERT_EQ(Sent(), 2u);
    EXPECT_EQ(Bytes(0)[1], c.flags) << c.is16Bit << c.paused << c.mono;
    EXPECT_EQ(Bytes(0)[2], 0);
    EXPECT_EQ(Bytes(0)[3], ControlMark);
  }
}

TEST_F(Refresh, HostAnswersAreUsedAsTheyCome) {
  struct Case {
    int32_t positionMs, lengthS, lengthMs;
  };
  // The position passes through unchanged and the length is multiplied by 1000. Negative answers
  // are not clamped: -1 s becomes -1000 ms.
  const Case cases[] = {
      {93000, 241, 241000},
      {-5, -1, -1000},
      {0, 3000000, static_cast<int32_t>(3000000000u)},  // wraps in 32 bits
  };
  Client();
  for (const Case& c : cases) {
    player.positionMs = c.positionMs;
    player.lengthS = c.lengthS;
    fake::Fake().datagrams.clear();
    RefreshRemote(true);
    StatusView s = Status(0);
    EXPECT_EQ(s.positionMs, c.positionMs);
    EXPECT_EQ(s.lengthMs, c.lengthMs);
  }
}

TEST_F(Refresh, CurrentIndexIsCutTo16BitsButTheCountIsNot) {
  Client();
  player.count = 70000;
  player.current = 65537;
  RefreshRemote(true);
  const auto& d = Bytes(0);
  EXPECT_EQ(GetU32(&d[12]), 70000u);
  // 65537 is 0x10001, so its low 16 bits are 1. The count at offset 12 has four bytes and keeps
  // 70000 whole.
  EXPECT_EQ(GetU16(&d[16]), 1);
  EXPECT_EQ(d[20], 0) << "no title for that index: empty";
}

TEST_F(Refresh, ThreeTenByteTitlesGiveNinetyTitlesEndingAtOffset1020) {
  Client();
  player.titles = Titles(3, 10);
  player.current = 0;
  for (int32_t start : {0, 1, 2}) {
    PlaylistWindowStart = start;
    fake::Fake().datagrams.clear();
    RefreshRemote(true);
    StatusView s = Status(0);
    EXPECT_EQ(s.windowStart, start);
    ASSERT_EQ(s.titles.size(), 90u);
    for (size_t k = 0; k < 90; ++k) EXPECT_EQ(s.titles[k], player.titles[(start + k) % 3]) << k;
    // The list starts at 20 + 1 + 10 = 31, after the current title. Three bytes remain behind the
    // 90th entry, too few for another 11.
    EXPECT_EQ(ListEnd(Bytes(0), 31, 90), 1021) << "last title ends at offset 1020";
    EXPECT_EQ(PlaylistWindowStart.load(), start) << "90 is a multiple of 3";
  }
}

TEST_F(Refresh, FiveHundredTitlesMoveTheWindowOn46AtATime) {
  Client();
  player.titles = Titles(500, 20);
  for (int n = 0; n < 12; ++n) {
    fake::Fake().datagrams.clear();
    RefreshRemote(true);
    // The list starts at 41 and an entry takes 21 bytes, so 46 end at 1007 and 17 bytes are left
    // over. Twelve rounds take the start past the end: 460 is followed by 506 % 500 = 6.
    const int32_t start = (46 * n) % 500;
    StatusView s = Status(0);
    EXPECT_EQ(s.windowStart, start) << n;
    ASSERT_EQ(s.titles.size(), 46u);
    for (size_t k = 0; k < 46; ++k)
      EXPECT_EQ(s.titles[k], player.titles[(start + k) % 500]) << n << "/" << k;
    EXPECT_EQ(Bytes(0)[41], 20) << "first title at offset 41";
    EXPECT_EQ(ListEnd(Bytes(0), 41, 46), 1007) << "last title ends at offset 1006";
    EXPECT_EQ(PlaylistWindowStart.load(), (start + 46) % 500);
  }
}

TEST_F(Refresh, WindowStartPastAShrunkPlaylistComesBackToItsLastEntry) {
  Client();
  player.titles = Titles(10, 10);
  PlaylistWindowStart = 40;
  RefreshRemote(true);
  StatusView s = Status(0);
  // A start of 40 with 10 entries is cut to 9, not to 0, and the list then wraps round to entry 0.
  EXPECT_EQ(s.windowStart, 9);
  ASSERT_GE(s.titles.size(), 2u);
  EXPECT_EQ(s.titles[0], player.titles[9]);
  EXPECT_EQ(s.titles[1], player.titles[0]);
}

TEST_F(Refresh, EmptyPlaylist) {
  Client();
  player.titles = {"ghost"};  // the host still has something to say for index 0
  player.count = 0;
  PlaylistWindowStart = 7;
  RefreshRemote(true);
  const auto& d = Bytes(0);
  EXPECT_EQ(GetU32(&d[12]), 0u);
  EXPECT_EQ(GetU16(&d[18]), 0);
  EXPECT_EQ(PlaylistWindowStart.load(), 0);
  StatusView s = Status(0);
  EXPECT_EQ(s.title, "ghost");
  // The current title takes 1 + 5 bytes from offset 20, so the list would begin at 26. The title
  // is still asked for when the count is 0, but no list entry is.
  for (size_t i = 26; i < d.size(); ++i) ASSERT_EQ(d[i], 0) << "list area must be empty, " << i;
  ASSERT_EQ(fake::Fake().hostCalls.size(), 5u);
  EXPECT_EQ(fake::Fake().hostCalls[4].lParam, host::QueryTitle);
}

TEST_F(Refresh, LongTitleIsCutTo255) {
  Client();
  std::string title(300, 't');
  title[254] = 'E';
  player.titles = {title};
  RefreshRemote(true);
  const auto& d = Bytes(0);
  EXPECT_EQ(d[20], 255);
  EXPECT_EQ(d[20 + 255], 'E');
  EXPECT_EQ(d[276], 255) << "the list area begins after 1 + 255 bytes";
  StatusView s = Status(0);
  EXPECT_EQ(s.title, title.substr(0, 255));
  // The list starts at 276 and an entry takes 256 bytes: two end at 788 and a third would need
  // 1044. A one-entry playlist repeats its entry to fill the space.
  EXPECT_EQ(s.titles, (std::vector<std::string>{title.substr(0, 255), title.substr(0, 255)}));
}

// --- the folder datagram ----------------------------------------------------------

TEST_F(Refresh, NoFolderYetIsAnEmptyFolder) {
  Client();
  RefreshRemote(true);
  const auto& d = Bytes(1);
  EXPECT_EQ(d[0], KindFolder);
  EXPECT_EQ(d[3], ControlMark);
  // With no folder the entry count, the window start and the names are all zero bytes, and the
  // datagram is still sent.
  for (size_t i = 4; i < d.size(); ++i) ASSERT_EQ(d[i], 0) << i;
  EXPECT_EQ(FolderWindowStart.load(), 0);
}

TEST_F(Refresh, FolderWindowPastASmallerFolder) {
  Client();
  std::vector<FolderList> tree(2);
  for (const char* text :
       {"..=..", "Live=D:\\Music\\Rock\\Live\\", "Demos=D:\\Music\\Rock\\Demos\\"})
    tree[1].Append(text, &tree[0]);
  CurrentFolder = &tree[1];
  FolderWindowStart = 12;
  RefreshRemote(true);
  FolderView f = Folder(1);
  EXPECT_EQ(f.entryCount, 3);
  EXPECT_EQ(f.storedStart, 12);
  EXPECT_EQ(f.windowStart, 2);
  ASSERT_GE(f.names.size(), 4u);
  EXPECT_EQ(f.names[0], "Demos");
  EXPECT_EQ(f.names[1], "..");
  EXPECT_EQ(f.names[2], "Live");
  EXPECT_EQ(f.names[3], "Demos");
  // 14 bytes a lap (6 + 3 + 5) from offset 16: 72 laps end at 1024 exactly,
  // so the next datagram begins at the window start again.
  EXPECT_EQ(f.names.size(), 72u * 3);
  EXPECT_EQ(FolderWindowStart.load(), 2);
}

TEST_F(Refresh, FolderNamesAreTheTextBeforeThePathsEquals) {
  Client();
  std::vector<FolderList> tree(1);
  for (const std::string& text : {std::string("Rock=D:\\Music\\Rock\\"), std::string("..=.."),
                                  std::string("AC=DC=D:\\Music\\AC=DC\\"),
                                  std::string("no separator"), std::string(300, 'n') + "=p\\"})
    tree[0].Append(text, &tree[0]);
  CurrentFolder = &tree[0];
  RefreshRemote(true);
  const auto& d = Bytes(1);
  int p = FolderListOffset;
  const std::vector<std::string> expected = {"Rock", "..", "AC=DC", "", std::string(255, 'n')};
  for (const std::string& name : expected) {
    ASSERT_EQ(d[p], name.size()) << name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[p + 1]), d[p]), name);
    p += 1 + d[p];
  }
}

}  // namespace
}  // namespace orvanta
