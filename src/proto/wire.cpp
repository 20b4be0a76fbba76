#include "proto/wire.h"

#include <algorithm>
#include <cstring>

namespace orvanta {

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

uint16_t GetU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t GetU24(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16);
}

// Each byte is widened before its shift: a top byte of 0x80 or more, left as an int, would be
// shifted into the sign bit.
uint32_t GetU32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void PutAudioPrefix(uint8_t* datagram, uint32_t streamPos, bool firstChannel, AdpcmHeader header) {
  // Modulo 2^30: a client sees a stream longer than that restart at 0, as
  // after a Flush, instead of audio that reads as a control datagram.
  PutU32(datagram + AudioPositionOffset, streamPos % AudioPositionModulus);
  // Has to follow the position, whose top byte shares this place and would overwrite the flag.
  // Position 2^30 - 1 leaves 0x3F here, and the flag makes it 0xBF.
  if (firstChannel) datagram[MarkByteOffset] |= FirstChannelFlag;
  PutU32(datagram + AudioHeaderOffset, header);
}

void PutStatusHead(uint8_t* datagram, const StatusHead& head) {
  // Zeroing comes first so that bytes no text reaches stay 0; ReadListArea reads those as padding.
  std::memset(datagram, 0, DatagramBytes);
  datagram[0] = KindStatus;
  datagram[MarkByteOffset] = ControlMark;
  datagram[StatusFlagsOffset] = head.flags;
  PutU32(datagram + StatusPositionOffset, static_cast<uint32_t>(head.positionMs));
  PutU32(datagram + StatusLengthOffset, static_cast<uint32_t>(head.lengthMs));
  PutU32(datagram + StatusCountOffset, static_cast<uint32_t>(head.entryCount));
  PutU16(datagram + StatusIndexOffset, head.currentIndex);
  PutU16(datagram + StatusWindowOffset, head.windowStart);
}

void PutFolderHead(uint8_t* datagram, const FolderHead& head) {
  std::memset(datagram, 0, DatagramBytes);
  datagram[0] = KindFolder;
  datagram[MarkByteOffset] = ControlMark;
  PutU32(datagram + FolderCountOffset, static_cast<uint32_t>(head.entryCount));
  PutU32(datagram + FolderStoredStartOffset, static_cast<uint32_t>(head.storedStart));
  PutU32(datagram + FolderWindowOffset, static_cast<uint32_t>(head.windowStart));
}

// Does not check the end of the buffer: the caller must leave room for 1 + min(length, 255) bytes
// at offset. text is not touched when length is 0.
int PutShortText(uint8_t* datagram, int offset, const char* text, size_t length) {
  size_t n = std::min(length, ShortTextMax);
  datagram[offset] = static_cast<uint8_t>(n);
  if (n > 0) std::memcpy(datagram + offset + 1, text, n);
  return offset + 1 + static_cast<int>(n);
}

// start must lie in 0..count-1 when count is positive, as ClampWindowStart gives it. The list
// wraps and may repeat: count 3 from start 2 writes 2, 0, 1, 2 and so on until the area is full.
// Even an empty text uses its length byte, so p always advances and the loop ends. With count 0 or
// less nothing is written and start comes back as stoppedAt.
ListFill FillListArea(uint8_t* datagram, int p, int32_t count, int32_t start, EntryTextFn text,
                      void* context) {
  int32_t i = start;
  while (count > 0) {
    const char* entry = nullptr;
    size_t length = 0;
    // What was already written stays in the datagram, so the caller must look at complete before
    // using it.
    if (!text(context, i, &entry, &length)) return {false, i};
    size_t n = std::min(length, ShortTextMax);
    // The first text that does not fit ends the list; no shorter one is tried.
    if (p + 1 + static_cast<int>(n) > TextAreaEnd) break;
    p = PutShortText(datagram, p, entry, n);
    // i is below count, so i + 1 cannot overflow even when count is INT32_MAX.
    i = (i + 1) % count;
  }
  return {true, i};
}

