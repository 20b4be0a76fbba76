// hostsim: a simulated player that hosts any output plugin DLL. See README.md.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "decoder.h"
#include "event_log.h"
#include "host.h"

namespace {

const char Usage[] =
    "usage: hostsim --plugin DLL [--wav FILE] [--entry SECONDS:TITLE]... [--playlist FILE]\n"
    "               [--loop] [--no-play] [--log FILE] [--window message|hidden]\n"
    "               [--seconds N] [--at MS:ACTIONS]... [--block-main AT_MS:FOR_MS]\n"
    "               [--stop-at MS] [--quit-on-stop] [--stdin] [--slow-ms N]\n"
    "               [--silence-seconds N] [--log-writes] [--marks MS]\n"
    "               [--input wave|mp3|offer-again] [--dsp none|double|halve] [--end-with-buffer]\n"
    "               [--window-stress MS] [--only-plugin] [--window-at-init] [--repeat]\n"
    "               [--stable-titles]\n"
    "ACTIONS: ';'-separated: play pause stop next prev 'block MS' 'seek MS' 'stall MS'\n"
    "         config about quit 'mark TEXT'\n";

bool ParseNumber(const char* text, long long& out) {
  char* end = nullptr;
  out = strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

// "A:B" with two numbers.
bool ParsePair(const std::string& text, long long& a, long long& b) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  return ParseNumber(text.substr(0, colon).c_str(), a) &&
         ParseNumber(text.substr(colon + 1).c_str(), b);
}

int Fail(const std::string& what) {
  fprintf(stderr, "hostsim: %s\n%s", what.c_str(), Usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  hostsim::Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The option's value, or null when the command line ends first.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long long n = 0, m = 0;
    const char* v = nullptr;
    if (a == "--plugin" && (v = value())) {
      o.plugin = v;
    } else if (a == "--wav" && (v = value())) {
      o.wav = v;
    } else if (a == "--entry" && (v = value())) {
      o.entryArgs.emplace_back(v);
    } else if (a == "--playlist" && (v = value())) {
      o.playlistFile = v;
    } else if (a == "--log" && (v = value())) {
      o.logPath = v;
    } else if (a == "--loop") {
      o.loop = true;
    } else if (a == "--no-play") {
      o.autoPlay = false;
    } else if (a == "--quit-on-stop") {
      o.quitOnStop = true;
    } else if (a == "--stdin") {
      o.readStdin = true;
    } else if (a == "--window" && (v = value())) {
      std::string w = v;
      if (w == "hidden") {
        o.topLevelWindow = true;
      } else if (w != "message") {
        return Fail("--window takes message or hidden");
      }
    } else if (a == "--seconds" && (v = value()) && ParseNumber(v, n) && n >= 0) {
      o.schedule.push_back({n * 1000, "quit"});
    } else if (a == "--at" && (v = value())) {
      std::string s = v;
      size_t colon = s.find(':');
      if (colon == std::string::npos || !ParseNumber(s.substr(0, colon).c_str(), n) || n < 0)
        return Fail("--at takes MS:ACTIONS");
      o.schedule.push_back({n, s.substr(colon + 1)});
    } else if (a == "--block-main" && (v = value())) {
      if (!ParsePair(v, n, m) || n < 0 || m < 0) return Fail("--block-main takes AT_MS:FOR_MS");
      o.schedule.push_back({n, "block " + std::to_string(m)});
    } else if (a == "--stop-at" && (v = value()) && ParseNumber(v, n) && n >= 0) {
      o.schedule.push_back({n, "stop"});
    } else if (a == "--slow-ms" && (v = value()) && ParseNumber(v, n) && n >= 0) {
      hostsim::SlowCallMicros = n * 1000;
    } else if (a == "--silence-seconds" && (v = value()) && ParseNumber(v, n) && n > 0) {
      o.silenceSeconds = static_cast<int32_t>(n);
    } else if (a == "--marks" && (v = value()) && ParseNumber(v, n) && n > 0) {
      o.marksMs = static_cast<int32_t>(n);
    } else if (a == "--input" && (v = value())) {
      std::string w = v;
      if (w == "wave")
        hostsim::Input = hostsim::InputStyle::Wave;
      else if (w == "mp3")
        hostsim::Input = hostsim::InputStyle::Mp3;
      else if (w == "offer-again")
        hostsim::Input = hostsim::InputStyle::OfferAgain;
      else
        return Fail("--input takes wave, mp3 or offer-again");
    } else if (a == "--dsp" && (v = value())) {
      std::string w = v;
      if (w == "none")
        hostsim::Dsp = hostsim::DspStage::None;
      else if (w == "double")
        hostsim::Dsp = hostsim::DspStage::Double;
      else if (w == "halve")
        hostsim::Dsp = hostsim::DspStage::Halve;
      else
        return Fail("--dsp takes none, double or halve");
    } else if (a == "--end-with-buffer") {
      hostsim::EndWithBuffer = true;
    } else if (a == "--window-stress" && (v = value()) && ParseNumber(v, n) && n > 0) {
      o.stressMs = static_cast<int32_t>(n);
    } else if (a == "--only-plugin") {
      o.playerOutputs = false;
    } else if (a == "--window-at-init") {
      o.windowAtInit = true;
    } else if (a == "--repeat") {
      o.repeat = true;
    } else if (a == "--stable-titles") {
      o.stableTitles = true;
    } else if (a == "--log-writes") {
      hostsim::LogWrites = true;
    } else if (a == "--help" || a == "-h") {
      fputs(Usage, stdout);
      return 0;
    } else {
      return Fail("bad or incomplete option: " + a);
    }
  }
  if (o.plugin.empty()) return Fail("--plugin is required");

  if (!hostsim::Log.Open(o.logPath)) {
    fprintf(stderr, "hostsim: cannot create log %s\n", o.logPath.c_str());
    return 2;
  }
  hostsim::Log.WriteWithText("start plugin", o.plugin.data(), o.plugin.size());

  hostsim::Host host;
  if (!host.Setup(o)) {
    hostsim::Log.Write("exit code=3");
    return 3;
  }
  return host.Run();
}
