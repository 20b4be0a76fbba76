// What `listen` does with each datagram it receives: audio into the
// assembler and the WAV file, status and folder into lines to print when
// they change (a folder once it is known in full, in its order), and a
// summary at the end. The WAV file is made only when the
// first audio is played, so a listen that hears nothing leaves an existing
// file as it was and makes none.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "state/player_view.h"
#include "listen/pcm_gatherer.h"
#include "listen/stream_assembler.h"
#include "listen/wav_writer.h"

namespace orvanta::desktop {

constexpr int WavSampleRate = 44100;

struct Segment {
  uint64_t wavFrame;  // where it begins in the WAV file
  uint32_t position;  // stream position of its first block
  uint64_t slots;     // blocks played, lost ones included
};

class ListenSession {
 public:
  // Segments kept, the last ones; those before are counted.
  static constexpr size_t SegmentsKept = 200;

  // wavPath empty: no file; "-": standard output. reorderBlocks: how long
  // the assembler waits for a late datagram.
  explicit ListenSession(const std::string& wavPath, int reorderBlocks = 8);

  // No error so far: the file can be written, no write has failed.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Called with every block played, after the WAV file has it.
  void OnBlock(std::function<void(const PlayedBlock&)> sink) { onBlock_ = std::move(sink); }
  // Brings the WAV header up to date when a second has passed since it was.
  void KeepFileCurrent();

  // One datagram: the first `stored` bytes of a datagram `length` long.
  // Answers a line to print when the player's state shown changed.
  std::string Take(const uint8_t* data, size_t stored, size_t length);

  // Plays what is held and closes the WAV file.
  bool Finish();
  std::string Summary() const;

  const StreamCounts& counts() const { return assembler_.counts(); }
  const std::deque<Segment>& segments() const { return segments_; }
  uint64_t segmentsForgotten() const { return segmentsForgotten_; }
  const PlayerView& view() const { return view_; }
  const FolderListing& listing() const { return listing_; }
  const WavWriter& wav() const { return wav_; }
  uint64_t statuses() const { return statuses_; }
  uint64_t folders() const { return folders_; }
  uint64_t unknown() const { return unknown_; }
  // Audio datagrams by form: ADPCM, and parts of the lossless form.
  uint64_t adpcmDatagrams() const { return adpcm_; }
  uint64_t losslessDatagrams() const { return lossless_; }

 private:
  // A datagram of a kind it reads; line set when the state shown changed.
  bool TakeKnown(const uint8_t* data, size_t length, std::string& line);
  void Play(const PlayedBlock& block);
  void WriteBlock(const PlayedBlock& block);
  std::string SegmentsSummary() const;
  std::string PlayerSummary() const;  // the tracks seen and the playlist
  std::string WavSummary() const;

  std::string wavPath_;
  WavWriter wav_;
  bool channelsChosen_ = false;
  StreamAssembler assembler_;
  PcmGatherer gatherer_;
  PlayerView view_;
  FolderListing listing_;
  std::deque<Segment> segments_;
  uint64_t segmentsForgotten_ = 0;
  int lastSegment_ = -1;
  uint64_t framesPlayed_ = 0;
  std::string lastStatus_, lastFolder_;
  uint64_t statuses_ = 0, folders_ = 0, unknown_ = 0, adpcm_ = 0, lossless_ = 0;
  std::vector<int16_t> frames_;
  std::string error_;
  std::function<void(const PlayedBlock&)> onBlock_;
  bool headerStale_ = false;
  double headerAt_ = 0;  // NowMs() of the last header update
};

}  // namespace orvanta::desktop
