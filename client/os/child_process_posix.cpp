#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "os/child_process.h"

extern char** environ;

namespace orvanta::desktop {

namespace {

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, std::FILE* in, int out) : pid_(pid), in_(in), out_(out) {}
  ~PosixChild() override {
    CloseInput();
    if (pid_ > 0) Wait(2000);
    if (out_ >= 0) close(out_);
  }

  std::FILE* input() override { return in_; }

  void CloseInput() override {
    if (in_) std::fclose(in_);
    in_ = nullptr;
  }

  size_t Read(void* buffer, size_t capacity) override {
    for (;;) {
      ssize_t n = read(out_, buffer, capacity);
      if (n >= 0) return size_t(n);
      if (errno != EINTR) return 0;
    }
  }

  int Wait(int timeoutMs) override {
    if (pid_ <= 0) return code_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (r < 0 && errno != EINTR) {
        pid_ = 0;
        return code_ = -1;
      }
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return code_ = -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = 0;
    return code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_;
  std::FILE* in_;
  int out_;
  int code_ = -1;
};

// This program's environment but the variables named in withheld.
std::vector<char*> EnvironmentWithout(const std::vector<std::string>& withheld) {
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    bool keep = true;
    for (const std::string& name : withheld)
      if (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=')
        keep = false;
    if (keep) env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

// argv run with input and output as its standard input and output;
// answers posix_spawnp's code.
int Spawn(const std::vector<std::string>& argv, int input, int output, pid_t& pid,
          const std::vector<std::string>& withheld) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  // The child gets the usual SIGPIPE, which this program ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env = EnvironmentWithout(withheld);
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  std::string& error,
                                                  const std::vector<std::string>& withheld) {
  int toChild[2], fromChild[2];
  if (argv.empty() || pipe2(toChild, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(toChild[0]);
    close(toChild[1]);
    return nullptr;
  }
  pid_t pid = 0;
  const int rc = Spawn(argv, toChild[0], fromChild[1], pid, withheld);
  close(toChild[0]);
  close(fromChild[1]);
  if (rc != 0) {
    error = "cannot run " + argv[0] + ": " + std::strerror(rc);
    close(toChild[1]);
    close(fromChild[0]);
    return nullptr;
  }
  std::FILE* in = fdopen(toChild[1], "wb");
  return std::make_unique<PosixChild>(pid, in, fromChild[0]);
}

}  // namespace orvanta::desktop
