// The command line of orvanta-remote.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "proto/wire.h"

namespace orvanta::desktop {

constexpr const char* DefaultHost = "127.0.0.1";
constexpr uint16_t DefaultPort = RemotePort;

enum class Mode { Listen, Status, Send, Ping, Browse, Enter, Back, PlayDir, Help, Other };

struct Press {
  uint8_t flags;     // transport flags
  double atSeconds;  // after the first command
};

// Jitter buffer of listen --play, in milliseconds.
constexpr int DefaultBufferMs = 150;

struct Options {
  Mode mode = Mode::Help;
  std::string command;  // the subcommand's name
  std::string host = DefaultHost;
  uint16_t port = DefaultPort;
  bool quiet = false;              // results only: no transcript, no notices
  bool json = false;               // results as JSON, one object a line
  std::string wav;                 // listen: where the decoded audio goes ("-": standard output)
  std::string raw;                 // listen: where the raw PCM goes ("-": standard output)
  std::string bridge;              // the URL of a running `web` to go through, instead of UDP
  bool lossless = false;           // listen, web: ask for the lossless stream form
  bool play = false;               // listen: through the sound card
  int bufferMs = DefaultBufferMs;  // listen --play: jitter buffer
  double seconds = 0;              // listen: 0 = until interrupted
  std::vector<Press> presses;      // listen: buttons pressed on the way
  uint8_t flags = 0;               // send: the button
  int count = 200;                 // ping: commands sent
  uint32_t entry = 0;              // enter, playdir: the entry's index in the folder
};

// "prev", "play", "pause", "stop", "next" to its transport flag.
bool ParseButton(const std::string& name, uint8_t& flags);
// The name of one transport flag ("next" for TransportNext); "?" otherwise.
const char* ButtonName(uint8_t flag);
// 1..65535, decimal digits only.
bool ParsePort(const std::string& text, uint16_t& port);
// A non-negative decimal number of seconds.
bool ParseSeconds(const std::string& text, double& seconds);
// "next@5", "pause@2.5".
bool ParsePress(const std::string& text, Press& press);
// An entry index of a browse command: 0..BrowseIndexMask, decimal digits only.
bool ParseEntry(const std::string& text, uint32_t& entry);

// argv[0] is the program. Answers false with error set on a bad command line
// (and for --help or --version, which RunProgram answers itself).
bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error);

}  // namespace orvanta::desktop
