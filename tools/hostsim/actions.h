// The action script (--at, --stdin): a line of ';'-separated actions, run
// back to back on the main thread with no message pumped between them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "proto/host_abi.h"
#include "quit_request.h"
#include "transport.h"

namespace hostsim {

class ActionScript {
 public:
  ActionScript(Transport& transport, orvanta::TOutModule* module, HWND window, QuitRequest& quit);
  // origin: "schedule" or "stdin", for the log.
  void RunLine(const std::string& text, const char* origin);

 private:
  struct Action;
  static const Action Actions[];

  void Run(const std::string& action, const char* origin);
  // Each action, given the number after its name (0 for those without).
  template <UINT Button>
  void Press(int64_t);
  void Block(int64_t ms);
  void Seek(int64_t ms);
  void Stall(int64_t ms);
  void Config(int64_t);
  void About(int64_t);
  void Quit(int64_t);
  void LogUsage(int64_t);
  void Mark(int64_t);

  Transport& transport_;
  orvanta::TOutModule* module_;
  HWND window_;
  QuitRequest& quit_;
  HWND prefsPage_ = nullptr;
};

}  // namespace hostsim
