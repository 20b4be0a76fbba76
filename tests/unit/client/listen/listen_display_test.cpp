#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

TEST(LiveLine, FitsTheTerminalAndShowsWhatItKnows) {
  LiveFigures f;
  f.hasStatus = true;
  f.status = PlayingStatus(true);
  f.status.title = std::string(300, 'x');
  f.status.positionMs = 30000;
  f.status.lengthMs = 60000;
  f.bufferMs = 150;
  f.lost = 3;
  f.late = 1;
  for (int columns : {20, 40, 80, 200}) {
    SCOPED_TRACE(columns);
    std::string line = LiveLine(f, columns);
    EXPECT_LT(line.size(), size_t(columns));
  }
  std::string line = LiveLine(f, 120);
  EXPECT_NE(line.find("0:30/1:00"), std::string::npos) << line;
  EXPECT_NE(line.find("buf 150 ms"), std::string::npos) << line;
  EXPECT_NE(line.find("lost 3"), std::string::npos) << line;
  EXPECT_NE(line.find("late 1"), std::string::npos) << line;
  EXPECT_NE(line.find("[#####"), std::string::npos) << line;
}

// The player answers -1 for the position while stopped and -1 s for a
// length it does not know (a stream): the datagram carries -1 and -1000.
// Every display shows them as unknown, never as a negative time.
TEST(LiveLine, UnknownPositionAndLengthShowAsUnknown) {
  struct Case {
    int32_t positionMs, lengthMs;
    const char* shown;
  };
  for (const Case& c : {Case{-1, -1000, "-:--/-:--"}, Case{65000, -1000, "1:05/-:--"},
                        Case{-1, 60000, "-:--/1:00"}}) {
    LiveFigures f;
    f.hasStatus = true;
    f.status = PlayingStatus(true);
    f.status.positionMs = c.positionMs;
    f.status.lengthMs = c.lengthMs;
    const std::string line = LiveLine(f, 120);
    EXPECT_NE(line.find(c.shown), std::string::npos) << line;
    EXPECT_EQ(line.find("-0:"), std::string::npos) << line;
    EXPECT_EQ(line.find("-1:"), std::string::npos) << line;
    StatusView s = f.status;
    const std::string state = FormatState(s);
    EXPECT_EQ(state.find("-0:"), std::string::npos) << state;
    EXPECT_EQ(state.find("-1:"), std::string::npos) << state;
  }
  StatusView s = PlayingStatus(true);
  s.positionMs = -1;
  s.lengthMs = -1000;
  EXPECT_NE(FormatState(s).find(" - / - "), std::string::npos) << FormatState(s);
}

}  // namespace
}  // namespace orvanta::desktop
