#include "engines/snapcast_control.h"

#include <algorithm>
#include <cmath>

#include "state/ansi_text.h"

namespace orvanta::engines {

using nlohmann::json;

namespace {

constexpr const char* Player = "Plugin.Stream.Player.";
constexpr int ParseError = -32700;
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int Unreachable = -32000;  // of the range JSON-RPC leaves to servers

// Without an indent dump writes no line breaks and escapes those inside strings, which keeps one
// message a line. It throws on text that is not UTF-8, so the title is converted before it gets
// here.
std::string Line(const json& j) { return j.dump(); }

json Error(const json& id, int code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

json Result(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// A request read from line; false when it is none, with the error to
// answer (null: nothing to answer).
bool ReadRequest(const std::string& line, json& request, json& refused) {
  if (line.size() > SnapcastControl::LineMax) {
    refused = Error(nullptr, InvalidRequest, "Request too long");
    return false;
  }
  // The parser keeps its own stack; a value deeper than DepthMax is not
  // even kept, so nothing recurses on the sender's depth.
  bool tooDeep = false;
  request = json::parse(
      line,
      [&tooDeep](int depth, json::parse_event_t, json&) {
        if (depth <= SnapcastControl::DepthMax) return true;
        tooDeep = true;
        return false;
      },
      false);
  if (tooDeep) {
    refused = Error(nullptr, InvalidRequest, "Request nested too deep");
    return false;
  }
  if (request.is_discarded()) {
    refused = Error(nullptr, ParseError, "Parse error");
    return false;
  }
  if (request.is_object() && request.contains("method") && request["method"].is_string())
    return true;
  // A response to something of ours, or junk: only a request is answered.
  if (request.is_object() && (request.contains("result") || request.contains("error")))
    return false;
  const json id = request.is_object() && request.contains("id") ? request["id"] : json();
  refused = Error(id, InvalidRequest, "Invalid Request");
  return false;
}

}  // namespace

// Judges one status alone, without the audio that Now also takes into account. A negative position
// counts as stopped, like 0.
Playback PlaybackOf(const StatusView& s) {
  if (!(s.flags & StatusIdleFlag)) return Playback::Playing;
  return s.positionMs > 0 ? Playback::Paused : Playback::Stopped;
}

const char* PlaybackName(Playback p) {
  switch (p) {
    case Playback::Playing: return "playing";
    case Playback::Paused: return "paused";
    default: return "stopped";
  }
}

std::string SnapcastControl::ReadyLine() {
  return Line({{"jsonrpc", "2.0"}, {"method", "Plugin.Stream.Ready"}});
}

// Asks the tracker rather than status_, since audio counts too and the answer may change with time
// alone.
Playback SnapcastControl::Now(double now) const {
  switch (tracker_.state(now)) {
    case desktop::PlayState::Playing: return Playback::Playing;
    case desktop::PlayState::Paused: return Playback::Paused;
    default: return Playback::Stopped;
  }
}

double SnapcastControl::PositionMs(double now) const {
  // A negative position counts as 0.
  double at = std::max<int32_t>(0, status_.positionMs);
  // Statuses come every 2 s: between them a playing track moves on.
  if (Now(now) == Playback::Playing) at += now - statusAt_;
  // The time added must not run past the end: a status at 179000 of 180000, read 2000 ms later,
  // gives 180000 and not 181000. A length of 0 or less sets no cap.
  if (status_.lengthMs > 0) at = std::min<double>(at, status_.lengthMs);
  return at;
}

json SnapcastControl::Properties(double now) const {
  json p = {{"playbackStatus", PlaybackName(Now(now))},
            {"loopStatus", "none"},
            {"shuffle", false},
            {"canGoNext", true},
            {"canGoPrevious", true},
            {"canPlay", true},
            {"canPause", true},
            {"canSeek", false},
            {"canControl", true}};
  if (!tracker_.known()) return p;
  p["position"] = std::round(PositionMs(now)) / 1000.0;
  json metadata = {{"title", desktop::AnsiToUtf8(status_.title)}};
  if (status_.lengthMs > 0) metadata["duration"] = status_.lengthMs / 1000.0;
  p["metadata"] = metadata;
  return p;
}

// Fills reply.presses and returns "ok", or null for a missing or unknown command, which Take turns
// into an error. "ok" with no press is a normal result, as for play while playing. Being const, it
// leaves the tracker to Take.
json SnapcastControl::Control(const json& params, Reply& reply, double at) const {
  if (!params.is_object() || !params.contains("command") || !params["command"].is_string())
    return json();
  const std::string command = params["command"];
  const Playback now = Now(at);
  // The player's pause button toggles, and its play button restarts a
  // paused track: each command is pressed as the state at hand needs it.
  if (command == "play") {
    if (now == Playback::Paused) reply.presses.push_back(TransportPause);
    if (now == Playback::Stopped) reply.presses.push_back(TransportPlay);
  } else if (command == "pause") {
    if (now == Playback::Playing) reply.presses.push_back(TransportPause);
  } else if (command == "playPause") {
    reply.presses.push_back(now == Playback::Stopped ? TransportPlay : TransportPause);
  } else if (command == "stop") {
    reply.presses.push_back(TransportStop);
  } else if (command == "next") {
    reply.presses.push_back(TransportNext);
  } else if (command == "previous") {
    reply.presses.push_back(TransportPrev);
  } else {
    return json();
  }
  return "ok";
}

SnapcastControl::Reply SnapcastControl::Take(const std::string& line, double now, bool reachable) {
  Reply reply;
  if (line.find_first_not_of(" \t\r") == std::string::npos) return reply;
  json request, refused;
  if (!ReadRequest(line, request, refused)) {
    if (!refused.is_null()) reply.lines.push_back(Line(refused));
    return reply;
  }
  // A notification from snapserver wants no answer.
  if (!request.contains("id")) return reply;
  const json id = request["id"];
  const std::string method = request["method"];
  const json params = request.value("params", json::object());
  if (method == std::string(Player) + "GetProperties") {
    reply.lines.push_back(Line(Result(id, Properties(now))));
  } else if (method == std::string(Player) + "Control") {
    json result = Control(params, reply, now);
    if (result.is_null()) {
      reply.lines.push_back(Line(Error(id, InvalidParams, "Command not supported")));
    } else if (!reachable) {
      reply.presses.clear();
      reply.lines.push_back(Line(Error(id, Unreachable, "The player is out of reach")));
    } else {
      for (uint8_t button : reply.presses) tracker_.Pressed(button, now);
      reply.lines.push_back(Line(Result(id, result)));
    }
  } else if (method == std::string(Player) + "SetProperty") {
    reply.lines.push_back(Line(Error(id, InvalidParams, "No property can be set")));
  } else {
    reply.lines.push_back(Line(Error(id, MethodNotFound, "Method not found")));
  }
  return reply;
}

std::string SnapcastControl::Status(const StatusView& status, double now) {
  // Must be worked out before status_ and statusAt_ are replaced. With 10000 heard 2000 ms ago
  // while playing, 12000 is expected: 12800 now is within the slack, 14000 is a jump.
  const double expected = tracker_.known() ? PositionMs(now) : 0;
  const bool wasPlaying = Now(now) == Playback::Playing;
  status_ = status;
  statusAt_ = now;
  tracker_.HeardStatus(status, now);
  // Only a track playing before and after can jump; a pause or a start is told through the
  // playback state instead.
  const bool jumped = wasPlaying && Now(now) == Playback::Playing &&
                      std::fabs(double(std::max<int32_t>(0, status.positionMs)) - expected) >
                          PositionSlackMs;
  // Compared with what was last told, not with the last status, so a change stays due until it is
  // told. The first status is told in any case.
  const bool changed = !told_ || status.title != toldTitle_ || status.currentIndex != toldIndex_ ||
                       status.lengthMs != toldLength_ || Now(now) != toldPlayback_ || jumped;
  return changed ? Notification(now) : std::string();
}

std::string SnapcastControl::Audio(double now) {
  tracker_.HeardAudio(now);
  return Tick(now);
}

std::string SnapcastControl::Tick(double now) {
  // Told only once a status came.
  return told_ && Now(now) != toldPlayback_ ? Notification(now) : std::string();
}

// The record and the line are made from the same status and the same time, so what is stored is
// what snapserver was told.
std::string SnapcastControl::Notification(double now) {
  told_ = true;
  toldTitle_ = status_.title;
  toldIndex_ = status_.currentIndex;
  toldLength_ = status_.lengthMs;
  toldPlayback_ = Now(now);
  return Line({{"jsonrpc", "2.0"},
               {"method", std::string(Player) + "Properties"},
               {"params", Properties(now)}});
}

}  // namespace orvanta::engines
