// The bridge's side that faces the plugin: the one UDP link, on a thread of
// its own. It stays with the stream as listen does (listen/stream_keeper.h:
// asks again when the stream goes, leaves it to another listener that keeps
// taking it, asks after a press until its effect shows), decodes every block
// once, pieces the status and the folder together, and sends the pages'
// commands no closer together than the plugin's command budget allows.
// What it learns goes out through Events, called on its thread.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "state/folder_listing.h"
#include "page_messages.h"
#include "state/player_view.h"
#include "listen/form_watch.h"
#include "listen/pcm_gatherer.h"
#include "listen/stream_assembler.h"
#include "listen/stream_keeper.h"
#include "os/udp_link.h"

namespace orvanta::web {

constexpr int FolderAskMs = 100;     // a folder not yet known in full: ask this often,
constexpr int FolderStallMs = 3000;  // until nothing new was learned for this long
constexpr int HeardWithinMs = 3000;  // the plugin counts as answering
constexpr size_t CommandQueueMax = size_t(CommandBurst);  // pages' commands waiting
constexpr int ReorderBlocks = 4;  // blocks a gap waits for late datagrams (about 190 ms)

struct BlockRecord {
  uint32_t sequence;
  int segment;
  uint32_t position;
  desktop::BlockShape shape;
  uint32_t checksum;  // FrameChecksum of its frame
};

struct PluginEvents {
  std::function<void(std::string frame, const BlockRecord&)> audio;  // audio_frame.h
  std::function<void(nlohmann::json state)> state;                   // when it changed
  std::function<void(nlohmann::json stats)> stats;                   // once a second
  std::function<void(const std::string& line)> log;                  // a line for the terminal
  // Every datagram of the plugin's own kinds, as it came.
  std::function<void(std::string datagram, DatagramKind kind)> datagram;
};

class PluginSide {
 public:
  PluginSide(std::unique_ptr<desktop::UdpLink> link, PluginEvents events);
  ~PluginSide();
  // Before Start: ask for the lossless stream form.
  void AskLossless(bool on) {
    lossless_ = on;
    form_ = desktop::FormWatch(on);
  }
  void Start();
  void Stop();  // joins the thread

  // From any thread. False when too many are waiting (the command is dropped).
  bool Enqueue(const PageCommand& command);
  // From any thread: anything came from the plugin since Start.
  bool everHeard() const { return everHeard_; }

 private:
  void Run();
  void AskWhenDue(double now);  // the stream or a folder asked for again
  void LogNotices();
  void ReceiveOne(uint8_t* buffer, size_t size);
  void Handle(const uint8_t* data, size_t length);
  void NoteForm(DatagramKind kind);
  void Answered(double now);  // anything came
  void TakeAudio(const uint8_t* data, size_t length, double now);
  void TakePcm(const uint8_t* data, size_t length, double now);
  void TakeStatus(const uint8_t* data, size_t length, double now);
  void TakeFolder(const uint8_t* data, size_t length, double now);
  void Play(const desktop::PlayedBlock& block);
  bool SendNextCommand(double now);
  bool SendBytes(const uint8_t* data, size_t length, double now);
  void PublishState();
  void PublishIfStateMoved(double now);
  nlohmann::json Stats() const;

  std::unique_ptr<desktop::UdpLink> link_;
  PluginEvents events_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool lossless_ = false;
  desktop::FormWatch form_{false};  // set up by AskLossless
  std::atomic<bool> everHeard_{false};

  mutable std::mutex mutex_;
  std::deque<PageCommand> commands_;  // guarded by mutex_
  uint64_t commandsDropped_ = 0;      // guarded by mutex_

  // Only the thread's own from here on.
  desktop::StreamAssembler assembler_;
  desktop::PcmGatherer gatherer_;
  desktop::StreamKeeper keeper_;
  desktop::PlayState shownState_ = desktop::PlayState::Stopped;
  desktop::PlayerView view_;
  desktop::FolderListing listing_;
  StatusView status_{};
  bool haveStatus_ = false, haveFolder_ = false;
  uint32_t sequence_ = 0;
  double lastHeardMs_ = -1e9, lastSentMs_ = -1e9, lastFolderAskMs_ = -1e9;
  double lastFolderProgressMs_ = -1e9;  // an entry learned, or another folder begun
  int32_t folderKnown_ = 0;
  bool heard_ = false, shownQuiet_ = false;
  std::string lastState_;
  std::string linkError_;
};

}  // namespace orvanta::web
