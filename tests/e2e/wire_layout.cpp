// Prints the wire layout as the wire module has it, as one JSON object:
// "constants" (every constant a client reads datagrams or builds commands
// with, by its C++ name) and "samples" (datagrams built by the module's own
// writers, each with what the module's readers make of it). e2e_util.py's
// reader is checked against both by test_wire_layout.py.
#include <cstdio>
#include <string>
#include <vector>

#include "proto/adpcm.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/dispatch.h"
#include "remote/refresh.h"

using namespace orvanta;

namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);  // latin-1, as the reader decodes
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Hex(const uint8_t* data, size_t length) {
  std::string out = "\"";
  char buf[4];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    out += buf;
  }
  return out + "\"";
}

std::string Texts(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + Quoted(texts[i]);
  return out + "]";
}

const char* KindName(DatagramKind kind) {
  switch (kind) {
    case DatagramKind::Audio: return "audio";
    case DatagramKind::Status: return "status";
    case DatagramKind::Folder: return "folder";
    case DatagramKind::Pcm: return "pcm";
    default: return "other";
  }
}

std::vector<std::string> Samples;

// One sample: its bytes, its kind and the fields the readers give.
void Sample(const char* name, const uint8_t* data, size_t length) {
  std::string s = "{\"name\": " + Quoted(name) + ", \"bytes\": " + Hex(data, length) +
                  ", \"kind\": \"" + KindName(KindOf(data, length)) + "\"";
  char buf[256];
  AudioView audio;
  StatusView status;
  FolderView folder;
  if (ReadAudio(data, length, audio)) {
    AdpcmState state = StateFromHeader(audio.header);
    std::snprintf(buf, sizeof buf,
                  ", \"position\": %u, \"firstChannel\": %s, \"predictor\": %d, \"index\": %u",
                  audio.position, audio.firstChannel ? "true" : "false", state.predictor,
                  state.index);
    s += buf;
  }
  if (ReadStatus(data, length, status)) {
    std::snprintf(buf, sizeof buf,
                  ", \"flags\": %u, \"positionMs\": %d, \"lengthMs\": %d, \"entryCount\": %d, "
                  "\"currentIndex\": %u, \"windowStart\": %u",
                  status.flags, status.positionMs, status.lengthMs, status.entryCount,
                  status.currentIndex, status.windowStart);
    s += buf;
    s += ", \"title\": " + Quoted(status.title) + ", \"titles\": " + Texts(status.titles);
  }
  if (ReadFolder(data, length, folder)) {
    std::snprintf(buf, sizeof buf, ", \"entryCount\": %d, \"storedStart\": %d, \"windowStart\": %d",
                  folder.entryCount, folder.storedStart, folder.windowStart);
    s += buf;
    s += ", \"names\": " + Texts(folder.names);
  }
  Samples.push_back(s + "}");
}

void Command(const char* name, const uint8_t* data, int length) {
  Samples.push_back("{\"name\": " + Quoted(name) + ", \"bytes\": " + Hex(data, length) +
                    ", \"kind\": \"command\"}");
}

// Texts for FillListArea from a vector.
bool FromList(void* context, int32_t index, const char** text, size_t* length) {
  const auto& list = *static_cast<const std::vector<std::string>*>(context);
  *text = list[index].data();
  *length = list[index].size();
  return true;
}

