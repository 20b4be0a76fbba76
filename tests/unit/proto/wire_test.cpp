#include "proto/wire.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace orvanta {
namespace {

using Datagram = std::array<uint8_t, DatagramBytes>;

bool AllZero(const Datagram& d, int from, int to) {
  for (int i = from; i < to; ++i)
    if (d[i] != 0) return false;
  return true;
}

// --- audio ------------------------------------------------------------------

struct PositionCase {
  uint32_t streamPos;
  uint32_t sent;  // position field without the channel flag
};

class AudioPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(AudioPosition, TravelsModulo2To30AndOnlyTheFirstChannelIsFlagged) {
  const PositionCase c = GetParam();
  const AdpcmHeader header = 0x0058FF80;  // first sample -128, index 88
  for (bool first : {true, false}) {
    Datagram d{};
    PutAudioPrefix(d.data(), c.streamPos, first, header);
    uint32_t word = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
    EXPECT_EQ(word & 0x3FFFFFFF, c.sent);
    EXPECT_EQ(d[3] & ControlMark, 0) << "bit 6 of byte 3 must stay clear";
    EXPECT_EQ((d[3] & FirstChannelFlag) != 0, first);
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 4, d.begin() + 8),
              (std::vector<uint8_t>{0x80, 0xFF, 88, 0}));

    EXPECT_EQ(KindOf(d.data(), d.size()), DatagramKind::Audio);
    AudioView view{};
    ASSERT_TRUE(ReadAudio(d.data(), d.size(), view));
    EXPECT_EQ(view.position, c.sent);
    EXPECT_EQ(view.firstChannel, first);
    EXPECT_EQ(view.header, header);
    EXPECT_EQ(view.codes, d.data() + AudioCodesOffset);
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, AudioPosition,
                         ::testing::Values(PositionCase{0, 0}, PositionCase{2048, 2048},
                                           PositionCase{(1u << 30) - 2048, (1u << 30) - 2048},
                                           PositionCase{1u << 30, 0}, PositionCase{1u << 31, 0},
                                           PositionCase{0xFFFFF800u, (1u << 30) - 2048}));

// --- short texts and list areas ----------------------------------------------

TEST(ShortText, LongTextIsCutTo255AndEmptyTextIsOneByte) {
  Datagram d{};
  std::string longText(300, 'x');
  longText[254] = 'L';
  longText[255] = 'M';
  EXPECT_EQ(PutShortText(d.data(), 20, longText.data(), longText.size()), 20 + 256);
  EXPECT_EQ(d[20], 255);
  EXPECT_EQ(d[21 + 254], 'L');
  EXPECT_EQ(d[21 + 255], 0) << "byte 256 of the text must not be written";

  Datagram e{};
  e[40] = 0xAA;
  EXPECT_EQ(PutShortText(e.data(), 40, "", 0), 41);
  EXPECT_EQ(e[40], 0);
}

struct Entries {
  explicit Entries(std::vector<std::string> t = {}) : texts(std::move(t)) {}
  std::vector<std::string> texts;
  std::vector<int32_t> asked;
  int32_t failAt = -1;  // this index answers "abandon"
};

bool EntryText(void* context, int32_t index, const char** text, size_t* length) {
  auto* e = static_cast<Entries*>(context);
  e->asked.push_back(index);
  if (index == e->failAt) return false;
  const std::string& s = e->texts.at(static_cast<size_t>(index));
  *text = s.data();
  *length = s.size();
  return true;
}

// Walks the short texts of an area from p up to TextAreaEnd.
std::vector<std::string> TextsAt(const Datagram& d, int p, int* end) {
  std::vector<std::string> out;
  while (p < TextAreaEnd && p + 1 + d[p] <= TextAreaEnd && d[p] != 0) {
    out.emplace_back(reinterpret_cast<const char*>(&d[p + 1]), d[p]);
    p += 1 + d[p];
  }
  *end = p;
  return out;
}

