#include "listen/listen_session.h"

#include <cstdio>

#include "os/clock.h"
#include "state/terminal_text.h"

namespace orvanta::desktop {

namespace {

// "m:ss.mmm" of a count of samples at the stream's rate.
std::string FormatFrames(uint64_t frames) {
  // Multiplied before dividing, or only whole seconds would be left. 61234 ms prints as 1:01.234.
  const uint64_t ms = frames * 1000 / WavSampleRate;
  char text[40];
  std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", (unsigned long long)(ms / 60000),
                (unsigned long long)(ms / 1000 % 60), (unsigned long long)(ms % 1000));
  return text;
}

}  // namespace

// Both callbacks hold this, so the session must stay at one address: a copied or moved one would
// still call into the old object.
ListenSession::ListenSession(const std::string& wavPath, int reorderBlocks)
    : wavPath_(wavPath),
      assembler_([this](const PlayedBlock& b) { Play(b); }, reorderBlocks),
      gatherer_([this](uint32_t position, const int16_t* left, const int16_t* right) {
        // The assembler takes one channel a call, both at the same position; without a right
        // channel only the left is given.
        assembler_.TakeSamples(position, true, left);
        if (right != nullptr) assembler_.TakeSamples(position, false, right);
      }) {
  // A path that cannot be written shows before anything is sent; the file
  // itself waits for the first block, which settles its channel count.
  if (!wavPath_.empty()) WavWriter::CanWrite(wavPath_, error_);
}

// Brings the file's header up to date at most once a second, and only when blocks were written
// since, so that an unfinished recording states nearly its full length. The caller has to call it
// regularly.
void ListenSession::KeepFileCurrent() {
  if (!wav_.open() || !headerStale_) return;
  const double now = NowMs();
  if (now - headerAt_ < 1000) return;
  headerAt_ = now;
  headerStale_ = false;
  if (!wav_.UpdateHeader() && error_.empty()) error_ = wav_.error();
}

// A datagram longer than its buffer is not decoded, since its end is missing: 1500 bytes with 1400
// stored counts as unknown, like one TakeKnown refuses.
std::string ListenSession::Take(const uint8_t* data, size_t stored, size_t length) {
  std::string line;
  if (stored < length || !TakeKnown(data, length, line)) ++unknown_;
  return line;
}

namespace {

// The line when it is not the last one given, else empty.
std::string IfChanged(std::string line, std::string& last) {
  // Statuses repeat, so only a text that differs from the last one is handed on.
  if (line == last) return {};
  last = line;
  return line;
}

}  // namespace

// False for an unknown kind or one its reader refuses. Counters rise only after the reader
// accepts, so a datagram counts either under its kind or as unknown, not both.
bool ListenSession::TakeKnown(const uint8_t* data, size_t length, std::string& line) {
  switch (KindOf(data, length)) {
    case DatagramKind::Audio: {
      AudioView audio;
      if (!ReadAudio(data, length, audio)) return false;
      ++adpcm_;
      assembler_.Take(audio);
      return true;
    }
    case DatagramKind::Pcm: {
      PcmView part;
      if (!ReadPcm(data, length, part)) return false;
      ++lossless_;
      gatherer_.Take(part);
      return true;
    }
    case DatagramKind::Status: {
      StatusView status;
      if (!ReadStatus(data, length, status)) return false;
      ++statuses_;
      view_.Take(status);
      line = IfChanged(FormatState(status), lastStatus_);
      return true;
    }
    case DatagramKind::Folder: {
      FolderView folder;
      if (!ReadFolder(data, length, folder)) return false;
      ++folders_;
      listing_.Take(folder);
      // A listing comes in parts; there is no line until the last missing part is in.
      if (listing_.complete()) line = IfChanged(FormatFolder(listing_), lastFolder_);
      return true;
    }
    default: return false;
  }
}

void ListenSession::Play(const PlayedBlock& block) {
  // A new segment notes where it starts in the output and in the stream. The first block has to
  // differ from the initial lastSegment_, because segments_.back() below needs an entry.
  if (block.segment != lastSegment_) {
    segments_.push_back({framesPlayed_, block.position, 0});
    lastSegment_ = block.segment;
    // Only the newest are kept, which bounds memory on a long run; the count of those dropped
    // keeps the numbering right in the summary.
    if (segments_.size() > SegmentsKept) {
      segments_.pop_front();
      ++segmentsForgotten_;
    }
  }
  ++segments_.back().slots;
  // Counts with or without a WAV file, so segment starts do not depend on writing.
  framesPlayed_ += BlockSamples;
  if (!wavPath_.empty() && !channelsChosen_ && error_.empty()) {
    // Set before opening, so a failed Open is not tried again at the next block. The first block
    // settles the channel count for the whole file.
    channelsChosen_ = true;
    headerAt_ = NowMs();
    if (!wav_.Open(wavPath_, block.shape == BlockShape::Mono ? 1 : 2, WavSampleRate))
      error_ = wav_.error();
  }
  // After a write failure the file gets no more blocks, but onBlock_ still does.
  if (wav_.open() && !wav_.failed()) WriteBlock(block);
  if (onBlock_) onBlock_(block);
}

