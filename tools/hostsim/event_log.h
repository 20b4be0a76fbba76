// One event a line, written through at once so that a test can read the file
// while hostsim runs. Every line starts with the milliseconds since start.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace hostsim {

class EventLog {
 public:
  EventLog();
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // An empty path writes to standard output. False when the file cannot be made.
  bool Open(const std::string& path);
  // printf-style; a newline is added. Safe from any thread.
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Text written as it is, after the formatted part (titles, paths).
  void WriteWithText(const std::string& head, const char* text, size_t length);

 private:
  void Emit(const std::string& line);

  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool ownsFile_ = false;
  CRITICAL_SECTION lock_;
};

// Microseconds on the performance counter, from an arbitrary origin.
int64_t NowMicros();
// Milliseconds since the process started (the log's time column).
int64_t SinceStartMs();

extern EventLog Log;

}  // namespace hostsim
