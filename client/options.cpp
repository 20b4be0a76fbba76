/*
 * Turns the command line into an Options value or an error text, and prints nothing itself.
 * ParseOptions reads the command word first, because the mode it sets decides whether an argument
 * must follow and which options are allowed. The loop then passes option values to the small
 * parsers, which answer false on bad text. One button table serves both the parsing and the naming
 * of buttons.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "proto/wire.h"

namespace orvanta::desktop {

namespace {

struct ButtonName {
  const char* name;
  uint8_t flag;
};
// A button added here is accepted by send and --press alike, but the error text in ParseOptions
// and the text in Usage list the names by hand.
constexpr ButtonName Buttons[] = {
    {"prev", TransportPrev}, {"play", TransportPlay}, {"pause", TransportPause},
    {"stop", TransportStop}, {"next", TransportNext},
};

// Keeps out the signs and leading spaces that strtol would accept; empty text fails too.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool ParseButton(const std::string& name, uint8_t& flags) {
  for (const auto& b : Buttons) {
    if (name == b.name) {
      flags = b.flag;
      return true;
    }
  }
  return false;
}

// Matches a single button only; several flags combined give "?".
const char* ButtonName(uint8_t flag) {
  for (const auto& b : Buttons)
    if (flag == b.flag) return b.name;
  return "?";
}

bool ParsePort(const std::string& text, uint16_t& port) {
  // The length limit keeps strtol far from overflow. "00080" gives 80, while "000080" is refused
  // for its length.
  if (!AllDigits(text) || text.size() > 5) return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  port = uint16_t(value);
  return true;
}

bool ParseSeconds(const std::string& text, double& seconds) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it, so an old value would look like a
  // failure.
  errno = 0;
  double value = std::strtod(text.c_str(), &end);
  // Stopping short of the end refuses "5s", errno refuses "1e999", and isfinite refuses "inf" and
  // "nan", which strtod reads without complaint.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0)
    return false;
  seconds = value;
  return true;
}

bool ParsePress(const std::string& text, Press& press) {
  size_t at = text.find('@');
  if (at == std::string::npos) return false;
  // "next@5" splits into "next" and "5". A second '@' stays in the seconds and fails there. The
  // flags may already be set when the seconds fail, so a caller must drop the press on false.
  return ParseButton(text.substr(0, at), press.flags) &&
         ParseSeconds(text.substr(at + 1), press.atSeconds);
}

bool ParseEntry(const std::string& text, uint32_t& entry) {
  // Eight digits fit a 32-bit long, as Windows has, so the comparison with the mask sees the true
  // value.
  if (!AllDigits(text) || text.size() > 8) return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > long(BrowseIndexMask)) return false;
  entry = uint32_t(value);
  return true;
}

bool ParseOptions(int argc, const char* const* argv, Options& out, std::string& error) {
  // Starts from the defaults, so nothing carries over from an earlier call. On false, out may be
  // partly filled.
  out = Options{};
  if (argc < 2) {
    error = "no command";
    return false;
  }
  std::string command = argv[1];
  int i = 2;
  if (command == "-h" || command == "--help" || command == "help") {
    out.mode = Mode::Help;
    return true;
  } else if (command == "listen") {
    out.mode = Mode::Listen;
  } else if (command == "ping") {
    out.mode = Mode::Ping;
  } else if (command == "send") {
    out.mode = Mode::Send;
    // argc is tested first, so argv[2] is read only when it exists.
    if (argc < 3 || !ParseButton(argv[2], out.flags)) {
      error = std::string("send needs a button: prev, play, pause, stop or next") +
              (argc < 3 ? "" : std::string(", not '") + argv[2] + "'");
      return false;
    }
    i = 3;
  } else if (command == "browse") {
    out.mode = Mode::Browse;
  } else if (command == "back") {
    out.mode = Mode::Back;
  } else if (command == "enter" || command == "playdir") {
    out.mode = command == "enter" ? Mode::Enter : Mode::PlayDir;
    if (argc < 3 || !ParseEntry(argv[2], out.entry)) {
      error = command + " needs an entry index from 0 to " + std::to_string(BrowseIndexMask) +
              (argc < 3 ? "" : std::string(", not '") + argv[2] + "'");
      return false;
    }
    i = 3;
  } else {
    error = "unknown command '" + command + "'";
    return false;
  }

  for (; i < argc; ++i) {
    std::string option = argv[i];
    // Steps i onto the value, and the loop's own ++i then passes it. The next word is taken
    // whatever it looks like: "--wav --seconds" names a file "--seconds".
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        error = option + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    std::string v;
    // Host and port go with any command that reaches this loop. The other options also test the
    // mode, so one given to the wrong command ends in the unknown option error.
    if (option == "--host") {
      if (!value(v)) return false;
      if (v.empty()) {
        error = "--host needs a name or address";
        return false;
      }
      out.host = v;
    } else if (option == "--port") {
      if (!value(v)) return false;
      if (!ParsePort(v, out.port)) {
        error = "bad port '" + v + "': give a number from 1 to 65535";
        return false;
      }
    } else if (option == "--wav" && out.mode == Mode::Listen) {
      if (!value(v)) return false;
      out.wav = v;
    } else if (option == "--seconds" && out.mode == Mode::Listen) {
      if (!value(v)) return false;
      if (!ParseSeconds(v, out.seconds)) {
        error = "bad --seconds '" + v + "'";
        return false;
      }
    } else if (option == "--press" && out.mode == Mode::Listen) {
      if (!value(v)) return false;
      Press press{};
      if (!ParsePress(v, press)) {
        error = "bad --press '" + v + "': give BUTTON@SECONDS, for instance next@5";
        return false;
      }
      // Repeated presses add up, while for the other options the last one given wins.
      out.presses.push_back(press);
    } else if (option == "--count" && out.mode == Mode::Ping) {
      if (!value(v)) return false;
      // At most six digits keeps atoi within int, and the lower bound refuses 0.
      if (!AllDigits(v) || v.size() > 6 || std::atoi(v.c_str()) < 1) {
        error = "bad --count '" + v + "'";
        return false;
      }
      out.count = std::atoi(v.c_str());
    } else {
      error = "unknown option '" + option + "' for " + command;
      return false;
    }
  }
  return true;
}

const char* Usage() {
  // Static, so the pointer returned stays valid after the call.
  static const std::string text =
      "usage:\n"
      "  orvanta-remote listen [--host H] [--port P] [--wav FILE] [--seconds N]\n"
      "                        [--press BUTTON@SECONDS]...\n"
      "  orvanta-remote send prev|play|pause|stop|next [--host H] [--port P]\n"
      "  orvanta-remote ping [--host H] [--port P] [--count N]\n"
      "  orvanta-remote browse [--host H] [--port P]\n"
      "  orvanta-remote enter N [--host H] [--port P]\n"
      "  orvanta-remote back [--host H] [--port P]\n"
      "  orvanta-remote playdir N [--host H] [--port P]\n"
      "  orvanta-remote web [--listen ADDRESS:PORT] [--host H] [--port P] [--seconds N]\n"
      "N is an entry's index as browse lists it; below the root, entry 0 is \"..\".\n"
      "Host defaults to " + std::string(DefaultHost) + ", port to " +
      std::to_string(DefaultPort) + ".\n";
  return text.c_str();
}

}  // namespace orvanta::desktop