TEST(ListArea, ThreeShortTitlesRepeatUntilTheNextWouldPassOffset1023) {
  Entries e{{"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc"}};
  Datagram d{};
  ListFill fill = FillListArea(d.data(), 16, 3, 2, EntryText, &e);
  ASSERT_TRUE(fill.complete);
  int end = 0;
  std::vector<std::string> texts = TextsAt(d, 16, &end);
  // 11 bytes a text: 91 fit from 16 (up to byte 1016); the 92nd would need 1017..1027.
  ASSERT_EQ(texts.size(), 91u);
  for (size_t k = 0; k < texts.size(); ++k) EXPECT_EQ(texts[k], e.texts[(2 + k) % 3]) << k;
  EXPECT_EQ(end, 1017);
  EXPECT_TRUE(AllZero(d, 1017, DatagramBytes));
  EXPECT_EQ(fill.stoppedAt, (2 + 91) % 3) << "the entry that did not fit opens the next one";
  EXPECT_EQ(e.asked.size(), 92u) << "the text that did not fit was fetched too";
}

TEST(ListArea, TextOf300BytesTakes256BytesAndTheFirstMisfitEndsTheList) {
  // From 700: 256 bytes for the long name, then 68 bytes left: "short"
  // fits once, the long one does not, and the 1-byte one after it is not tried.
  Entries e{{std::string(300, 'n'), "short", std::string(300, 'm'), "z"}};
  Datagram d{};
  ListFill fill = FillListArea(d.data(), 700, 4, 0, EntryText, &e);
  ASSERT_TRUE(fill.complete);
  EXPECT_EQ(d[700], 255);
  EXPECT_EQ(d[956], 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[957]), 5), "short");
  EXPECT_TRUE(AllZero(d, 962, DatagramBytes));
  EXPECT_EQ(fill.stoppedAt, 2);
  EXPECT_EQ(e.asked, (std::vector<int32_t>{0, 1, 2}));
}

TEST(ListArea, TextEndingExactlyAt1024Fits) {
  Entries exact{{std::string(9, 'e')}};
  Datagram d{};
  // 1014 + 1 + 9 == 1024: fits; then again 1024 + 1 + 9 does not.
  ListFill fill = FillListArea(d.data(), 1014, 1, 0, EntryText, &exact);
  ASSERT_TRUE(fill.complete);
  EXPECT_EQ(d[1014], 9);
  EXPECT_EQ(d[1023], 'e');
  EXPECT_TRUE(AllZero(d, 1024, DatagramBytes));
  EXPECT_EQ(exact.asked.size(), 2u);
}

TEST(ListArea, EmptyListWritesNothingAndAsksForNothing) {
  Entries e;
  Datagram d{};
  ListFill fill = FillListArea(d.data(), 21, 0, 0, EntryText, &e);
  EXPECT_TRUE(fill.complete);
  EXPECT_EQ(fill.stoppedAt, 0);
  EXPECT_TRUE(e.asked.empty());
  EXPECT_TRUE(AllZero(d, 0, DatagramBytes));
}

TEST(ListArea, EmptyTextsFillEveryByteUpTo1024) {
  Entries e{{"", ""}};
  Datagram d{};
  d.fill(0xEE);
  ListFill fill = FillListArea(d.data(), 1000, 2, 1, EntryText, &e);
  ASSERT_TRUE(fill.complete);
  for (int i = 1000; i < 1024; ++i) EXPECT_EQ(d[i], 0) << i;
  EXPECT_EQ(d[1024], 0xEE);
  EXPECT_EQ(fill.stoppedAt, (1 + 24) % 2);
}

TEST(ListArea, TextSourceCanAbandonTheDatagram) {
  Entries e{{"one", "two", "three"}};
  e.failAt = 2;
  Datagram d{};
  ListFill fill = FillListArea(d.data(), 16, 3, 0, EntryText, &e);
  EXPECT_FALSE(fill.complete);
  EXPECT_EQ(e.asked, (std::vector<int32_t>{0, 1, 2}));
}