// Start 7 of 5 entries becomes 4. The lower bound is applied last, so an empty list gives 0 and
// not -1.
int32_t ClampWindowStart(int32_t start, int32_t count) {
  // 64-bit so that a host answering INT32_MIN entries cannot overflow count - 1.
  int64_t s = std::min<int64_t>(start, static_cast<int64_t>(count) - 1);
  return static_cast<int32_t>(std::max<int64_t>(s, 0));
}

Command ParseCommand(const uint8_t* data, int length) {
  // Only the first 8 bytes ever matter; a shorter datagram reads as if
  // padded with zeros.
  uint8_t head[8] = {};
  int n = std::clamp(length, 0, std::min<int>(CommandBufferBytes, sizeof head));
  if (n > 0) std::memcpy(head, data, n);

  Command command{};
  command.browse = GetU32(head) == BrowseMark;
  if (command.browse) {
    command.browseWord = GetU32(head + 4);
  } else {
    command.transportFlags = head[0] & TransportButtonBits;
  }
  return command;
}

// The flags fill only the low byte, so the word is at most 0xFF and cannot be mistaken for
// BrowseMark.
int BuildTransportCommand(uint8_t* out, uint8_t flags) {
  PutU32(out, flags);
  return 4;
}

int BuildBrowseCommand(uint8_t* out, uint8_t operation, uint32_t index) {
  PutU32(out, BrowseMark);
  PutU32(out + 4,
         (static_cast<uint32_t>(operation) << BrowseOperationShift) | (index & BrowseIndexMask));
  return 8;
}

// --- readers ----------------------------------------------------------------

DatagramKind KindOf(const uint8_t* datagram, size_t length) {
  // The length is compared before any byte is read, so a short or empty datagram is never indexed.
  if (length == static_cast<size_t>(PcmDatagramBytes) && datagram[0] == KindPcm &&
      datagram[MarkByteOffset] == ControlMark)
    return DatagramKind::Pcm;
  if (length != static_cast<size_t>(DatagramBytes)) return DatagramKind::Unknown;
  uint8_t mark = datagram[MarkByteOffset];
  // Bit 6 alone decides for audio, since bit 7 may be set by FirstChannelFlag. A control mark must
  // match exactly: 0xC0 has both bits and is Unknown.
  if ((mark & ControlMark) == 0) return DatagramKind::Audio;
  if (mark != ControlMark) return DatagramKind::Unknown;
  if (datagram[0] == KindStatus) return DatagramKind::Status;
  if (datagram[0] == KindFolder) return DatagramKind::Folder;
  return DatagramKind::Unknown;
}

// out.codes points into datagram, so the view is good only while that buffer is kept unchanged.
bool ReadAudio(const uint8_t* datagram, size_t length, AudioView& out) {
  if (KindOf(datagram, length) != DatagramKind::Audio) return false;
  uint32_t word = GetU32(datagram + AudioPositionOffset);
  // The remainder strips the top two bits, and FirstChannelFlag with them.
  out.position = word % AudioPositionModulus;
  out.firstChannel = (datagram[MarkByteOffset] & FirstChannelFlag) != 0;
  out.header = GetU32(datagram + AudioHeaderOffset);
  out.codes = datagram + AudioCodesOffset;
  return true;
}

// Nothing is zeroed first, because the 8 head bytes and the samples cover the whole datagram: 2048
// mono samples or 1024 stereo frames are both 4096 bytes. part is not checked; it must be below
// PcmStereoParts, or PcmMonoParts when right is null.
void PutPcmPart(uint8_t* datagram, uint32_t streamPos, int part, const int16_t* left,
                const int16_t* right) {
  const bool mono = right == nullptr;
  datagram[0] = KindPcm;
  datagram[PcmFlagsOffset] = mono ? PcmMonoFlag : 0;
  datagram[PcmPartOffset] = static_cast<uint8_t>(part);
  datagram[MarkByteOffset] = ControlMark;
  PutU32(datagram + PcmPositionOffset, streamPos % AudioPositionModulus);
  uint8_t* out = datagram + PcmSamplesOffset;
  if (mono) {
    const int16_t* from = left + part * 2 * PcmPartFrames;
    for (int i = 0; i < 2 * PcmPartFrames; ++i) PutU16(out + 2 * i, static_cast<uint16_t>(from[i]));
    return;
  }
  // Part 1 begins at frame 1024 of the block.
  const int first = part * PcmPartFrames;
  for (int i = 0; i < PcmPartFrames; ++i) {
    PutU16(out + 4 * i, static_cast<uint16_t>(left[first + i]));
    PutU16(out + 4 * i + 2, static_cast<uint16_t>(right[first + i]));
  }
}

