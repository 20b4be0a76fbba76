#include "listen/form_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanta::desktop {
namespace {

using Heard = FormWatch::Heard;

// Kinds as they come: A audio (ADPCM), P pcm, S status, F folder. What is
// said, once: the first thing said, after how many datagrams (0: nothing).
TEST(FormWatch, SaysOnceWhichFormCame) {
  struct Case {
    const char* name;
    bool asked;
    std::string kinds;
    Heard said;
    size_t after;
  };
  const std::string eightAudio(FormWatch::AdpcmBeforeFallback, 'A');
  const Case cases[] = {
      {"pcm at once", true, "SFPPPP", Heard::Lossless, 3},
      {"a few ADPCM while the plugin switches", true, "AAAAPAAAA", Heard::Lossless, 5},
      {"ADPCM alone: an older plugin", true, eightAudio + "AAAP", Heard::NoLossless, 8},
      {"status and folders are no audio", true, "SSSSSSSSSSFFFFFFFFFF", Heard::Nothing, 0},
      {"not asked", false, eightAudio + "PP", Heard::Nothing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormWatch watch(c.asked);
    Heard first = Heard::Nothing;
    size_t at = 0, told = 0;
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const char k = c.kinds[i];
      const DatagramKind kind = k == 'A'   ? DatagramKind::Audio
                                : k == 'P' ? DatagramKind::Pcm
                                : k == 'S' ? DatagramKind::Status
                                           : DatagramKind::Folder;
      const Heard heard = watch.Take(kind);
      if (heard == Heard::Nothing) continue;
      ++told;
      if (first == Heard::Nothing) {
        first = heard;
        at = i + 1;
      }
    }
    EXPECT_EQ(first, c.said);
    EXPECT_EQ(at, c.after);
    EXPECT_LE(told, 1u);
  }
}

}  // namespace
}  // namespace orvanta::desktop