TEST(WindowStart, IsBroughtIntoRange) {
  struct Case {
    int32_t start, count, expected;
  };
  const Case cases[] = {
      {40, 10, 9}, {9, 10, 9},
      {0, 10, 0},  {-5, 10, 0},
      {12, 3, 2},  {7, 0, 0},
      {7, -4, 0},  {INT32_MAX, INT32_MIN, 0},
      {5, 1, 0},   {INT32_MAX, INT32_MAX, INT32_MAX - 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClampWindowStart(c.start, c.count), c.expected) << c.start << " of " << c.count;
}

// Each little-endian reader takes exactly its bytes, lowest first, and
// never the byte after them.
TEST(LittleEndian, ReadersTakeTheirOwnBytesLowestFirst) {
  const uint8_t bytes[] = {0xF1, 0x82, 0x93, 0xA4, 0xB5};
  EXPECT_EQ(GetU16(bytes), 0x82F1u);
  EXPECT_EQ(GetU24(bytes), 0x9382F1u);
  EXPECT_EQ(GetU24(bytes + 2), 0xB5A493u);
  EXPECT_EQ(GetU32(bytes), 0xA49382F1u);
  uint8_t out[4] = {};
  PutU32(out, 0xA49382F1u);
  EXPECT_EQ(GetU24(out), 0x9382F1u);
}

// --- commands ---------------------------------------------------------------

struct CommandCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool browse;
  uint8_t flags;
  uint32_t word;
};

TEST(Commands, ParseTransportAndBrowseForms) {
  const CommandCase cases[] = {
      {"nothing asked", {0, 0, 0, 0}, false, 0, 0},
      {"prev to next", {0x1F, 0, 0, 0}, false, 0x1F, 0},
      // only bits 0-4 of byte 0 press: FE FF FF FF is play, pause, stop, next
      {"FE FF FF FF is transport", {0xFE, 0xFF, 0xFF, 0xFF}, false, 0x1E, 0},
      {"bits 5-7 ignored", {0xF0, 0, 0, 0}, false, 0x10, 0},
      {"bytes 1-3 ignored", {0x02, 0x01, 0x80, 0x80}, false, 0x02, 0},
      {"enter 5", {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 1}, true, 0, 0x01000005},
      {"operation 3", {0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 3}, true, 0, 0x03000005},
      {"largest index", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2}, true, 0, 0x02FFFFFF},
      {"bytes after 4 ignored", {0x04, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 9}, false, 0x04, 0},
      {"bytes after 8 ignored",
       {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 2, 0xAA, 0xBB},
       true,
       0,
       0x02000001},
      // shorter datagrams: the missing bytes are zero
      {"empty", {}, false, 0, 0},
      {"one byte", {0x10}, false, 0x10, 0},
      {"three FF bytes", {0xFF, 0xFF, 0xFF}, false, 0x1F, 0},
      {"browse mark only", {0xFF, 0xFF, 0xFF, 0xFF}, true, 0, 0},
      {"browse, one index byte", {0xFF, 0xFF, 0xFF, 0xFF, 5}, true, 0, 5},
      {"browse, no operation byte", {0xFF, 0xFF, 0xFF, 0xFF, 5, 1, 2}, true, 0, 0x00020105},
  };
  for (const CommandCase& c : cases) {
    Command cmd = ParseCommand(c.bytes.data(), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(cmd.browse, c.browse) << c.what;
    if (c.browse) {
      EXPECT_EQ(cmd.browseWord, c.word) << c.what;
    } else {
      EXPECT_EQ(cmd.transportFlags, c.flags) << c.what;
    }
  }
}

TEST(Commands, LongDatagramIsReadByItsFirstBytesOnly) {
  std::vector<uint8_t> bytes(200, 0xEE);
  const uint8_t head[8] = {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 1};
  std::copy(head, head + 8, bytes.begin());
  Command cmd = ParseCommand(bytes.data(), 200);
  EXPECT_TRUE(cmd.browse);
  EXPECT_EQ(cmd.browseWord, 0x01000003u);
}

