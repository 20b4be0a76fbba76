// The actions of --at (and of the options made of it) in the order of their
// times; times count from the start of the process, like the log.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "options.h"

namespace hostsim {

class Schedule {
 public:
  explicit Schedule(std::vector<ScheduledActions> items);
  // How long the message loop may wait before the next is due (0 when it
  // is); INFINITE when none is left.
  DWORD WaitMs() const;
  // The next actions if they are due by now, else null.
  const std::string* TakeDue();

 private:
  std::vector<ScheduledActions> items_;
  size_t next_ = 0;
};

}  // namespace hostsim
