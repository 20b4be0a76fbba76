#include "plugin_side.h"

#include <algorithm>

#include "audio_frame.h"
#include "os/clock.h"

namespace orvanta::web {

using nlohmann::json;

namespace {

using desktop::NowMs;

// Room to tell a datagram longer than the plugin's from one of its own.
constexpr size_t ReceiveBytes = 2 * PcmDatagramBytes;

}  // namespace

PluginSide::PluginSide(std::unique_ptr<desktop::UdpLink> link, PluginEvents events)
    : link_(std::move(link)),
      events_(std::move(events)),
      assembler_([this](const desktop::PlayedBlock& b) { Play(b); }, ReorderBlocks),
      gatherer_([this](uint32_t position, const int16_t* left, const int16_t* right) {
        assembler_.TakeSamples(position, true, left);
        if (right != nullptr) assembler_.TakeSamples(position, false, right);
      }),
      keeper_(
          "let it listen through this bridge: its page, or orvanta-remote listening to the "
          "bridge") {}

// The thread uses the members, and destroying a std::thread still joinable would end the program,
// so it is joined first.
PluginSide::~PluginSide() { Stop(); }

void PluginSide::Start() {
  thread_ = std::thread([this] { Run(); });
}

// May be called again, as the destructor does after an explicit Stop: the second call finds
// nothing to join. The loop sees the flag at its next turn.
void PluginSide::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool PluginSide::Enqueue(const PageCommand& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A full queue refuses the newcomer and keeps the older commands in their order.
  if (commands_.size() >= CommandQueueMax) {
    ++commandsDropped_;
    return false;
  }
  commands_.push_back(command);
  return true;
}

bool PluginSide::SendBytes(const uint8_t* data, size_t length, double now) {
  // Noted before the send, so a failed attempt also uses up its interval and a broken link is not
  // retried at every turn.
  lastSentMs_ = now;
  keeper_.Asked(now);
  std::string error;
  if (link_->Send(data, length, error)) return true;
  // The same error repeated is logged once; Answered clears linkError_, so it is told again if it
  // returns after the plugin was heard.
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
    case PageCommand::Word:
      n = c.wordBytes;
      std::copy(c.word, c.word + n, bytes);
      break;
    case PageCommand::Back:
      // Entry 0 below the root is the way up; at the root it is a folder.
      if (!listing_.BelowRoot()) return false;
      n = BuildBrowseCommand(bytes, BrowseEnter, 0);
      break;
    default: return false;
  }
  // Another folder comes: gather it from scratch.
  const bool wordEnters = c.kind == PageCommand::Word && n == 8 &&
                          (GetU32(bytes + 4) >> BrowseOperationShift) == BrowseEnter;
  if (c.kind == PageCommand::Enter || c.kind == PageCommand::Back || wordEnters) {
    listing_ = {};
    folderKnown_ = 0;
    lastFolderProgressMs_ = now;
  }
  SendBytes(bytes, size_t(n), now);
  // A button: ask again until its effect shows, so the pages see it soon.
  if (c.kind == PageCommand::Press) keeper_.Pressed(now, c.flags);
  return true;
}

void PluginSide::Run() {
  uint8_t buffer[ReceiveBytes];
  double lastStatsMs = NowMs();
  while (!stop_) {
    double now = NowMs();
    // A waiting command goes before an ask, and both keep to the same interval since lastSentMs_.
    if (!SendNextCommand(now) && now - lastSentMs_ >= CommandIntervalMs) AskWhenDue(now);
    LogNotices();
    PublishIfStateMoved(now);
    // Last heard at 10000 ms, the plugin is called silent from 13000 on; shownQuiet_ keeps that to
    // one line until Answered resets it.
    if (heard_ && now - lastHeardMs_ >= HeardWithinMs && !shownQuiet_) {
      shownQuiet_ = true;
      if (events_.log) events_.log("the plugin at " + link_->Peer() + " is silent");
      PublishState();
    }
    if (now - lastStatsMs >= 1000) {
      lastStatsMs = now;
      if (events_.stats) events_.stats(Stats());
    }
    // The receive timeout paces the loop, and bounds how long Stop and a new command wait when
    // nothing arrives.
    ReceiveOne(buffer, sizeof buffer);
  }
}

void PluginSide::AskWhenDue(double now) {
  // The keeper says when to ask again (any command makes us the client); a
  // folder still being pieced together is asked for faster, unless the
  // stream is left to another listener.
  bool folder = heard_ && !keeper_.backedOff() && !listing_.complete() &&
                now - lastFolderAskMs_ >= FolderAskMs &&
                now - lastFolderProgressMs_ < FolderStallMs;
  if (!keeper_.Tick(now) && !folder) return;
  // Each ask is the stream-form command: it takes the stream as a user's
  // doing (a plain command 0 takes it only from a client gone quiet), and
  // asks for the lossless form again, which the plugin keeps only for a
  // client that does so (and a plugin restarted meanwhile sends it too).
  uint8_t bytes[8];
  int n = BuildBrowseCommand(bytes, BrowseStreamForm, lossless_ ? StreamFormPcm : StreamFormAdpcm);
  if (folder) lastFolderAskMs_ = now;
  SendBytes(bytes, size_t(n), now);
}

void PluginSide::LogNotices() {
  for (const desktop::StreamKeeper::Notice& notice : keeper_.TakeNotices()) {
    // Silence has its own line below.
    using Event = desktop::StreamKeeper::Event;
    if (notice.event != Event::Silent && notice.event != Event::Answers && events_.log)
      events_.log(notice.text);
  }
}

