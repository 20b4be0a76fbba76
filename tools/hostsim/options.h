// hostsim's command line: what it hosts, how it plays, and the actions it
// runs when (README.md has the table of options).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "input_style.h"

namespace hostsim {

struct ScheduledActions {
  int64_t atMs;
  std::string actions;
};

struct Options {
  std::string plugin;
  std::string wav;
  std::string playlistFile;
  std::vector<std::string> entryArgs;  // "SECONDS:TITLE"
  std::string logPath;
  bool loop = false;
  bool autoPlay = true;
  bool topLevelWindow = false;
  bool quitOnStop = false;
  bool readStdin = false;
  int32_t silenceSeconds = 30;
  int32_t marksMs = 0;  // 0: no marks
  // The player's ways, each with a switch back to the simpler host of old.
  bool playerOutputs = true;  // every out_*.dll of the plugin's folder, as the player
  bool windowAtInit = false;  // hMainWindow already set when Init runs
  bool repeat = false;        // prev/next wrap at the ends of the list
  bool stableTitles = false;  // a title's address stays valid (else one buffer)
  int32_t stressMs = 0;       // window-thread calls every N ms while a track plays
  std::vector<ScheduledActions> schedule;
  // The decode thread's ways (decoder.h, input_style.h).
  InputStyle input = InputStyle::Wave;
  DspStage dsp = DspStage::None;
  bool endWithBuffer = false;
  bool logWrites = false;
  int64_t slowCallMicros = 50000;
};

enum class Parsed { Run, Help, Bad };

// Reads argv into options; Bad sets complaint to the line hostsim prints
// before its usage text.
Parsed ParseCommandLine(int argc, char** argv, Options& options, std::string& complaint);

extern const char Usage[];

}  // namespace hostsim