// The sum wraps as the sender's positions do: stereo part 1 of a block at 2^30 - 1024 starts at 0.
uint32_t PcmView::position() const {
  return (blockPosition + static_cast<uint32_t>(part * frames())) % AudioPositionModulus;
}

bool ReadPcm(const uint8_t* datagram, size_t length, PcmView& out) {
  if (KindOf(datagram, length) != DatagramKind::Pcm) return false;
  out.mono = (datagram[PcmFlagsOffset] & PcmMonoFlag) != 0;
  out.part = datagram[PcmPartOffset];
  // Mono has a single part, so part 1 is accepted only in stereo. out is already partly written
  // when this answers false.
  if (out.part >= (out.mono ? PcmMonoParts : PcmStereoParts)) return false;
  out.blockPosition = GetU32(datagram + PcmPositionOffset) % AudioPositionModulus;
  out.samples = datagram + PcmSamplesOffset;
  return true;
}

// Reads the short text at p into text; false when it would run past end.
static bool ReadShortText(const uint8_t* datagram, int& p, int end, std::string& text) {
  if (p >= end) return false;
  int n = datagram[p];
  // A text may end exactly at end, the same limit FillListArea fills up to. On failure p stays
  // where it was.
  if (p + 1 + n > end) return false;
  text.assign(reinterpret_cast<const char*>(datagram + p + 1), n);
  p += 1 + n;
  return true;
}

// The area carries no count, and the zero bytes after its last text read
// as empty texts. Trailing empty texts are taken as that padding, so a
// window that really ends in empty titles or names loses them here.
static std::vector<std::string> ReadListArea(const uint8_t* datagram, int p) {
  std::vector<std::string> texts;
  std::string text;
  while (ReadShortText(datagram, p, TextAreaEnd, text)) texts.push_back(text);
  while (!texts.empty() && texts.back().empty()) texts.pop_back();
  return texts;
}

// entryCount and the indexes are passed on as received, not brought into range. On false from
// KindOf, out is left as it was.
bool ReadStatus(const uint8_t* datagram, size_t length, StatusView& out) {
  if (KindOf(datagram, length) != DatagramKind::Status) return false;
  out.flags = datagram[StatusFlagsOffset];
  out.positionMs = static_cast<int32_t>(GetU32(datagram + StatusPositionOffset));
  out.lengthMs = static_cast<int32_t>(GetU32(datagram + StatusLengthOffset));
  out.entryCount = static_cast<int32_t>(GetU32(datagram + StatusCountOffset));
  out.currentIndex = GetU16(datagram + StatusIndexOffset);
  out.windowStart = GetU16(datagram + StatusWindowOffset);
  // The list has no fixed offset: reading the title moves p to the first byte after it, and the
  // list starts there.
  int p = StatusTitleOffset;
  if (!ReadShortText(datagram, p, TextAreaEnd, out.title)) return false;
  out.titles = ReadListArea(datagram, p);
  return true;
}

// The signed fields regain their sign through the cast, so a negative storedStart arrives as it
// was sent.
bool ReadFolder(const uint8_t* datagram, size_t length, FolderView& out) {
  if (KindOf(datagram, length) != DatagramKind::Folder) return false;
  out.entryCount = static_cast<int32_t>(GetU32(datagram + FolderCountOffset));
  out.storedStart = static_cast<int32_t>(GetU32(datagram + FolderStoredStartOffset));
  out.windowStart = static_cast<int32_t>(GetU32(datagram + FolderWindowOffset));
  out.names = ReadListArea(datagram, FolderListOffset);
  return true;
}

}  // namespace orvanta