TEST(Commands, NegativeLengthReadsAsEmpty) {
  const uint8_t junk[8] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 1, 1};
  Command cmd = ParseCommand(junk, -1);
  EXPECT_FALSE(cmd.browse);
  EXPECT_EQ(cmd.transportFlags, 0);
}

TEST(Commands, BuildersLayTheBytesDown) {
  uint8_t out[16];
  std::fill(std::begin(out), std::end(out), 0xCC);
  ASSERT_EQ(BuildTransportCommand(out, TransportPlay | TransportNext), 4);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0x12, 0, 0, 0, 0xCC}));

  ASSERT_EQ(BuildBrowseCommand(out, BrowseEnter, 5), 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 9),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 1, 0xCC}));

  // An index wider than 24 bits keeps its low 24 bits; the operation is intact.
  ASSERT_EQ(BuildBrowseCommand(out, BrowsePlay, 0x01ABCDEF), 8);
  Command cmd = ParseCommand(out, 8);
  EXPECT_TRUE(cmd.browse);
  EXPECT_EQ(cmd.browseWord, 0x02ABCDEFu);
}

// --- readers ----------------------------------------------------------------

TEST(Readers, KindByByteThreeAndByteZero) {
  struct Case {
    uint8_t byte0, byte3;
    size_t length;
    DatagramKind kind;
  };
  const Case cases[] = {
      {0, 0x40, DatagramBytes, DatagramKind::Status},
      {1, 0x40, DatagramBytes, DatagramKind::Folder},
      {2, 0x40, DatagramBytes, DatagramKind::Unknown},  // pcm is longer
      {2, 0x40, PcmDatagramBytes, DatagramKind::Pcm},
      {2, 0xC0, PcmDatagramBytes, DatagramKind::Unknown},
      {1, 0x40, PcmDatagramBytes, DatagramKind::Unknown},
      {3, 0x40, DatagramBytes, DatagramKind::Unknown},
      {0, 0xC0, DatagramBytes, DatagramKind::Unknown},
      {0, 0x80, DatagramBytes, DatagramKind::Audio},
      {7, 0x3F, DatagramBytes, DatagramKind::Audio},
      {0, 0x40, DatagramBytes - 1, DatagramKind::Unknown},
      {0, 0x00, 4, DatagramKind::Unknown},
  };
  for (const Case& c : cases) {
    Datagram d{};
    d[0] = c.byte0;
    d[3] = c.byte3;
    EXPECT_EQ(KindOf(d.data(), c.length), c.kind)
        << int(c.byte0) << "/" << int(c.byte3) << "/" << c.length;
  }
}

TEST(Readers, StatusFieldsAtTheirOffsets) {
  Datagram d{};
  const uint8_t head[] = {0,    0x03, 0,    0x40,  // kind, flags
                          0x10, 0x27, 0,    0,     // 10000 ms
                          0x18, 0xFC, 0xFF, 0xFF,  // -1000 ms
                          0x01, 0x00, 0x01, 0x00,  // 65537 entries
                          0x01, 0x00, 0x09, 0x00,  // index 1, start 9
                          3,    'c',  'u',  'r',  2, 'a', 'b', 0, 1, 'z'};
  std::copy(std::begin(head), std::end(head), d.begin());
  StatusView s;
  ASSERT_TRUE(ReadStatus(d.data(), d.size(), s));
  EXPECT_EQ(s.flags, 0x03);
  EXPECT_EQ(s.positionMs, 10000);
  EXPECT_EQ(s.lengthMs, -1000);
  EXPECT_EQ(s.entryCount, 65537);
  EXPECT_EQ(s.currentIndex, 1);
  EXPECT_EQ(s.windowStart, 9);
  EXPECT_EQ(s.title, "cur");
  EXPECT_EQ(s.titles, (std::vector<std::string>{"ab", "", "z"}));

  FolderView f;
  EXPECT_FALSE(ReadFolder(d.data(), d.size(), f));
}