void PluginSide::ReceiveOne(uint8_t* buffer, size_t size) {
  size_t n = 0;
  std::string error;
  desktop::Received r = link_->Receive(buffer, size, int(CommandIntervalMs), n, error);
  if (r == desktop::Received::Data) {
    // A datagram reported longer than the buffer is dropped whole, not handled in part.
    if (n <= size) Handle(buffer, n);
  } else if (r != desktop::Received::Timeout && error != linkError_) {
    linkError_ = error;
    if (events_.log) events_.log(error);
  }
}

void PluginSide::Handle(const uint8_t* data, size_t length) {
  double now = NowMs();
  // Comes before the kind is known: even an unknown datagram shows that the plugin answers.
  Answered(now);
  const DatagramKind kind = KindOf(data, length);
  NoteForm(kind);
  if (kind != DatagramKind::Unknown && events_.datagram)
    events_.datagram(std::string(reinterpret_cast<const char*>(data), length), kind);
  switch (kind) {
    case DatagramKind::Audio: TakeAudio(data, length, now); break;
    case DatagramKind::Pcm: TakePcm(data, length, now); break;
    case DatagramKind::Status: TakeStatus(data, length, now); break;
    case DatagramKind::Folder: TakeFolder(data, length, now); break;
    default: keeper_.HeardOther(now); break;
  }
}

// Asked for the lossless form: whether it came, said once in the log.
void PluginSide::NoteForm(DatagramKind kind) {
  using Heard = desktop::FormWatch::Heard;
  const Heard heard = form_.Take(kind);
  if (heard == Heard::Nothing || !events_.log) return;
  events_.log(
      heard == Heard::Lossless
          ? "lossless: the plugin sends the player's own samples"
          : "the plugin sends no lossless stream (an older plugin?): the pages get its ADPCM");
}

void PluginSide::Answered(double now) {
  lastHeardMs_ = now;
  everHeard_ = true;
  linkError_.clear();
  if (heard_ && !shownQuiet_) return;
  if (events_.log) events_.log("the plugin at " + link_->Peer() + " answers");
  // Both flags are set before PublishState, which works out "heard" from them.
  heard_ = true;
  shownQuiet_ = false;
  PublishState();
}

void PluginSide::TakeAudio(const uint8_t* data, size_t length, double now) {
  AudioView audio;
  if (!ReadAudio(data, length, audio)) return;
  keeper_.HeardAudio(now, audio.position % AudioPositionModulus, audio.firstChannel);
  assembler_.Take(audio);
  PublishIfStateMoved(now);
}

void PluginSide::TakePcm(const uint8_t* data, size_t length, double now) {
  PcmView part;
  if (!ReadPcm(data, length, part)) return;
  keeper_.HeardAudio(now, part.blockPosition, part.part == 0);
  gatherer_.Take(part);
  PublishIfStateMoved(now);
}

void PluginSide::TakeStatus(const uint8_t* data, size_t length, double now) {
  StatusView status;
  if (!ReadStatus(data, length, status)) return;
  // The keeper, status_ and view_ all take the new status before PublishState, which reads all
  // three.
  keeper_.HeardStatus(now, status);
  status_ = status;
  haveStatus_ = true;
  view_.Take(status);
  PublishState();
}

void PluginSide::TakeFolder(const uint8_t* data, size_t length, double now) {
  FolderView folder;
  keeper_.HeardOther(now);
  if (!ReadFolder(data, length, folder)) return;
  desktop::FolderListing::Taken taken = listing_.Take(folder);
  // Progress is a restart, the first folder, or more entries known: from 40 to 60 counts, a repeat
  // that stays at 60 does not. After 3000 ms of repeats the faster asking ends.
  if (taken == desktop::FolderListing::Taken::Restarted || !haveFolder_ ||
      listing_.known() > folderKnown_)
    lastFolderProgressMs_ = now;
  folderKnown_ = listing_.known();
  haveFolder_ = true;
  PublishState();
}

void PluginSide::Play(const desktop::PlayedBlock& block) {
  std::string frame = BuildAudioFrame(block, sequence_);
  // The record carries the frame's own sequence number, and its checksum is taken before the frame
  // is moved away below.
  BlockRecord record{sequence_, block.segment, block.position, block.shape, FrameChecksum(frame)};
  ++sequence_;
  if (events_.audio) events_.audio(std::move(frame), record);
}

// The state as the audio tells it moves without a status: the pages hear of it.
void PluginSide::PublishIfStateMoved(double now) {
  if (haveStatus_ && keeper_.player().state(now) != shownState_) PublishState();
}

void PluginSide::PublishState() {
  shownState_ = keeper_.player().state(NowMs());
  json state = {{"type", "state"},
                {"heard", heard_ && !shownQuiet_},
                {"plugin", link_->Peer()},
                {"status", haveStatus_ ? StatusJson(status_, view_, shownState_) : json(nullptr)},
                {"folder", haveFolder_ ? FolderJson(listing_) : json(nullptr)}};
  std::string text = state.dump();
  // Callers may publish freely: a state whose text equals the last one sent raises no event.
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
  return {{"blocks", c.blocks},        {"lost", c.lost},         {"late", c.late},
          {"halves", c.halves},        {"segments", c.segments}, {"datagrams", c.datagrams},
          {"commandsDropped", dropped}};
}

}  // namespace orvanta::web