// Fits a block to the file's channel count, which stays fixed while the shape of the blocks may
// change.
void ListenSession::WriteBlock(const PlayedBlock& block) {
  const int channels = wav_.channels();
  frames_.resize(size_t(BlockSamples) * size_t(channels));
  for (int i = 0; i < BlockSamples; ++i) {
    if (channels == 2) {
      frames_[2 * i] = block.left[i];
      frames_[2 * i + 1] = block.right[i];
    } else if (block.shape == BlockShape::Stereo) {
      // Added as int, since two loud samples do not fit 16 bits: 30000 and 20000 make 50000,
      // halved to 25000.
      frames_[i] = int16_t((int(block.left[i]) + int(block.right[i])) / 2);
    } else {
      // With one channel to fill, a block whose left half is missing gives its right half instead.
      frames_[i] = block.shape == BlockShape::MissingLeft ? block.right[i] : block.left[i];
    }
  }
  if (!wav_.Write(frames_.data(), BlockSamples) && error_.empty()) error_ = wav_.error();
  headerStale_ = true;
}

bool ListenSession::Finish() {
  // The order matters: what the gatherer hands over goes into the assembler, whose remaining
  // blocks go through Play into the file, so the file closes last.
  gatherer_.Finish();
  assembler_.Finish();
  if (wav_.open() && !wav_.Close() && error_.empty()) error_ = wav_.error();
  return error_.empty();
}

std::string ListenSession::Summary() const {
  const StreamCounts& c = counts();
  std::string s;
  s += "summary: " + std::to_string(c.blocks) + " blocks received, " + std::to_string(c.lost) +
       " lost, " + std::to_string(c.late) + " late";
  s += " (" + std::to_string(c.datagrams) + " audio datagrams, " + std::to_string(c.halves) +
       " blocks missing a channel, " + std::to_string(c.duplicates) + " duplicates, " +
       std::to_string(c.skipped) + " skipped over gaps, " + std::to_string(c.misaligned) +
       " misaligned)\n";
  s += "control: " + std::to_string(statuses_) + " status, " + std::to_string(folders_) +
       " folder, " + std::to_string(unknown_) + " unknown datagrams\n";
  return s + SegmentsSummary() + PlayerSummary() + WavSummary();
}

std::string ListenSession::SegmentsSummary() const {
  std::string s;
  if (segmentsForgotten_ > 0)
    s += "segments 1 to " + std::to_string(segmentsForgotten_) + ": not kept, only the last " +
         std::to_string(SegmentsKept) + " are\n";
  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& g = segments_[i];
    s += "segment " + std::to_string(segmentsForgotten_ + i + 1) + ": at " +
         FormatFrames(g.wavFrame) + " (frame " + std::to_string(g.wavFrame) +
         "), stream position " + FormatFrames(g.position) + " (" + std::to_string(g.position) +
         "), " + std::to_string(g.slots) + " blocks, " + FormatFrames(g.slots * BlockSamples) +
         "\n";
  }
  return s;
}

std::string ListenSession::PlayerSummary() const {
  std::string s;
  if (view_.tracksForgotten() > 0)
    s += "tracks: " + std::to_string(view_.tracksForgotten()) +
         " earlier changes of track not kept, only the last " +
         std::to_string(PlayerView::TracksKept) + "\n";
  for (const TrackSeen& t : view_.tracks()) {
    s += "track " + std::to_string(t.index + 1) + " \"" + Visible(t.title) +
         "\": " + FormatMs(t.firstMs) + " to " + FormatMs(t.lastMs) + " of " +
         FormatMs(t.lengthMs) + "\n";
  }
  if (view_.entryCount() >= 0) {
    s += "playlist: " + std::to_string(view_.entryCount()) + " entries";
    for (const auto& [index, title] : view_.playlist())
      s += (index == view_.playlist().begin()->first ? ": " : " | ") + std::to_string(index + 1) +
           ". " + Visible(title);
    s += "\n";
  }
  return s;
}

// The channel and frame counts are the writer's own, so they tell what went into the file rather
// than what was played.
std::string ListenSession::WavSummary() const {
  if (wavPath_.empty()) return {};
  const std::string name = wavPath_ == StdoutPath ? "standard output" : wavPath_;
  if (!channelsChosen_) return "wav: " + name + ": no audio came, nothing written\n";
  return "wav: " + name + " (" + std::to_string(wav_.channels()) + " channels, " +
         std::to_string(WavSampleRate) + " Hz, " + std::to_string(wav_.frames()) + " frames, " +
         FormatFrames(wav_.frames()) + ")\n";
}

}  // namespace orvanta::desktop