TEST(Readers, FolderFieldsAndATextRunningPastTheAreaIsNotRead) {
  Datagram d{};
  d[0] = KindFolder;
  d[3] = ControlMark;
  PutU32(&d[4], 3);
  PutU32(&d[8], 12);
  PutU32(&d[12], 2);
  PutShortText(d.data(), 16, "Jazz", 4);
  d[1020] = 10;  // would end at 1031: not part of the area
  FolderView f;
  ASSERT_TRUE(ReadFolder(d.data(), d.size(), f));
  EXPECT_EQ(f.entryCount, 3);
  EXPECT_EQ(f.storedStart, 12);
  EXPECT_EQ(f.windowStart, 2);
  EXPECT_EQ(f.names, (std::vector<std::string>{"Jazz"}));
}

// The lossless form: each part alone gives its slice of the block, in order,
// at the position of its first frame.
TEST(Pcm, PartsCarryTheBlockSlicedInOrderAndReadBack) {
  std::vector<int16_t> left(BlockSamples), right(BlockSamples);
  for (int i = 0; i < BlockSamples; ++i) {
    left[i] = static_cast<int16_t>(i * 31 - 32768);
    right[i] = static_cast<int16_t>(32767 - i * 17);
  }
  struct Case {
    bool mono;
    int parts;
    int frames;
  };
  for (const Case& c :
       {Case{false, PcmStereoParts, PcmPartFrames}, Case{true, PcmMonoParts, 2 * PcmPartFrames}}) {
    SCOPED_TRACE(c.mono ? "mono" : "stereo");
    const uint32_t block = AudioPositionModulus - BlockSamples;  // the last block before the wrap
    std::vector<int16_t> gotLeft, gotRight;
    for (int part = 0; part < c.parts; ++part) {
      std::vector<uint8_t> d(PcmDatagramBytes);
      PutPcmPart(d.data(), block, part, left.data(), c.mono ? nullptr : right.data());
      EXPECT_EQ(KindOf(d.data(), d.size()), DatagramKind::Pcm);
      PcmView v{};
      ASSERT_TRUE(ReadPcm(d.data(), d.size(), v));
      EXPECT_EQ(v.mono, c.mono);
      EXPECT_EQ(v.part, part);
      EXPECT_EQ(v.frames(), c.frames);
      EXPECT_EQ(v.blockPosition, block);
      EXPECT_EQ(v.position(), block + static_cast<uint32_t>(part * c.frames));
      for (int i = 0; i < v.frames(); ++i) {
        const int step = c.mono ? 2 : 4;
        gotLeft.push_back(static_cast<int16_t>(GetU16(v.samples + step * i)));
        if (!c.mono) gotRight.push_back(static_cast<int16_t>(GetU16(v.samples + step * i + 2)));
      }
    }
    EXPECT_EQ(gotLeft, left);
    if (!c.mono) {
      EXPECT_EQ(gotRight, right);
    }
  }
}

TEST(Pcm, APartPastTheBlockOrAnotherKindIsNotRead) {
  std::vector<int16_t> samples(BlockSamples, 7);
  std::vector<uint8_t> d(PcmDatagramBytes);
  PutPcmPart(d.data(), 0, 0, samples.data(), nullptr);
  PcmView v{};
  d[PcmPartOffset] = PcmMonoParts;  // past mono's parts
  EXPECT_FALSE(ReadPcm(d.data(), d.size(), v));
  d[PcmFlagsOffset] = 0;  // stereo has more
  EXPECT_TRUE(ReadPcm(d.data(), d.size(), v));
  d[PcmPartOffset] = PcmStereoParts;
  EXPECT_FALSE(ReadPcm(d.data(), d.size(), v));
  d[PcmPartOffset] = 0;
  EXPECT_FALSE(ReadPcm(d.data(), d.size() - 1, v));
  d[0] = KindStatus;
  EXPECT_FALSE(ReadPcm(d.data(), d.size(), v));
}

}  // namespace
}  // namespace orvanta
