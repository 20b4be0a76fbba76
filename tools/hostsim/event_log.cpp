#include "event_log.h"

#include <cstdarg>
#include <cstdio>

namespace hostsim {

EventLog Log;

namespace {

int64_t CounterFrequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return f.QuadPart;
}

const int64_t Frequency = CounterFrequency();
const int64_t StartMicros = NowMicros();

}  // namespace

int64_t NowMicros() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  // Split to keep the product inside 64 bits for any uptime.
  int64_t whole = c.QuadPart / Frequency;
  int64_t rest = c.QuadPart % Frequency;
  return whole * 1000000 + rest * 1000000 / Frequency;
}

int64_t SinceStartMs() { return (NowMicros() - StartMicros) / 1000; }

EventLog::EventLog() { InitializeCriticalSection(&lock_); }

EventLog::~EventLog() {
  if (ownsFile_) CloseHandle(file_);
  DeleteCriticalSection(&lock_);
}

bool EventLog::Open(const std::string& path) {
  if (path.empty()) {
    file_ = GetStdHandle(STD_OUTPUT_HANDLE);
    return true;
  }
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  file_ = h;
  ownsFile_ = true;
  return true;
}

void EventLog::Write(const char* format, ...) {
  char body[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(body, sizeof body, format, args);
  va_end(args);
  char line[1100];
  snprintf(line, sizeof line, "%lld %s\n", static_cast<long long>(SinceStartMs()), body);
  Emit(line);
}

void EventLog::WriteWithText(const std::string& head, const char* text, size_t length) {
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%lld ", static_cast<long long>(SinceStartMs()));
  std::string line = stamp + head;
  if (text != nullptr) {
    line += ' ';
    // A line break inside a title must not split the event.
    for (size_t i = 0; i < length; ++i) {
      char c = text[i];
      line += (c == '\n' || c == '\r') ? ' ' : c;
    }
  }
  line += '\n';
  Emit(line);
}

void EventLog::Emit(const std::string& line) {
  EnterCriticalSection(&lock_);
  if (file_ != INVALID_HANDLE_VALUE && file_ != nullptr) {
    DWORD written = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  LeaveCriticalSection(&lock_);
}

}  // namespace hostsim
