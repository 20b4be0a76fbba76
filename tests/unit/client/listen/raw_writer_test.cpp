#include "client/client_fixture.h"

namespace orvanta::desktop {
namespace {

int16_t Sample(const std::vector<uint8_t>& bytes, size_t frame, int channel) {
  const size_t at = frame * 4 + size_t(channel) * 2;
  return int16_t(uint16_t(bytes[at] | bytes[at + 1] << 8));
}

// listen --raw FILE: every block as s16le stereo frames, nothing else; a
// block lost in the middle is written as the fade to silence, so the file
// is as long as the stream; a block missing its second channel carries
// the first on both.
TEST(RawOutput, WritesEveryBlockAsLittleEndianStereoAndALostOneConcealed) {
  const std::string path = TempPath("orvanta_raw.pcm");
  std::remove(path.c_str());
  auto script = std::make_shared<Script>();
  // Blocks 0..7 stereo but block 3 lost entirely and block 5's second channel.
  for (uint32_t k = 0; k < 8; ++k) {
    if (k == 3) continue;
    script->waiting.push_back(AudioDatagram(k * B, true));
    if (k != 5) script->waiting.push_back(AudioDatagram(k * B, false));
  }
  Outcome run = RunWith({"listen", "--raw", path.c_str(), "--seconds", "0.3"}, script);
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("raw: " + path + " (" + std::to_string(8 * B) +
                         " frames, 1 blocks concealed)"),
            std::string::npos)
      << run.out;
  const std::vector<uint8_t> bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), size_t(8) * B * 4);
  for (uint32_t k = 0; k < 8; ++k) {
    SCOPED_TRACE("block " + std::to_string(k));
    const size_t at = size_t(k) * B;
    if (k == 3) {
      // Faded from the last frame to silence within the fade, then silent.
      for (uint32_t i = BlockRenderer::FadeFrames; i < B; i += 97) {
        ASSERT_EQ(Sample(bytes, at + i, 0), 0);
        ASSERT_EQ(Sample(bytes, at + i, 1), 0);
      }
      continue;
    }
    const std::vector<int16_t> l = Decoded(k * B, true);
    const std::vector<int16_t> r = k == 5 ? l : Decoded(k * B, false);
    // Past the fade-in after the lost block, the samples as decoded.
    for (uint32_t i = k == 4 ? BlockRenderer::FadeFrames : 0; i < B; i += 89) {
      ASSERT_EQ(Sample(bytes, at + i, 0), l[i]) << i;
      ASSERT_EQ(Sample(bytes, at + i, 1), r[i]) << i;
    }
  }
  std::remove(path.c_str());
}

TEST(RawOutput, ItsFailuresAndConflicts) {
  struct Case {
    std::vector<const char*> args;
    int exit;
    const char* err;
  };
  const Case cases[] = {
      {{"listen", "--raw", "/dev/full", "--seconds", "5"}, 1, "write failed"},
      {{"listen", "--raw", "/no/such/dir/x.pcm", "--seconds", "1"}, 1, "/no/such/dir/x.pcm"},
      {{"listen", "--raw", "-", "--wav", "-", "--seconds", "1"}, 2, "both want standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    auto script = std::make_shared<Script>();
    Feed(std::string(12, 'S'),
         [&](const std::vector<uint8_t>& d) { script->waiting.push_back(d); });
    Outcome run = RunWith(c.args, script);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // It ends at the failure, not at the end of its --seconds.
    EXPECT_LT(run.tookMs, 1000) << run.tookMs;
  }
}

// --bridge: the connector is handed the bridge's URL in place of the host.
TEST(RawOutput, BridgeUrlGoesToTheConnector) {
  auto script = std::make_shared<Script>();
  Outcome run = RunWith({"listen", "--bridge", "http://127.0.0.1:8093/", "--host", "192.0.2.9",
                         "--seconds", "0.05"},
                        script);
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.host, "http://127.0.0.1:8093/");
}

}  // namespace
}  // namespace orvanta::desktop
