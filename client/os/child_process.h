// A program run as a filter: what is written to its standard input, it
// answers on its standard output, read here; its standard error is this
// program's. Only the implementation knows the process API
// (child_process_posix.cpp; the native build only).
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace orvanta::desktop {

class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH) with argv, in this program's
  // environment without the variables named in withheld (a secret the
  // child has no use for); null, error set, when it cannot be started.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                             std::string& error,
                                             const std::vector<std::string>& withheld = {});
  virtual ~ChildProcess() = default;

  // Its standard input; closing it (CloseInput) tells it the input ended.
  virtual std::FILE* input() = 0;
  virtual void CloseInput() = 0;
  // Blocks for what it wrote: bytes read, 0 at its end (or a failure).
  virtual size_t Read(void* buffer, size_t capacity) = 0;
  // Waits for its end (after CloseInput), ending it when it has not ended
  // within timeoutMs; its exit code, -1 when it was ended.
  virtual int Wait(int timeoutMs) = 0;
};

}  // namespace orvanta::desktop
