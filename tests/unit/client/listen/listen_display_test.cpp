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

}  // namespace
}  // namespace orvanta::desktop
