#include "plugin_side.h"

#include <algorithm>
#include <chrono>

#include "audio_frame.h"

namespace orvanta::web {

using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point Start0 = Clock::now();

double NowMs() { return std::chrono::duration<double, std::milli>(Clock::now() - Start0).count(); }

// Room to tell a datagram longer than the plugin's from one of its own.
constexpr size_t ReceiveBytes = 2 * DatagramBytes;

}  // namespace

PluginSide::PluginSide(std::unique_ptr<desktop::UdpLink> link, PluginEvents events)
    : link_(std::move(link)),
      events_(std::move(events)),
      assembler_([this](const desktop::PlayedBlock& b) { Play(b); }, ReorderBlocks) {}

PluginSide::~PluginSide() { Stop(); }

void PluginSide::Start() { thread_ = std::thread([this] { Run(); }); }

void PluginSide::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool PluginSide::Enqueue(const PageCommand& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (commands_.size() >= CommandQueueMax) {
    ++commandsDropped_;
    return false;
  }
  commands_.push_back(command);
  return true;
}

bool PluginSide::SendBytes(const uint8_t* data, size_t length, double now) {
  lastSentMs_ = now;
  std::string error;
  if (link_->Send(data, length, error)) return true;
  if (error != linkError_ && events_.log) events_.log(error);
  linkError_ = error;
  return false;
}

// One waiting command, if the budget allows one now.
bool PluginSide::SendNextCommand(double now) {
  if (now - lastSentMs_ < CommandIntervalMs) return false;
  PageCommand c;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (commands_.empty()) return false;
    c = commands_.front();
    commands_.pop_front();
  }
  uint8_t bytes[8];
  int n = 0;
  switch (c.kind) {
    case PageCommand::Press: n = BuildTransportCommand(bytes, c.flags); break;
    case PageCommand::Enter: n = BuildBrowseCommand(bytes, BrowseEnter, c.index); break;
    case PageCommand::Play: n = BuildBrowseCommand(bytes, BrowsePlay, c.index); break;
    case PageCommand::Back:
      // Entry 0 below the root is the way up; at the root it is a folder.
      if (!listing_.BelowRoot()) return false;
      n = BuildBrowseCommand(bytes, BrowseEnter, 0);
      break;
    default: return false;
  }
  // Another folder comes: gather it from scratch.
  if (c.kind == PageCommand::Enter || c.kind == PageCommand::Back) {
    listing_ = {};
    folderKnown_ = 0;
    lastFolderProgressMs_ = now;
  }
  SendBytes(bytes, size_t(n), now);
  return true;
}

void PluginSide::Run() {
  uint8_t buffer[ReceiveBytes];
  double lastStatsMs = NowMs();
  while (!stop_) {
    double now = NowMs();
    if (!SendNextCommand(now) && now - lastSentMs_ >= CommandIntervalMs) {
      // Nothing at all for a while (another client took the stream, the
      // player was restarted), or the status says playing and no audio
      // comes: ask again; any command makes us the client. A folder still
      // being pieced together is asked for faster.
      bool quiet = now - std::max(lastHeardMs_, lastSentMs_) >= ReaskMs;
      bool starved = haveStatus_ && !(status_.flags & StatusIdleFlag) &&
                     now - std::max(lastAudioMs_, lastSentMs_) >= ReaskMs;
      bool folder = heard_ && !listing_.complete() && now - lastFolderAskMs_ >= FolderAskMs &&
                    now - lastFolderProgressMs_ < FolderStallMs;
      if (quiet || starved || folder) {
        uint8_t bytes[8];
        int n = BuildTransportCommand(bytes, 0);
        if (folder) lastFolderAskMs_ = now;
        SendBytes(bytes, size_t(n), now);
      }
    }
    if (heard_ && now - lastHeardMs_ >= HeardWithinMs && !shownQuiet_) {
      shownQuiet_ = true;
      if (events_.log) events_.log("the plugin at " + link_->Peer() + " is silent");
      PublishState();
    }
    if (now - lastStatsMs >= 1000) {
      lastStatsMs = now;
      if (events_.stats) events_.stats(Stats());
    }

    size_t n = 0;
    std::string error;
    desktop::Received r = link_->Receive(buffer, sizeof buffer, int(CommandIntervalMs), n, error);
    if (r == desktop::Received::Data) {
      if (n <= sizeof buffer) Handle(buffer, n);
    } else if (r != desktop::Received::Timeout && error != linkError_) {
      linkError_ = error;
      if (events_.log) events_.log(error);
    }
  }
}

void PluginSide::Handle(const uint8_t* data, size_t length) {
  double now = NowMs();
  lastHeardMs_ = now;
  everHeard_ = true;
  linkError_.clear();
  if (!heard_ || shownQuiet_) {
    if (events_.log) events_.log("the plugin at " + link_->Peer() + " answers");
    heard_ = true;
    shownQuiet_ = false;
    PublishState();
  }
  switch (KindOf(data, length)) {
    case DatagramKind::Audio: {
      AudioView audio;
      if (ReadAudio(data, length, audio)) {
        lastAudioMs_ = now;
        assembler_.Take(audio);
      }
      break;
    }
    case DatagramKind::Status: {
      StatusView status;
      if (ReadStatus(data, length, status)) {
        status_ = status;
        haveStatus_ = true;
        view_.Take(status);
        PublishState();
      }
      break;
    }
    case DatagramKind::Folder: {
      FolderView folder;
      if (ReadFolder(data, length, folder)) {
        desktop::FolderListing::Taken taken = listing_.Take(folder);
        if (taken == desktop::FolderListing::Taken::Restarted || !haveFolder_ ||
            listing_.known() > folderKnown_)
          lastFolderProgressMs_ = now;
        folderKnown_ = listing_.known();
        haveFolder_ = true;
        PublishState();
      }
      break;
    }
    default: break;
  }
}

void PluginSide::Play(const desktop::PlayedBlock& block) {
  std::string frame = BuildAudioFrame(block, sequence_);
  BlockRecord record{sequence_, block.segment, block.position, block.shape, FrameChecksum(frame)};
  ++sequence_;
  if (events_.audio) events_.audio(std::move(frame), record);
}

void PluginSide::PublishState() {
  json state = {{"type", "state"},
                {"heard", heard_ && !shownQuiet_},
                {"plugin", link_->Peer()},
                {"status", haveStatus_ ? StatusJson(status_, view_) : json(nullptr)},
                {"folder", haveFolder_ ? FolderJson(listing_) : json(nullptr)}};
  std::string text = state.dump();
  if (text == lastState_) return;
  lastState_ = text;
  if (events_.state) events_.state(std::move(state));
}

json PluginSide::Stats() const {
  const desktop::StreamCounts& c = assembler_.counts();
  uint64_t dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dropped = commandsDropped_;
  }
  return {{"blocks", c.blocks},   {"lost", c.lost},         {"late", c.late},
          {"halves", c.halves},   {"segments", c.segments}, {"datagrams", c.datagrams},
          {"commandsDropped", dropped}};
}

}  // namespace orvanta::web
