#include "options.h"

#include <cstddef>
#include <cstdlib>

namespace hostsim {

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

namespace {

bool ParseNumber(const std::string& text, long long& out) {
  char* end = nullptr;
  out = strtoll(text.c_str(), &end, 10);
  return end != text.c_str() && *end == '\0';
}

// "A:B" with two numbers.
bool ParsePair(const std::string& text, long long& a, long long& b) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  return ParseNumber(text.substr(0, colon), a) && ParseNumber(text.substr(colon + 1), b);
}

template <typename Row, size_t N>
const Row* Find(const Row (&rows)[N], const std::string& name) {
  for (const Row& row : rows)
    if (name == row.name) return &row;
  return nullptr;
}

// An option without a value: it sets a flag of Options.
struct Switch {
  const char* name;
  bool Options::*field;
  bool value;
};

const Switch Switches[] = {
    {"--loop", &Options::loop, true},
    {"--no-play", &Options::autoPlay, false},
    {"--quit-on-stop", &Options::quitOnStop, true},
    {"--stdin", &Options::readStdin, true},
    {"--log-writes", &Options::logWrites, true},
    {"--end-with-buffer", &Options::endWithBuffer, true},
    {"--only-plugin", &Options::playerOutputs, false},
    {"--window-at-init", &Options::windowAtInit, true},
    {"--repeat", &Options::repeat, true},
    {"--stable-titles", &Options::stableTitles, true},
};

template <typename T>
struct Named {
  const char* name;
  T value;
};

const Named<InputStyle> InputStyles[] = {{"wave", InputStyle::Wave},
                                         {"mp3", InputStyle::Mp3},
                                         {"offer-again", InputStyle::OfferAgain}};
const Named<DspStage> DspStages[] = {{"none", DspStage::None},
                                     {"double", DspStage::Double},
                                     {"halve", DspStage::Halve}};

// The handlers of options with a value: false for a value they refuse.
template <std::string Options::*Field>
bool Text(Options& o, const std::string& value) {
  o.*Field = value;
  return true;
}

// A number of at least Least.
template <int32_t Options::*Field, long long Least>
bool Count(Options& o, const std::string& value) {
  long long n = 0;
  if (!ParseNumber(value, n) || n < Least) return false;
  o.*Field = static_cast<int32_t>(n);
  return true;
}

bool AddEntryArg(Options& o, const std::string& value) {
  o.entryArgs.push_back(value);
  return true;
}

// "message" keeps the window as it is; "hidden" makes it top-level.
bool ChooseWindow(Options& o, const std::string& value) {
  if (value == "hidden") o.topLevelWindow = true;
  return value == "hidden" || value == "message";
}

bool ChooseInput(Options& o, const std::string& value) {
  const Named<InputStyle>* style = Find(InputStyles, value);
  if (style != nullptr) o.input = style->value;
  return style != nullptr;
}

bool ChooseDsp(Options& o, const std::string& value) {
  const Named<DspStage>* stage = Find(DspStages, value);
  if (stage != nullptr) o.dsp = stage->value;
  return stage != nullptr;
}

bool SlowMs(Options& o, const std::string& value) {
  long long n = 0;
  if (!ParseNumber(value, n) || n < 0) return false;
  o.slowCallMicros = n * 1000;
  return true;
}

// "MS:ACTIONS".
bool ActionsAt(Options& o, const std::string& value) {
  size_t colon = value.find(':');
  long long ms = 0;
  if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), ms) || ms < 0)
    return false;
  o.schedule.push_back({ms, value.substr(colon + 1)});
  return true;
}

// "AT_MS:FOR_MS".
bool BlockAt(Options& o, const std::string& value) {
  long long at = 0, ms = 0;
  if (!ParsePair(value, at, ms) || at < 0 || ms < 0) return false;
  o.schedule.push_back({at, "block " + std::to_string(ms)});
  return true;
}

bool QuitAt(Options& o, const std::string& value) {
  long long seconds = 0;
  if (!ParseNumber(value, seconds) || seconds < 0) return false;
  o.schedule.push_back({seconds * 1000, "quit"});
  return true;
}

bool StopAt(Options& o, const std::string& value) {
  long long ms = 0;
  if (!ParseNumber(value, ms) || ms < 0) return false;
  o.schedule.push_back({ms, "stop"});
  return true;
}

// An option with a value; refusal (null: the general complaint) is what a
// value its handler refuses answers.
struct Valued {
  const char* name;
  bool (*apply)(Options& o, const std::string& value);
  const char* refusal;
};

const Valued ValuedOptions[] = {
    {"--plugin", Text<&Options::plugin>, nullptr},
    {"--wav", Text<&Options::wav>, nullptr},
    {"--entry", AddEntryArg, nullptr},
    {"--playlist", Text<&Options::playlistFile>, nullptr},
    {"--log", Text<&Options::logPath>, nullptr},
    {"--window", ChooseWindow, "--window takes message or hidden"},
    {"--seconds", QuitAt, nullptr},
    {"--at", ActionsAt, "--at takes MS:ACTIONS"},
    {"--block-main", BlockAt, "--block-main takes AT_MS:FOR_MS"},
    {"--stop-at", StopAt, nullptr},
    {"--slow-ms", SlowMs, nullptr},
    {"--silence-seconds", Count<&Options::silenceSeconds, 1>, nullptr},
    {"--marks", Count<&Options::marksMs, 1>, nullptr},
    {"--input", ChooseInput, "--input takes wave, mp3 or offer-again"},
    {"--dsp", ChooseDsp, "--dsp takes none, double or halve"},
    {"--window-stress", Count<&Options::stressMs, 1>, nullptr},
};

Parsed Refuse(std::string& complaint, const std::string& why) {
  complaint = why;
  return Parsed::Bad;
}

}  // namespace

Parsed ParseCommandLine(int argc, char** argv, Options& options, std::string& complaint) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") return Parsed::Help;
    if (const Switch* flag = Find(Switches, name)) {
      options.*(flag->field) = flag->value;
      continue;
    }
    const std::string general = "bad or incomplete option: " + name;
    const Valued* valued = Find(ValuedOptions, name);
    // Without its value (the command line ends first) an option is incomplete.
    if (valued == nullptr || i + 1 >= argc) return Refuse(complaint, general);
    if (!valued->apply(options, argv[++i]))
      return Refuse(complaint, valued->refusal != nullptr ? valued->refusal : general);
  }
  if (options.plugin.empty()) return Refuse(complaint, "--plugin is required");
  return Parsed::Run;
}

}  // namespace hostsim
