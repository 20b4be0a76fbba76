// The audio frame the bridge sends its pages: its layout, its checksum and
// the blocks' shapes. The page decodes it with a copy of that layout
// (app.js's Frame): the page as it is served must name every offset the
// bridge writes at, with the same value, and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "audio_frame.h"
#include "web_assets.h"

namespace orvanta::web {
namespace {

uint16_t Le16(const std::string& s, size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}
uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(Le16(s, at)) | uint32_t(Le16(s, at + 2)) << 16;
}

TEST(WebAudioFrame, LayoutAndChecksum) {
  std::vector<int16_t> left(BlockSamples), right(BlockSamples);
  for (int i = 0; i < BlockSamples; ++i) {
    left[i] = int16_t(i * 7 - 5000);
    right[i] = int16_t(-i * 3);
  }
  desktop::PlayedBlock block{3, 0x3FFFF800u, desktop::BlockShape::MissingRight, left.data(),
                             right.data()};
  std::string f = BuildAudioFrame(block, 0xA1B2C3D4u);
  ASSERT_EQ(f.size(), size_t(AudioFrameBytes));
  EXPECT_EQ(uint8_t(f[0]), AudioFrameKind);
  EXPECT_EQ(uint8_t(f[1]), ShapeCode(desktop::BlockShape::MissingRight));
  EXPECT_EQ(Le16(f, 2), 3);
  EXPECT_EQ(Le32(f, 4), 0xA1B2C3D4u);
  EXPECT_EQ(Le32(f, 8), 0x3FFFF800u);
  EXPECT_EQ(Le32(f, 12), 0u);
  for (int i : {0, 1, 1000, BlockSamples - 1}) {
    EXPECT_EQ(int16_t(Le16(f, AudioFrameHeaderBytes + 4 * size_t(i))), left[i]) << i;
    EXPECT_EQ(int16_t(Le16(f, AudioFrameHeaderBytes + 4 * size_t(i) + 2)), right[i]) << i;
  }
  EXPECT_EQ(FrameChecksum(f),
            Fnv1a(reinterpret_cast<const uint8_t*>(f.data()) + AudioFrameHeaderBytes,
                  f.size() - AudioFrameHeaderBytes));
  // Published FNV-1a 32-bit vectors.
  EXPECT_EQ(Fnv1a(nullptr, 0), 0x811C9DC5u);
  EXPECT_EQ(Fnv1a(reinterpret_cast<const uint8_t*>("a"), 1), 0xE40C292Cu);
  EXPECT_EQ(Fnv1a(reinterpret_cast<const uint8_t*>("foobar"), 6), 0xBF9CF968u);
}

TEST(WebAudioFrame, ShapesHaveDistinctCodes) {
  std::set<uint8_t> codes;
  for (auto s :
       {desktop::BlockShape::Stereo, desktop::BlockShape::Mono, desktop::BlockShape::MissingRight,
        desktop::BlockShape::MissingLeft, desktop::BlockShape::Missing})
    codes.insert(ShapeCode(s));
  EXPECT_EQ(codes.size(), 5u);
}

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
