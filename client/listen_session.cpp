/*
 * Takes one listen from raw datagrams to an optional WAV file and a text summary. Take sorts
 * datagrams by kind: audio goes to the assembler, which hands blocks to Play through the callback,
 * while a status or folder comes back as a line to show. Play notes where segments begin and
 * writes the frames. Finish ends the assembler before closing the WAV, so that blocks it still
 * delivers can be written. The first error is kept in error_ and decides what Finish answers.
 */
#include "listen_session.h"

namespace orvanta::desktop {

ListenSession::ListenSession(const std::string& wavPath)
    : wavPath_(wavPath), assembler_([this](const PlayedBlock& b) { Play(b); }) {
  // Made at once so that a bad path shows before anything is sent; the
  // channel count is settled by the first block.
  if (!wavPath_.empty() && !wav_.Open(wavPath_, 2, WavSampleRate)) error_ = wav_.error();
}

std::string ListenSession::Take(const uint8_t* data, size_t stored, size_t length) {
  // length is the datagram's full size and stored what is held of it; parsing a cut one by length
  // would read past the data.
  if (stored < length) {
    ++unknown_;
    return {};
  }
  switch (KindOf(data, length)) {
    case DatagramKind::Audio: {
      AudioView audio;
      if (ReadAudio(data, length, audio)) assembler_.Take(audio);
      return {};
    }
    case DatagramKind::Status: {
      StatusView status;
      // The right kind with an unreadable body leaves the switch and is counted as unknown.
      if (!ReadStatus(data, length, status)) break;
      ++statuses_;
      view_.Take(status);
      std::string line = FormatStatus(status);
      // Repeats are counted but answered with an empty string, so the caller gets a line only when
      // its text changes.
      if (line == lastStatus_) return {};
      lastStatus_ = line;
      return line;
    }
    case DatagramKind::Folder: {
      FolderView folder;
      if (!ReadFolder(data, length, folder)) break;
      ++folders_;
      std::string line = FormatFolder(folder);
      if (line == lastFolder_) return {};
      lastFolder_ = line;
      return line;
    }
    default:
      break;
  }
  ++unknown_;
  return {};
}

void ListenSession::Play(const PlayedBlock& block) {
  // The first block has to differ from the initial lastSegment_, because segments_.back() below
  // needs an entry.
  if (block.segment != lastSegment_) {
    segments_.push_back({framesPlayed_, block.position, 0});
    lastSegment_ = block.segment;
  }
  ++segments_.back().slots;
  // Counted without a WAV too, so segment starts in the summary are the same either way.
  framesPlayed_ += BlockSamples;
  if (!wav_.open()) return;
  if (!channelsChosen_) {
    channelsChosen_ = true;
    // Only the first block decides. A mono one reopens the path with one channel, before any
    // samples were written; any other shape keeps two.
    if (block.shape == BlockShape::Mono && !wav_.Open(wavPath_, 1, WavSampleRate)) {
      error_ = wav_.error();
      return;
    }
  }
  const int channels = wav_.channels();
  frames_.resize(size_t(BlockSamples) * size_t(channels));
  for (int i = 0; i < BlockSamples; ++i) {
    if (channels == 2) {
      frames_[2 * i] = block.left[i];
      frames_[2 * i + 1] = block.right[i];
    } else if (block.shape == BlockShape::Stereo) {
      // Added as int, because 30000 + 30000 would not fit in int16_t; the half, 30000, does.
      frames_[i] = int16_t((int(block.left[i]) + int(block.right[i])) / 2);
    } else {
      frames_[i] = block.shape == BlockShape::MissingLeft ? block.right[i] : block.left[i];
    }
  }
  if (!wav_.Write(frames_.data(), BlockSamples) && error_.empty()) error_ = wav_.error();
}

bool ListenSession::Finish() {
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
  for (size_t i = 0; i < segments_.size(); ++i) {
    const Segment& g = segments_[i];
    s += "segment " + std::to_string(i + 1) + ": WAV frame " + std::to_string(g.wavFrame) +
         ", stream position " + std::to_string(g.position) + ", " + std::to_string(g.slots) +
         " blocks\n";
  }
  for (const TrackSeen& t : view_.tracks()) {
    s += "track " + std::to_string(t.index + 1) + " \"" + t.title + "\": " + FormatMs(t.firstMs) +
         " to " + FormatMs(t.lastMs) + " of " + FormatMs(t.lengthMs) + "\n";
  }
  // A negative count leaves the line out, while zero still prints "0 entries".
  if (view_.entryCount() >= 0) {
    s += "playlist: " + std::to_string(view_.entryCount()) + " entries";
    // The first key gets the colon and later ones the bar, as in ": 1. A | 2. B".
    for (const auto& [index, title] : view_.playlist())
      s += (index == view_.playlist().begin()->first ? ": " : " | ") + std::to_string(index + 1) +
           ". " + title;
    s += "\n";
  }
  if (!wavPath_.empty()) {
    s += "wav: " + wavPath_ + " (" + std::to_string(wav_.channels()) + " channels, " +
         std::to_string(WavSampleRate) + " Hz, " + std::to_string(wav_.frames()) + " frames)\n";
  }
  return s;
}

}  // namespace orvanta::desktop
