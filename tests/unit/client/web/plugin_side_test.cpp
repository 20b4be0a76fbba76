#include "client/client_fixture.h"

#include <atomic>
#include <condition_variable>

#include "plugin_side.h"

namespace orvanta::web {
namespace {

using desktop::FakeClock;
using desktop::Script;
using desktop::ScriptedLink;

// A player behind the plugin that acts on pause a while after the
// plugin has answered the command, as players do.
struct SlowPlayer {
  static constexpr double ActsAfterMs = 30;
  bool paused = false;
  double pauseAt = -1;
  std::vector<uint8_t> Status() const {
    return desktop::StatusDatagram(5000, paused ? StatusIdleFlag : 0);
  }
};

TEST(WebBridge, APressShowsOnThePagesAsSoonAsItsEffectDoes) {
  FakeClock clock;
  auto script = std::make_shared<Script>();
  SlowPlayer player;
  Script* s = script.get();
  script->answer = [s, &player](const std::vector<uint8_t>& command) {
    if (command == desktop::Transport(TransportPause))
      player.pauseAt = desktop::NowMs() + SlowPlayer::ActsAfterMs;
    s->waiting.push_back(player.Status());
  };
  script->beforeReceive = [&player](double now) {
    if (player.pauseAt >= 0 && now >= player.pauseAt) player.paused = true;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<double, std::string>> states;  // fake time, status.state
  PluginEvents events;
  events.state = [&](nlohmann::json state) {
    std::lock_guard<std::mutex> lock(mutex);
    if (state["status"].is_object()) states.push_back({desktop::NowMs(), state["status"]["state"]});
    changed.notify_all();
  };
  PluginSide side(std::make_unique<ScriptedLink>(script), events);
  side.Start();
  auto shown = [&](const char* what) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] {
      return std::any_of(states.begin(), states.end(),
                         [&](const auto& st) { return st.second == what; });
    });
  };
  ASSERT_TRUE(shown("playing"));
  PageCommand pause;
  pause.kind = PageCommand::Press;
  pause.flags = TransportPause;
  ASSERT_TRUE(side.Enqueue(pause));
  const bool paused = shown("paused");
  side.Stop();
  ASSERT_TRUE(paused);

  double pressedAt = -1;
  for (size_t i = 0; i < script->sent.size(); ++i)
    if (script->sent[i] == desktop::Transport(TransportPause)) pressedAt = script->sentAt[i];
  double shownAt = -1;
  for (const auto& [at, state] : states)
    if (state == "paused" && shownAt < 0) shownAt = at;
  ASSERT_GE(pressedAt, 0);
  // Not before the player paused, and soon after: the bridge asked again.
  EXPECT_GE(shownAt - pressedAt, SlowPlayer::ActsAfterMs);
  EXPECT_LE(shownAt - pressedAt,
            SlowPlayer::ActsAfterMs + desktop::StreamKeeper::EffectAskMs + CommandIntervalMs);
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

}  // namespace
}  // namespace orvanta::web
