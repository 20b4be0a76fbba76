#include "client/client_fixture.h"

#include "state/play_state.h"

namespace orvanta::desktop {
namespace {

StatusView At(int32_t positionMs, bool idle, int32_t lengthMs = 200000) {
  StatusView s = PlayingStatus(!idle);
  s.positionMs = positionMs;
  s.lengthMs = lengthMs;
  return s;
}

struct Step {
  char what;  // s: a status heard, a: audio heard, p: a button pressed, w: a wait
  StatusView status;
  uint8_t button;
};
struct SpaceCase {
  const char* name;
  std::vector<Step> steps;
  PlayState state;
  uint8_t space;
};
const SpaceCase SpaceCases[] = {
    {"playing", {{'s', At(5000, false), 0}}, PlayState::Playing, TransportPause},
    {"paused mid-track", {{'s', At(5000, true), 0}}, PlayState::Paused, TransportPause},
    {"paused in a stream of unknown length",
     {{'s', At(5000, true, -1000), 0}},
     PlayState::Paused,
     TransportPause},
    {"stopped, the player giving no position",
     {{'s', At(-1, true, -1000), 0}},
     PlayState::Stopped,
     TransportPlay},
    {"stopped at 0", {{'s', At(0, true), 0}}, PlayState::Stopped, TransportPlay},
    // Paused here with the position still reading 0: space resumes, it does
    // not play the track again from the start.
    {"paused here at the start of a track",
     {{'s', At(0, false), 0},
      {'p', {}, TransportPause},
      {'s', At(0, false), 0},
      {'s', At(0, true), 0}},
     PlayState::Paused,
     TransportPause},
    {"resumed elsewhere after a pause here",
     {{'s', At(0, false), 0},
      {'p', {}, TransportPause},
      {'s', At(0, true), 0},
      {'s', At(300, false), 0}},
     PlayState::Playing,
     TransportPause},
    {"stopped here after a pause",
     {{'s', At(0, false), 0},
      {'p', {}, TransportPause},
      {'s', At(0, true), 0},
      {'p', {}, TransportStop},
      {'s', At(0, true), 0}},
     PlayState::Stopped,
     TransportPlay},
    // Pressed between two tracks: the status reads idle at 0, the audio
    // says the player plays, and the pause is a pause.
    {"paused here between two tracks",
     {{'s', At(0, true), 0}, {'a', {}, 0}, {'p', {}, TransportPause}, {'s', At(0, true), 0}},
     PlayState::Paused,
     TransportPause},
    // Pressed just after next: the status between the tracks reads idle at
    // 0 and the new track's audio has not come yet; the player pauses at 0.
    {"paused here just after next",
     {{'s', At(5000, false), 0},
      {'a', {}, 0},
      {'p', {}, TransportNext},
      {'s', At(0, true), 0},
      {'w', {}, 0},
      {'p', {}, TransportPause},
      {'s', At(0, true), 0}},
     PlayState::Paused,
     TransportPause},
    // Pause on a player stopped here does nothing: it stays stopped.
    {"pause pressed just after a stop here",
     {{'s', At(5000, false), 0},
      {'a', {}, 0},
      {'p', {}, TransportStop},
      {'s', At(5000, false), 0},
      {'s', At(0, true), 0},
      {'p', {}, TransportPause},
      {'s', At(0, true), 0}},
     PlayState::Stopped,
     TransportPlay},
    // The plugin answers play before the player has opened the track; the
    // audio that follows says it plays.
    {"play answered idle, then audio",
     {{'s', At(0, true), 0}, {'a', {}, 0}},
     PlayState::Playing,
     TransportPause},
};

TEST(PlayState, TellsPlayingPausedAndStoppedApartAndSpaceNeverRestartsAPausedTrack) {
  for (const SpaceCase& c : SpaceCases) {
    SCOPED_TRACE(c.name);
    PlayStateTracker t;
    double now = 1000;
    for (const Step& s : c.steps) {
      now += 20;
      if (s.what == 's') t.HeardStatus(s.status, now);
      if (s.what == 'a') t.HeardAudio(now);
      if (s.what == 'p') t.Pressed(s.button, now);
      if (s.what == 'w') now += 400;  // a while with nothing heard
    }
    EXPECT_EQ(PlayStateName(t.state(now + 10)), std::string(PlayStateName(c.state)));
    EXPECT_EQ(int(t.ToggleButton(now + 10)), int(c.space));
  }
  // Audio that stopped coming no longer outweighs an idle status.
  PlayStateTracker t;
  t.HeardStatus(At(5000, true), 1000);
  t.HeardAudio(1010);
  EXPECT_EQ(t.state(1020), PlayState::Playing);
  EXPECT_EQ(t.state(1010 + PlayStateTracker::AudioFreshMs), PlayState::Paused);
}

TEST(PlayState, APressShowsItsEffectOnlyOnceSettled) {
  struct Case {
    const char* name;
    uint8_t button;
    StatusView before, now;
    bool shows;
  };
  StatusView nextEntry = At(0, false);
  nextEntry.currentIndex = 2;
  nextEntry.title = "Charlie";
  StatusView nextEntryOpening = nextEntry;
  nextEntryOpening.flags = StatusIdleFlag;
  const Case cases[] = {
      {"pause: paused", TransportPause, At(5000, false), At(5000, true), true},
      {"pause: still playing", TransportPause, At(5000, false), At(5020, false), false},
      {"next while playing: the next entry playing", TransportNext, At(5000, false), nextEntry,
       true},
      {"next while playing: between the tracks", TransportNext, At(5000, false), nextEntryOpening,
       false},
      {"next while stopped: the next entry, stopped", TransportNext, At(0, true), nextEntryOpening,
       true},
      {"play from stopped: playing", TransportPlay, At(0, true), At(0, false), true},
      {"play from stopped: still idle", TransportPlay, At(0, true), At(0, true), false},
      {"stop: idle", TransportStop, At(5000, false), At(0, true), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShowsEffect(c.button, c.before, c.now), c.shows);
  }
}

TEST(PlayState, StatusLinesAndJsonNameTheState) {
  struct Case {
    StatusView status;
    const char* word;
    bool paused;
  };
  const Case cases[] = {{At(5000, false), " playing ", false},
                        {At(5000, true), " paused ", true},
                        {At(-1, true, -1000), " stopped ", false},
                        {At(0, true), " stopped ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_NE(FormatState(c.status).find(c.word), std::string::npos) << FormatState(c.status);
    Json j = StatusJson(c.status);
    EXPECT_EQ(j["state"], std::string(c.word).substr(1, std::string(c.word).size() - 2));
    EXPECT_EQ(j["paused"], c.paused);
  }
}

// The line names the entry, or says the playlist is empty (playdir on a
// folder with nothing playable leaves it so), never "entry 1 of 0".
TEST(PlayState, StatusLineNamesTheEntryOrAnEmptyPlaylist) {
  StatusView some = At(5000, false);
  some.entryCount = 3;
  some.currentIndex = 1;
  StatusView none = At(0, true);
  none.entryCount = 0;
  none.currentIndex = 0;
  EXPECT_NE(FormatState(some).find(" entry 2 of 3"), std::string::npos) << FormatState(some);
  EXPECT_NE(FormatState(none).find(" playlist empty"), std::string::npos) << FormatState(none);
  EXPECT_EQ(FormatState(none).find(" entry "), std::string::npos) << FormatState(none);
}

}  // namespace
}  // namespace orvanta::desktop
