#include "actions.h"

#include <cstdio>
#include <cstdlib>

#include "decoder.h"
#include "event_log.h"
#include "process_usage.h"

namespace hostsim {

namespace msg = orvanta::host;

namespace {

bool ParseInt(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = strtoll(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  out = v;
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

struct ActionScript::Action {
  const char* name;
  bool takesMs;  // a number of at least 0 follows the name; without it the action is unknown
  void (ActionScript::*run)(int64_t);
};

const ActionScript::Action ActionScript::Actions[] = {
    {"prev", false, &ActionScript::Press<msg::ButtonPrev>},
    {"play", false, &ActionScript::Press<msg::ButtonPlay>},
    {"pause", false, &ActionScript::Press<msg::ButtonPause>},
    {"stop", false, &ActionScript::Press<msg::ButtonStop>},
    {"next", false, &ActionScript::Press<msg::ButtonNext>},
    {"block", true, &ActionScript::Block},
    {"seek", true, &ActionScript::Seek},
    {"stall", true, &ActionScript::Stall},
    {"config", false, &ActionScript::Config},
    {"about", false, &ActionScript::About},
    {"quit", false, &ActionScript::Quit},
    {"usage", false, &ActionScript::LogUsage},
    {"mark", false, &ActionScript::Mark},
};

ActionScript::ActionScript(Transport& transport, orvanta::TOutModule* module, HWND window,
                           QuitRequest& quit)
    : transport_(transport), module_(module), window_(window), quit_(quit) {}

void ActionScript::RunLine(const std::string& text, const char* origin) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t semi = text.find(';', pos);
    if (semi == std::string::npos) semi = text.size();
    std::string action = Trim(text.substr(pos, semi - pos));
    if (!action.empty()) Run(action, origin);
    pos = semi + 1;
  }
}

void ActionScript::Run(const std::string& action, const char* origin) {
  std::string name = action;
  std::string arg;
  size_t space = action.find(' ');
  if (space != std::string::npos) {
    name = action.substr(0, space);
    arg = Trim(action.substr(space + 1));
  }
  char head[64];
  snprintf(head, sizeof head, "action origin=%s", origin);
  Log.WriteWithText(head, action.data(), action.size());
  if (quit_.Requested()) {
    Log.Write("ignored after-quit");
    return;
  }
  int64_t number = 0;
  const bool numeric = ParseInt(arg, number) && number >= 0;
  for (const Action& a : Actions) {
    if (name != a.name || (a.takesMs && !numeric)) continue;
    (this->*a.run)(a.takesMs ? number : 0);
    return;
  }
  Log.WriteWithText("error unknown-action", action.data(), action.size());
}

template <UINT Button>
void ActionScript::Press(int64_t) {
  transport_.Press(Button);
}

// Sleep on the main thread: it answers no message meanwhile.
void ActionScript::Block(int64_t ms) {
  DuringBlock.calls.store(0);
  DuringBlock.maxMicros.store(0);
  MainBlocked.store(true);
  Log.Write("block-begin ms=%lld", static_cast<long long>(ms));
  int64_t t0 = NowMicros();
  Sleep(static_cast<DWORD>(ms));  // no messages pumped
  int64_t slept = (NowMicros() - t0) / 1000;
  MainBlocked.store(false);
  Log.Write("block-end slept_ms=%lld decode_calls=%lld decode_max_us=%lld",
            static_cast<long long>(slept), static_cast<long long>(DuringBlock.calls.load()),
            static_cast<long long>(DuringBlock.maxMicros.load()));
}

void ActionScript::Seek(int64_t ms) { transport_.Seek(static_cast<int32_t>(ms)); }

void ActionScript::Stall(int64_t ms) { transport_.Stall(static_cast<int32_t>(ms)); }

// The player's Configure button passes its Preferences page, a child
// window, as the parent.
void ActionScript::Config(int64_t) {
  if (prefsPage_ == nullptr)
    prefsPage_ = CreateWindowExA(0, "STATIC", "Preferences", WS_CHILD, 0, 0, 300, 200, window_,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND parent = prefsPage_ != nullptr ? prefsPage_ : window_;
  Log.Write("config-begin parent=%s", prefsPage_ != nullptr ? "page" : "main");
  module_->Config(parent);
  Log.Write("config-end");
}

void ActionScript::About(int64_t) {
  Log.Write("about-begin");
  module_->About(window_);
  Log.Write("about-end");
}

void ActionScript::Quit(int64_t) { quit_.Request(); }

void ActionScript::LogUsage(int64_t) {
  ProcessUsage u = MeasureProcessUsage();
  Log.Write("usage handles=%lu private_bytes=%llu", static_cast<unsigned long>(u.handles),
            static_cast<unsigned long long>(u.privateBytes));
}

// Only the action line itself: a marker a test can wait for.
void ActionScript::Mark(int64_t) {}

}  // namespace hostsim