void BuildSamples() {
  uint8_t d[DatagramBytes + 1] = {};

  // A status with every field away from zero, a negative position, a
  // title with a byte above 127 and a list that goes round and ends on an
  // empty title (which a reader takes as padding).
  std::vector<std::string> titles = {"Alpha", "", "Caf\xe9", "Delta"};
  StatusHead head{StatusIdleFlag | StatusMonoFlag, -1234, 200000, 4, 0xABCD, 2};
  PutStatusHead(d, head);
  int p = PutShortText(d, StatusTitleOffset, "Caf\xe9 title", 10);
  FillListArea(d, p, 4, 2, FromList, &titles);
  Sample("status", d, DatagramBytes);

  // A status whose list area holds nothing.
  PutStatusHead(d, StatusHead{0, 0, 0, 0, 0, 0});
  PutShortText(d, StatusTitleOffset, "", 0);
  Sample("empty status", d, DatagramBytes);

  std::vector<std::string> names = {"one", "two", "three"};
  PutFolderHead(d, FolderHead{3, 7, 2});
  FillListArea(d, FolderListOffset, 3, 2, FromList, &names);
  Sample("folder", d, DatagramBytes);

  // Audio past the modulus, both channels; codes of a pattern.
  for (int first = 1; first >= 0; --first) {
    for (int i = 0; i < DatagramBytes; ++i) d[i] = static_cast<uint8_t>(i * 37 + first);
    d[MarkByteOffset] = 0;
    PutAudioPrefix(d, 3 * AudioPositionModulus + 5 * BlockSamples, first != 0,
                   MakeAdpcmHeader(-30000, 2000));
    Sample(first ? "audio, first channel" : "audio, second channel", d, DatagramBytes);
  }

  // The lossless form's datagram, and one a byte short of it.
  {
    std::vector<uint8_t> pcm(PcmDatagramBytes + 1);
    std::vector<int16_t> samples(BlockSamples, 0x1234);
    PutPcmPart(pcm.data(), 4096, 1, samples.data(), samples.data());
    Sample("pcm", pcm.data(), PcmDatagramBytes);
    Sample("pcm, a byte short", pcm.data(), PcmDatagramBytes - 1);
  }

  // What a reader must not take for any of the plugin's kinds.
  PutStatusHead(d, StatusHead{});
  d[0] = 2;
  Sample("control mark, unknown kind", d, DatagramBytes);
  PutStatusHead(d, StatusHead{});
  d[MarkByteOffset] = ControlMark | FirstChannelFlag;
  Sample("control mark with the first channel flag", d, DatagramBytes);
  PutStatusHead(d, StatusHead{});
  Sample("a byte short", d, DatagramBytes - 1);
  Sample("a byte long", d, DatagramBytes + 1);

  uint8_t c[CommandBufferBytes] = {};
  Command("transport 0x1f", c, BuildTransportCommand(c, 0x1F));
  Command("transport next", c, BuildTransportCommand(c, TransportNext));
  Command("browse play 0x123456", c, BuildBrowseCommand(c, BrowsePlay, 0x123456));
  Command("browse enter 0x7654321", c, BuildBrowseCommand(c, BrowseEnter, 0x7654321));
}

}  // namespace

struct Constant {
  const char* name;
  long long value;
};

const Constant Constants[] = {
#define C(x) \
  { #x, static_cast < long long>(x) }
    C(RemotePort),
    C(BlockSamples),
    C(DatagramBytes),
    C(CommandBufferBytes),
    C(TextAreaEnd),
    C(ShortTextMax),
    C(MarkByteOffset),
    C(ControlMark),
    C(FirstChannelFlag),
    C(KindStatus),
    C(KindFolder),
    C(KindPcm),
    C(PcmDatagramBytes),
    C(AudioPositionModulus),
    C(AudioPositionOffset),
    C(AudioHeaderOffset),
    C(AudioCodesOffset),
    C(StatusFlagsOffset),
    C(StatusPositionOffset),
    C(StatusLengthOffset),
    C(StatusCountOffset),
    C(StatusIndexOffset),
    C(StatusWindowOffset),
    C(StatusTitleOffset),
    C(StatusIdleFlag),
    C(StatusMonoFlag),
    C(FolderCountOffset),
    C(FolderStoredStartOffset),
    C(FolderWindowOffset),
    C(FolderListOffset),
    C(BrowseMark),
    C(TransportPrev),
    C(TransportPlay),
    C(TransportPause),
    C(TransportStop),
    C(TransportNext),
    C(BrowseEnter),
    C(BrowsePlay),
    C(BrowseOperationShift),
    C(BrowseIndexMask),
    C(FirstClientPort),
    C(CommandBurst),
    C(CommandIntervalMs),
    C(RefreshIntervalMs),
    C(RefreshHostBudgetMs),
    {"ButtonPrev", static_cast<long long>(host::ButtonPrev)},
    {"ButtonPlay", static_cast<long long>(host::ButtonPlay)},
    {"ButtonPause", static_cast<long long>(host::ButtonPause)},
    {"ButtonStop", static_cast<long long>(host::ButtonStop)},
    {"ButtonNext", static_cast<long long>(host::ButtonNext)},
#undef C
};

int main() {
  BuildSamples();
  std::printf("{\n  \"constants\": {\n");
  const size_t n = sizeof Constants / sizeof Constants[0];
  for (size_t i = 0; i < n; ++i)
    std::printf("    \"%s\": %lld%s\n", Constants[i].name, Constants[i].value,
                i + 1 < n ? "," : "");
  std::printf("  },\n  \"samples\": [\n");
  for (size_t i = 0; i < Samples.size(); ++i)
    std::printf("    %s%s\n", Samples[i].c_str(), i + 1 < Samples.size() ? "," : "");
  std::printf("  ]\n}\n");
  return 0;
}
