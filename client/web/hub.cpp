#include "hub.h"

#include <cstdio>
#include <vector>

#include "audio_frame.h"
#include "ws_session.h"

namespace orvanta::web {

using nlohmann::json;

bool Hub::TakeAddressSlot(const std::string& address) {
  size_t& n = listenersFrom_[address];
  if (n >= MaxListenersPerAddress) return false;
  ++n;
  return true;
}

void Hub::GiveAddressSlot(const std::string& address) {
  auto it = listenersFrom_.find(address);
  if (it == listenersFrom_.end()) return;
  if (--it->second == 0) listenersFrom_.erase(it);
}

void Hub::Join(const std::shared_ptr<WsSession>& s) {
  sessions_.insert(s);
  ++served_;
}

void Hub::Leave(WsSession* s, bool dropped) {
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->get() == s) {
      if (dropped) ++dropped_;
      sessions_.erase(it);
      return;
    }
  }
}

void Hub::CloseAll() {
  std::vector<std::shared_ptr<WsSession>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all) s->Drop(false);
}

void Hub::Command(WsSession&, const PageCommand& c) { commands_(c); }

void Hub::Broadcast(const std::shared_ptr<const Outgoing>& m, bool audioOnly) {
  // Send can drop a session, which leaves the set: walk a copy.
  std::vector<std::shared_ptr<WsSession>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all)
    if (!audioOnly || s->wantsAudio()) s->Send(m);
}

void Hub::Audio(std::string frame, const BlockRecord& record) {
  blocks_.push_back(record);
  if (blocks_.size() > BlocksKept) blocks_.pop_front();
  // One copy for every listener: each queue holds a reference.
  auto m = std::make_shared<Outgoing>(Outgoing{std::move(frame), true});
  Broadcast(m, true);
}

void Hub::State(json state) {
  state_ = std::move(state);
  stateMessage_ = std::make_shared<Outgoing>(Outgoing{state_.dump(), false});
  Broadcast(stateMessage_, false);
}

json Hub::ListenerCounts() const {
  size_t audio = 0;
  for (const auto& s : sessions_) audio += s->wantsAudio() ? 1 : 0;
  return {{"listeners", sessions_.size()},
          {"audioListeners", audio},
          {"served", served_},
          {"dropped", dropped_}};
}

std::shared_ptr<const Outgoing> Hub::StatsMessage() const {
  json stats = {{"type", "stats"}, {"stream", stream_}};
  stats.update(ListenerCounts());
  return std::make_shared<Outgoing>(Outgoing{stats.dump(), false});
}

void Hub::Stats(json stats) {
  stream_ = std::move(stats);
  Broadcast(StatsMessage(), false);
}

void Hub::Datagram(std::string datagram, DatagramKind kind) {
  auto m = std::make_shared<Outgoing>(Outgoing{std::move(datagram), true});
  if (kind == DatagramKind::Status) lastStatus_ = m;
  if (kind == DatagramKind::Folder) lastFolder_ = m;
  std::vector<std::shared_ptr<WsSession>> all(sessions_.begin(), sessions_.end());
  for (auto& s : all)
    if (s->feed() == DatagramFeed::All ||
        (s->feed() == DatagramFeed::Control && kind != DatagramKind::Audio))
      s->Send(m);
}

void Hub::Answer(WsSession& to) {
  if (to.feed() == DatagramFeed::Off) return;
  if (lastStatus_) to.Send(lastStatus_);
  if (lastFolder_) to.Send(lastFolder_);
}

std::string Hub::StatusText() const {
  json s = state_;
  s.erase("type");
  s["stream"] = stream_;
  s.update(ListenerCounts());
  return s.dump(2) + "\n";
}

std::string Hub::BlocksText() const {
  json list = json::array();
  char hex[9];
  for (const BlockRecord& b : blocks_) {
    std::snprintf(hex, sizeof hex, "%08x", b.checksum);
    list.push_back({{"sequence", b.sequence},
                    {"segment", b.segment},
                    {"position", b.position},
                    {"shape", ShapeName(b.shape)},
                    {"fnv", hex}});
  }
  return json{{"blocks", list}}.dump() + "\n";
}

}  // namespace orvanta::web
