// The bridge's listeners and what they are sent: every WebSocket session
// joins the hub, which hands each the plugin's audio, state, statistics or
// datagrams and keeps what /status.json and /blocks.json tell. Every
// listener has a bounded queue of messages: one that falls
// MaxQueuedMessages behind (a stalled or far too slow browser) is dropped,
// so it never holds up the others or the bridge. Everything here runs on
// the io_context's thread: RunWeb posts PluginSide's events to it.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <map>
#include <set>
#include <string>

#include "access.h"
#include "connection_slots.h"
#include "page_messages.h"
#include "plugin_side.h"

namespace orvanta::web {

constexpr size_t MaxQueuedMessages = 48;  // about 2.2 s of audio
// A client of the plugin's datagrams gets two a block in stereo, and the
// state's texts besides: about 2.2 s of them.
constexpr size_t MaxQueuedDatagrams = 112;
constexpr size_t MaxListeners = 256;
// Of those, from one address: one host cannot take every listener's slot.
constexpr size_t MaxListenersPerAddress = 32;
constexpr size_t MaxHttpConnections = 256;  // waiting for or reading a request
constexpr size_t MaxHttpPerAddress = 32;    // of those, from one address
constexpr size_t BlocksKept = 1024;         // for /blocks.json, about 47 s
constexpr int ListenerSendBufferBytes = 256 * 1024;

struct Outgoing {
  std::string data;
  bool binary;
};

class WsSession;
class HttpSession;

class Hub {
 public:
  Hub(AccessPolicy policy, std::function<bool(const PageCommand&)> commands)
      : policy_(std::move(policy)), commands_(std::move(commands)) {}

  const AccessPolicy& policy() const { return policy_; }
  bool Full() const { return sessions_.size() >= MaxListeners; }
  // A WebSocket of address counted from its upgrade on, before it is
  // open, so a burst of upgrades cannot pass the bound together; false: the
  // address holds MaxListenersPerAddress. Each one taken is given back.
  bool TakeAddressSlot(const std::string& address);
  void GiveAddressSlot(const std::string& address);
  void Join(const std::shared_ptr<WsSession>& s);
  void Leave(WsSession* s, bool dropped);
  void CloseAll();  // at the end: every listener's connection closed
  void Command(WsSession& from, const PageCommand& c);

  void Audio(std::string frame, const BlockRecord& record);
  void State(nlohmann::json state);
  void Stats(nlohmann::json stats);
  // One of the plugin's datagrams: to every client of the feed that takes
  // its kind; the last status and folder are kept for Answer.
  void Datagram(std::string datagram, DatagramKind kind);
  // The last status and folder datagrams, to one client of the feed.
  void Answer(WsSession& to);

  std::string StatusText() const;  // /status.json
  std::string BlocksText() const;  // /blocks.json
  std::shared_ptr<const Outgoing> StateMessage() const { return stateMessage_; }
  std::shared_ptr<const Outgoing> StatsMessage() const;

  // HTTP connections open now (ConnectionSlots says which to close for a
  // new one), each by its id.
  ConnectionSlots& httpSlots() { return httpSlots_; }
  std::map<uint64_t, std::weak_ptr<HttpSession>>& httpSessions() { return httpSessions_; }

  uint64_t served() const { return served_; }
  uint64_t dropped() const { return dropped_; }
  size_t listeners() const { return sessions_.size(); }

 private:
  void Broadcast(const std::shared_ptr<const Outgoing>& m, bool audioOnly);
  nlohmann::json ListenerCounts() const;

  AccessPolicy policy_;
  std::function<bool(const PageCommand&)> commands_;
  // Before sessions_: a session still held when the hub goes gives its
  // address's slot back, so the count must outlive the set.
  std::map<std::string, size_t> listenersFrom_;
  std::set<std::shared_ptr<WsSession>> sessions_;
  nlohmann::json state_ = {{"type", "state"},
                           {"heard", false},
                           {"status", nullptr},
                           {"folder", nullptr}};
  nlohmann::json stream_ = nlohmann::json::object();
  std::shared_ptr<const Outgoing> stateMessage_;
  std::deque<BlockRecord> blocks_;
  std::shared_ptr<const Outgoing> lastStatus_, lastFolder_;
  uint64_t served_ = 0, dropped_ = 0;
  ConnectionSlots httpSlots_{MaxHttpConnections, MaxHttpPerAddress};
  std::map<uint64_t, std::weak_ptr<HttpSession>> httpSessions_;
};

}  // namespace orvanta::web
