// Every datagram between the plugin and its clients, byte for byte: built
// and read here and nowhere else. Everything the plugin sends is
// DatagramBytes long and little-endian; byte 3 (the mark byte) tells a
// receiver audio from control, byte 0 of a control datagram its kind.
//
// audio (one per channel per block):
//   0               4               8                                  1032
//   +---------------+-------+-------+----------------------------------+
//   | position  |F| | first | index |  2047 codes, 4 bits each,        |
//   | (mod 2^30)    | sample| 0..88 |  eight to a word, first lowest   |
//   +---------------+-------+-------+----------------------------------+
//   F: FirstChannelFlag, bit 7 of byte 3 (bit 6, ControlMark, stays clear)
//
// status:  0 kind=0 | 1 flags | 2 0 | 3 0x40 | 4 pos ms | 8 length ms |
//          12 entries | 16 index (u16) | 18 window start (u16) |
//          20 current title (short text) | list area ... < 1024 | 0...
// folder:  0 kind=1 | 1-2 0 | 3 0x40 | 4 entries | 8 stored window start |
//          12 window start | 16 list area ... < 1024 | 0...
// pcm, the lossless form (only to a client that asked for it with the
// stream-form command; each one decodable alone; PcmDatagramBytes long, the
// one kind that is not DatagramBytes):
//   0 kind=2 | 1 flags | 2 part | 3 0x40 | 4 block position (mod 2^30) |
//   8 .. PcmDatagramBytes: PcmPartBytes of 16-bit samples, the part-th
//   slice of the block: PcmPartFrames frames L,R, or with PcmMonoFlag twice
//   as many samples of the mono mix
// command (client to plugin, at most 128 bytes read; any bytes after the
// command's own are ignored, whatever their length):
//   transport: u32 word != BrowseMark; only bits 0-4 of byte 0 press
//              buttons (TransportButtonBits), the rest of the word is ignored
//   browse:    u32 BrowseMark, u32 browse word:
//              bits 31-24 operation (BrowseOperationShift) | bits 23-0 entry index (BrowseIndexMask)
//   stream form: a browse word of operation BrowseStreamForm, the form
//              (StreamFormAdpcm, StreamFormPcm) in place of the index
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/adpcm.h"

