// A quit asked for (the quit action, the end of --stdin input, WM_QUIT, a
// stop with --quit-on-stop): it runs from the top of the message loop,
// never inside a plugin call.
#pragma once

namespace hostsim {

class QuitRequest {
 public:
  void Request() { requested_ = true; }
  bool Requested() const { return requested_; }

 private:
  bool requested_ = false;
};

}  // namespace hostsim
