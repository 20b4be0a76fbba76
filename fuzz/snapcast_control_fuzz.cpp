// The Snapcast controller on any lines from snapserver and any statuses
// from the plugin, at any times: every line gets at most one answer, each
// answer is one line of JSON-RPC 2.0, and a press comes only from Control.
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engines/snapcast_control.h"
#include "fuzz_check.h"
#include "proto/wire.h"

using namespace orvanta;
using nlohmann::json;

namespace {

const char* const Methods[] = {"Plugin.Stream.Player.GetProperties", "Plugin.Stream.Player.Control",
                               "Plugin.Stream.Player.SetProperty", "Plugin.Stream.Other"};
const char* const Commands[] = {"play", "pause", "playPause", "stop", "next", "previous", "seek"};

// A line: a request well formed but for its values, or raw text.
std::string Line(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(2000);
  json r = {{"jsonrpc", "2.0"}, {"method", Methods[in.ConsumeIntegralInRange(0, 3)]}};
  if (in.ConsumeBool()) r["id"] = in.ConsumeIntegral<int>();
  if (in.ConsumeBool()) r["params"] = {{"command", Commands[in.ConsumeIntegralInRange(0, 6)]}};
  return r.dump();
}

void CheckLine(const std::string& line) {
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  const json j = json::parse(line, nullptr, false);
  FUZZ_CHECK(!j.is_discarded() && j.is_object());
  FUZZ_CHECK(j.value("jsonrpc", "") == "2.0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  engines::SnapcastControl control;
  double now = 0;
  while (in.remaining_bytes() > 0) {
    now += in.ConsumeIntegralInRange(0, 5000);
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: {
        const std::string line = Line(in);
        const auto reply = control.Take(line, now, in.ConsumeBool());
        FUZZ_CHECK(reply.lines.size() <= 1);
        for (const std::string& l : reply.lines) CheckLine(l);
        if (line.find("Control") == std::string::npos) FUZZ_CHECK(reply.presses.empty());
        break;
      }
      case 1: {
        std::vector<uint8_t> d = in.ConsumeBytes<uint8_t>(DatagramBytes);
        d.resize(DatagramBytes);
        d[0] = KindStatus;
        d[MarkByteOffset] = ControlMark;
        StatusView s;
        if (ReadStatus(d.data(), d.size(), s)) {
          const std::string l = control.Status(s, now);
          if (!l.empty()) CheckLine(l);
        }
        break;
      }
      case 2: {
        const std::string l = control.Audio(now);
        if (!l.empty()) CheckLine(l);
        break;
      }
      default: {
        const std::string l = control.Tick(now);
        if (!l.empty()) CheckLine(l);
      }
    }
  }
  return 0;
}