namespace orvanta {

constexpr uint16_t RemotePort = 9883;  // UDP, both directions
constexpr int BlockSamples = 2048;     // samples of one channel per audio datagram
constexpr int DatagramBytes = 1032;
constexpr int CommandBufferBytes = 128;
constexpr int TextAreaEnd = 1024;  // list areas end before this offset
constexpr size_t ShortTextMax = 255;

constexpr int MarkByteOffset = 3;
constexpr uint8_t ControlMark = 0x40;       // byte 3 of status and folder datagrams
constexpr uint8_t FirstChannelFlag = 0x80;  // byte 3 of the first channel's audio
constexpr uint8_t KindStatus = 0;           // byte 0 of a control datagram
constexpr uint8_t KindFolder = 1;
constexpr uint8_t KindPcm = 2;

// Audio positions travel modulo 2^30 so bit 6 of byte 3 never looks like
// ControlMark and bit 7 marks only the first channel, however long the stream.
constexpr uint32_t AudioPositionModulus = 1u << 30;
constexpr int AudioPositionOffset = 0;
constexpr int AudioHeaderOffset = 4;
constexpr int AudioCodesOffset = 8;  // BlockSamples - 1 codes, to the end

constexpr int StatusFlagsOffset = 1;
constexpr int StatusPositionOffset = 4;
constexpr int StatusLengthOffset = 8;
constexpr int StatusCountOffset = 12;
constexpr int StatusIndexOffset = 16;
constexpr int StatusWindowOffset = 18;
constexpr int StatusTitleOffset = 20;
constexpr uint8_t StatusIdleFlag =
    0x01;  // no stream open (every open one is 16-bit in the rings), or paused
constexpr uint8_t StatusMonoFlag = 0x02;  // DownMono on

constexpr int PcmFlagsOffset = 1;
constexpr int PcmPartOffset = 2;
constexpr int PcmPositionOffset = 4;
constexpr int PcmSamplesOffset = 8;
// Half a block a datagram: as many datagrams a second as the ADPCM form
// (an eighth of a block took twice its CPU in the player, every send
// costing more than the copy), each split in three on an Ethernet link.
constexpr int PcmPartFrames = 1024;  // stereo frames a part
constexpr int PcmPartBytes = PcmPartFrames * 4;
constexpr int PcmDatagramBytes = PcmSamplesOffset + PcmPartBytes;
constexpr int PcmStereoParts = BlockSamples / PcmPartFrames;  // 2 a block
constexpr int PcmMonoParts = PcmStereoParts / 2;              // 1 a block
constexpr uint8_t PcmMonoFlag = 0x01;                         // DownMono on: the mono mix alone
static_assert(BlockSamples % (2 * PcmPartFrames) == 0, "whole parts in a block, mono too");

constexpr int FolderCountOffset = 4;
constexpr int FolderStoredStartOffset = 8;
constexpr int FolderWindowOffset = 12;
constexpr int FolderListOffset = 16;

constexpr uint32_t BrowseMark = 0xFFFFFFFF;
constexpr uint8_t TransportPrev = 1;
constexpr uint8_t TransportPlay = 2;
constexpr uint8_t TransportPause = 4;
constexpr uint8_t TransportStop = 8;
constexpr uint8_t TransportNext = 16;
constexpr uint8_t TransportButtonBits = TransportPrev | TransportPlay | TransportPause |
                                        TransportStop | TransportNext;
constexpr uint8_t BrowseEnter = 1;
constexpr uint8_t BrowsePlay = 2;
constexpr int BrowseOperationShift = 24;  // the operation: the browse word's top byte
// No handheld sends it: a plugin that does not know it takes it as a browse
// word out of range (a refresh and nothing else), so a client can ask any
// plugin and tell an older one by the form that comes back.
constexpr uint8_t BrowseStreamForm = 3;
constexpr uint32_t StreamFormAdpcm = 0;  // the handheld's form, every client's until it asks
constexpr uint32_t StreamFormPcm = 1;    // the lossless form
constexpr uint32_t BrowseIndexMask = 0x00FFFFFF;

// A client sends commands no faster than this: the plugin presses
// CommandBurst back to back for one sender at most, then one per
// CommandIntervalMs (remote/sender_table.h), and drops the surplus.
constexpr int32_t CommandBurst = 16;
constexpr uint32_t CommandIntervalMs = 20;

// The only little-endian helpers of the project.
void PutU16(uint8_t* at, uint16_t value);
void PutU32(uint8_t* at, uint32_t value);
uint16_t GetU16(const uint8_t* at);
uint32_t GetU24(const uint8_t* at);  // three bytes, in the low 24 bits
uint32_t GetU32(const uint8_t* at);

// Bytes 0-7 of an audio datagram; the encoder writes the codes at
// AudioCodesOffset itself.
void PutAudioPrefix(uint8_t* datagram, uint32_t streamPos, bool firstChannel, AdpcmHeader header);

// The fixed fields of a status datagram; the current title and the list
// area follow at StatusTitleOffset.
struct StatusHead {
  uint8_t flags;
  int32_t positionMs;
  int32_t lengthMs;
  int32_t entryCount;
  uint16_t currentIndex;  // low 16 bits of the host's answer
  uint16_t windowStart;
};
// Zeroes the datagram and writes kind, mark and the fixed fields.
void PutStatusHead(uint8_t* datagram, const StatusHead& head);

struct FolderHead {
  int32_t entryCount;
  int32_t storedStart;  // the window start as stored, not brought into range
  int32_t windowStart;
};
// Zeroes the datagram and writes kind, mark and the fixed fields; the list
// area follows at FolderListOffset.
void PutFolderHead(uint8_t* datagram, const FolderHead& head);

// A short text at offset: length byte (cut to 255) and the bytes. Answers the
// offset after it.
int PutShortText(uint8_t* datagram, int offset, const char* text, size_t length);

// Supplies the text of entry index for a list area. Answers false to abandon
// the datagram (the host did not answer in time).
using EntryTextFn = bool (*)(void* context, int32_t index, const char** text, size_t* length);

struct ListFill {
  bool complete;      // false: abandoned by the text source
  int32_t stoppedAt;  // the entry that did not fit: where the next datagram begins
};

// Fills a list area from offset p with entries start, start+1, ... of count,
// cyclically, while p + 1 + n <= TextAreaEnd.
ListFill FillListArea(uint8_t* datagram, int p, int32_t count, int32_t start, EntryTextFn text,
                      void* context);

// A window start brought into range: min(start, count - 1), then max(.., 0).
int32_t ClampWindowStart(int32_t start, int32_t count);

// --- commands ---------------------------------------------------------------

struct Command {
  bool browse;
  uint8_t transportFlags;  // transport form: bits 0-4 of byte 0
  uint32_t browseWord;     // browse form: bytes 4-7
};

// Reads the first 4 bytes, or 8 for a browse command; missing bytes count
// as zero.
Command ParseCommand(const uint8_t* data, int length);

int BuildTransportCommand(uint8_t* out, uint8_t flags);                   // 4 bytes
int BuildBrowseCommand(uint8_t* out, uint8_t operation, uint32_t index);  // 8 bytes

// Part part of the block at streamPos as a pcm datagram: left and right,
// or with right null the mono mix in left (BlockSamples samples each).
void PutPcmPart(uint8_t* datagram, uint32_t streamPos, int part, const int16_t* left,
                const int16_t* right);

// --- readers, for the desktop remote and the tests --------------------------

enum class DatagramKind { Audio, Status, Folder, Pcm, Unknown };
DatagramKind KindOf(const uint8_t* datagram, size_t length);

struct AudioView {
  uint32_t position;
  bool firstChannel;
  AdpcmHeader header;
  const uint8_t* codes;  // BlockSamples - 1 codes, packed as the encoder writes them
};
bool ReadAudio(const uint8_t* datagram, size_t length, AudioView& out);

struct PcmView {
  uint32_t blockPosition;  // the block's, as audio datagrams carry it
  int part;                // 0 .. PcmStereoParts - 1, or PcmMonoParts - 1 in mono
  bool mono;
  const uint8_t* samples;  // PcmPartBytes of them, little-endian
  // The stream position of the part's first sample.
  uint32_t position() const;
  // Samples of each channel the part holds: PcmPartFrames, or twice that in mono.
  int frames() const { return mono ? 2 * PcmPartFrames : PcmPartFrames; }
};
// False also for a part number past the block's end.
bool ReadPcm(const uint8_t* datagram, size_t length, PcmView& out);

struct StatusView : StatusHead {
  std::string title;
  std::vector<std::string> titles;
};
bool ReadStatus(const uint8_t* datagram, size_t length, StatusView& out);

struct FolderView : FolderHead {
  std::vector<std::string> names;
};
bool ReadFolder(const uint8_t* datagram, size_t length, FolderView& out);

}  // namespace orvanta
