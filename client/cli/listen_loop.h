// listen's loop, one step after another: scheduled presses, keys, staying
// connected, one datagram received, the live line; cli/run_listen.cpp.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exchange.h"
#include "listen/form_watch.h"
#include "listen/listen_display.h"
#include "listen/listen_session.h"
#include "listen/live_player.h"
#include "listen/raw_writer.h"
#include "listen/stream_keeper.h"
#include "os/terminal.h"

namespace orvanta::desktop {

// Run calls Start, then takes turns until a step answers false, the time is up or Interrupted is
// set; End closes the outputs and picks the exit code.
class ListenLoop {
 public:
  ListenLoop(const Invocation& call, UdpLink& link);
  int Run();

 private:
  bool Start();
  bool Press(uint8_t flags, const char* how);
  bool Presses(double now);
  bool Keys(double now);
  bool KeepStream(double now);
  bool Receive(double now);
  void Take(const uint8_t* data, size_t stored, size_t length);
  void Display(double now);
  int End();
  bool Failed(const std::string& text);
  bool Ask();
  void HeardForm(DatagramKind kind);
  double Stamp() const { return MsSince(start_) / 1000.0; }
  double Now() const { return MsSince(start_); }

  const Invocation& call_;
  const Options& o_;
  UdpLink& link_;
  // Members are initialised in this order: live_ reads text_, and display_ reads both.
  std::FILE* text_;
  bool live_;
  ListenSession session_;
  std::unique_ptr<LivePlayer> player_;
  RawWriter raw_;
  ListenDisplay display_;
  std::unique_ptr<KeyInput> keys_;
  StreamKeeper keeper_;
  // Sorted by time in the constructor; nextPress_ is the first one not yet sent.
  std::vector<desktop::Press> presses_;
  size_t nextPress_ = 0;
  // lastLive_ starts far in the past so that the first Display is not held back by its 100 ms
  // spacing.
  double start_ = 0, lastLive_ = -1e9;
  uint64_t playlistShown_ = 0;
  bool refusedShown_ = false;
  desktop::FormWatch form_;
  // failure_ is what End reports; it stays empty when q ends the loop.
  std::string error_, failure_;
};

}  // namespace orvanta::desktop
