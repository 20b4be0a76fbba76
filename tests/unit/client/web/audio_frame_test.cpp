// The page decodes the audio frame with a copy of its layout (app.js's
// Frame): the page as it is served must name every offset the bridge writes
// at, with the same value, and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "audio_frame.h"
#include "web_assets.h"

namespace orvanta::web {
namespace {

// "Name: number" pairs of the page's `const Frame = Object.freeze({...})`.
std::map<std::string, long> PageFrameLayout(const std::string& js) {
  std::map<std::string, long> fields;
  std::smatch block;
  static const std::regex frame(R"(const Frame = Object\.freeze\(\{([^}]*)\}\))");
  if (!std::regex_search(js, block, frame)) return fields;
  const std::string body = block[1];
  static const std::regex field(R"(([A-Za-z]+)\s*:\s*(0x[0-9A-Fa-f]+|[0-9]+))");
  for (std::sregex_iterator it(body.begin(), body.end(), field), end; it != end; ++it)
    fields[(*it)[1]] = std::stol((*it)[2], nullptr, 0);
  return fields;
}

TEST(WebAudioFrame, PageReadsTheLayoutTheBridgeWrites) {
  const Asset* app = FindAsset("app.js");
  ASSERT_NE(app, nullptr);
  const std::string js(reinterpret_cast<const char*>(app->data), app->size);
  const std::map<std::string, long> bridge = {
      {"Kind", AudioFrameKind},
      {"KindOffset", AudioFrameKindOffset},
      {"ShapeOffset", AudioFrameShapeOffset},
      {"SegmentOffset", AudioFrameSegmentOffset},
      {"SequenceOffset", AudioFrameSequenceOffset},
      {"PositionOffset", AudioFramePositionOffset},
      {"ReservedOffset", AudioFrameReservedOffset},
      {"HeaderBytes", AudioFrameHeaderBytes},
  };
  EXPECT_EQ(PageFrameLayout(js), bridge);
}

TEST(WebAudioFrame, FieldsFollowEachOtherUpToTheSamples) {
  // Each field ends where the next begins; the samples start 4-byte aligned.
  EXPECT_EQ(AudioFrameKindOffset + 1, AudioFrameShapeOffset);
  EXPECT_EQ(AudioFrameShapeOffset + 1, AudioFrameSegmentOffset);
  EXPECT_EQ(AudioFrameSegmentOffset + 2, AudioFrameSequenceOffset);
  EXPECT_EQ(AudioFrameSequenceOffset + 4, AudioFramePositionOffset);
  EXPECT_EQ(AudioFramePositionOffset + 4, AudioFrameReservedOffset);
  EXPECT_EQ(AudioFrameReservedOffset + 4, AudioFrameHeaderBytes);
  EXPECT_EQ(AudioFrameHeaderBytes % 4, 0);
}

}  // namespace
}  // namespace orvanta::web
