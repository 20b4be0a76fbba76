#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "proto/host_abi.h"
#include "remote/dispatch.h"
#include "remote/sender_table.h"

namespace wt {

// The built-in query answers repeat the length 3, both as the list length and as the limit for
// titles, so a change here must be made there too.
const char* const HostTitles[3] = {"First title", "Second title", "Third title"};

namespace {

// Messages from WM_APP up stay clear of WM_USER, which carries the player's own queries.
constexpr UINT RunMessage = WM_APP + 10;
constexpr UINT BlockMessage = WM_APP + 11;

class WinsockEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  }
  void TearDown() override { WSACleanup(); }
};
// Registered during static initialisation, so Winsock is up before the first test runs. The test
// framework owns the object and deletes it.
const auto* const Winsock = ::testing::AddGlobalTestEnvironment(new WinsockEnvironment);

}  // namespace

// ORVANTA_DLL wins when set; otherwise the path is worked out from where the test program lies,
// not from the current directory.
std::string DllPath() {
  if (const char* env = std::getenv("ORVANTA_DLL")) return env;
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe, n);
  dir = dir.substr(0, dir.find_last_of('\\'));
  return dir + "\\..\\..\\Out_Orvanta.dll";  // build/win32/tests/wine -> build/win32
}

HMODULE PluginModule() {
  // Loaded on the first call and kept for the life of the process. A failed load is kept as well:
  // later calls return the same null without trying again.
  static HMODULE module = LoadLibraryA(DllPath().c_str());
  return module;
}

orvanta::TOutModule* Plugin() {
  HMODULE module = PluginModule();
  if (module == nullptr) return nullptr;
  auto get = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "winampGetOutModule")));
  return get ? get() : nullptr;
}

// --- the player's main thread ------------------------------------------------

HostThread::HostThread()
    : ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      blockStarted_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      blockEnded_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  // The wait holds the constructor until Main has set window_ and threadId_, which Run, Block and
  // the destructor read from other threads.
  thread_ = std::thread([this] { Main(); });
  WaitForSingleObject(ready_, Bound);
}

HostThread::~HostThread() {
  // WM_QUIT goes to the thread's queue and ends the loop in Main. The events are closed only after
  // the join, since the window procedure may still set them until then.
  if (threadId_ != 0) PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
  if (thread_.joinable()) thread_.join();
  CloseHandle(ready_);
  CloseHandle(blockStarted_);
  CloseHandle(blockEnded_);
}

void HostThread::Main() {
  static const char* const kClass = "OrvantaTestHost";
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassA(&wc);  // a second host thread finds it registered
  window_ = CreateWindowExA(0, kClass, "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, this);
  // Messages sent during creation arrive before this pointer is set; Proc finds null and hands
  // them to the default procedure.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  threadId_ = GetCurrentThreadId();
  SetEvent(ready_);
  MSG msg;
  // Ends on 0 (WM_QUIT) and on -1 (an error) alike.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // A window can be destroyed only by the thread that created it, so this is done here and not in
  // the destructor.
  DestroyWindow(window_);
}

LRESULT CALLBACK HostThread::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<HostThread*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcA(wnd, msg, wParam, lParam);
  switch (msg) {
    // lParam is the address of the caller's function, which runs here on the window's thread. The
    // 1 tells Run that it was really called, as an unhandled message would give 0.
    case RunMessage:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 1;
    case BlockMessage: {
      SetEvent(self->blockStarted_);
      Sleep(static_cast<DWORD>(wParam));  // not pumping: that is the point
      SetEvent(self->blockEnded_);
      return 0;
    }
    case WM_COMMAND: {
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->commands_.push_back(wParam);
      self->events_.emplace_back(HostEvent::Command, wParam);
      self->changed_.notify_all();
      return 0;
    }
    // The sender's memory is good only while the message is handled, so the bytes are copied into
    // the event. A null lpData leaves data empty but keeps the cbData that was announced.
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      HostEvent event(HostEvent::CopyData, wParam);
      if (copy != nullptr) {
        event.dwData = copy->dwData;
        event.cbData = copy->cbData;
        if (copy->lpData != nullptr)
          event.data.assign(static_cast<const char*>(copy->lpData), copy->cbData);
      }
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->events_.push_back(std::move(event));
      self->changed_.notify_all();
      return TRUE;
    }
    case WM_USER:
      if (lParam != orvanta::host::ClearPlaylist) {
        // The handler is copied under the lock and called outside it, because mutex_ is not
        // recursive: a handler that called Events or AnswerQueries would otherwise deadlock.
        // ClearPlaylist skips the handler, so clears are recorded whatever a test installs.
        std::function<bool(WPARAM, LPARAM, LRESULT&)> answer;
        {
          std::lock_guard<std::mutex> lock(self->mutex_);
          answer = self->answerQueries_;
        }
        // A handler that returns false leaves the query to the fixed answers below.
        LRESULT result = 0;
        if (answer && answer(wParam, lParam, result)) return result;
      }
      switch (lParam) {
        case orvanta::host::QueryPosition:
          // wParam picks the unit as well as the value: 0 asks for the position in milliseconds,
          // others get the length in seconds.
          return wParam == 0 ? HostPositionMs : HostLengthS;
        case orvanta::host::QueryListLength:
          return 3;
        case orvanta::host::QueryListIndex:
          return HostCurrentIndex;
        case orvanta::host::QueryTitle:
          // wParam is unsigned, so an index of -1 becomes a huge number and gets 0 like others
          // past the end.
          return wParam < 3 ? reinterpret_cast<LRESULT>(HostTitles[wParam]) : 0;
        case orvanta::host::ClearPlaylist: {
          ++self->clears_;
          std::lock_guard<std::mutex> lock(self->mutex_);
          self->events_.emplace_back(HostEvent::Clear, wParam);
          self->changed_.notify_all();
          return 0;
        }
      }
      return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// An empty function, or nullptr, brings the fixed answers back.
void HostThread::AnswerQueries(std::function<bool(WPARAM, LPARAM, LRESULT&)> answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answerQueries_ = std::move(answer);
}

// Returns once fn has finished on the host thread, or false when that takes longer than Bound, as
// when the thread is blocked or stuck inside the plugin.
bool HostThread::Run(const std::function<void()>& fn) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutA(window_, RunMessage, 0, reinterpret_cast<LPARAM>(&fn), SMTO_NORMAL,
                             Bound, &result) != 0 &&
         result == 1;
}

// Returns at once; the sleep starts when the loop reaches the message. Both events are reset
// before posting, so a wait on them cannot be satisfied by an earlier block.
void HostThread::Block(DWORD ms) {
  ResetEvent(blockStarted_);
  ResetEvent(blockEnded_);
  PostMessageA(window_, BlockMessage, ms, 0);
}

std::vector<uintptr_t> HostThread::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<HostEvent> HostThread::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// Counts commands since the thread was created, not since this call, so it returns at once if
// enough have already come.
bool HostThread::WaitCommands(size_t count, DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return commands_.size() >= count; });
}

// --- datagrams and the client ------------------------------------------------

bool Datagram::Read(orvanta::StatusView& out) const {
  return orvanta::ReadStatus(bytes.data(), bytes.size(), out);
}

bool Datagram::Read(orvanta::FolderView& out) const {
  return orvanta::ReadFolder(bytes.data(), bytes.size(), out);
}

bool Datagram::Read(orvanta::AudioView& out) const {
  return orvanta::ReadAudio(bytes.data(), bytes.size(), out);
}

bool Datagram::firstChannel() const {
  orvanta::AudioView view;
  return Read(view) && view.firstChannel;
}

// Gives 0 for a datagram that is not audio, which is also the position of the first block; check
// audio() where the difference matters.
uint32_t Datagram::audioPosition() const {
  orvanta::AudioView view;
  return Read(view) ? view.position : 0;
}

UdpClient::UdpClient(Mode mode) : mode_(mode) {
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  int big = 4 << 20;  // bursts of 128 audio datagrams must not overflow us
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&big), sizeof big);
  DWORD timeout = 50;  // lets the receiver notice stop_
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, and getsockname then tells which.
  bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  int len = sizeof local;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &len);
  port_ = ntohs(local.sin_port);
  thread_ = std::thread([this] { Receive(); });
}

// The receiver sees stop_ within about one receive timeout; the socket is closed only after it has
// left recvfrom.
UdpClient::~UdpClient() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  closesocket(socket_);
}

void UdpClient::Receive() {
  // Larger than the biggest UDP payload, so no datagram is cut short.
  std::vector<uint8_t> buffer(65536);
  while (!stop_) {
    sockaddr_in from = {};
    int fromLength = sizeof from;
    int n = recvfrom(socket_, reinterpret_cast<char*>(buffer.data()),
                     static_cast<int>(buffer.size()), 0, reinterpret_cast<sockaddr*>(&from),
                     &fromLength);
    if (n < 0) continue;  // timeout: look at stop_ again
    // Keep only records. The other modes also send the datagram back to its sender, Reflect
    // cutting it to ReflectedBytes and adding an error text without its closing zero.
    if (mode_ != Keep) {
      std::vector<uint8_t> answer(buffer.begin(), buffer.begin() + n);
      if (mode_ == Reflect) {
        static const char error[] = "SERVER_ERROR unknown command\r\n";
        answer.resize(std::min(n, ReflectedBytes));
        answer.insert(answer.end(), error, error + sizeof error - 1);
      }
      const int length = static_cast<int>(answer.size());
      if (sendto(socket_, reinterpret_cast<const char*>(answer.data()), length, 0,
                 reinterpret_cast<const sockaddr*>(&from), fromLength) == length)
        ++echoed_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored after the answer has gone out, so a test woken by this datagram knows that the echo
    // was already tried.
    received_.push_back({std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), GetTickCount()});
    arrived_.notify_all();
  }
}

// Uses the receiving socket, so replies to the sender's address reach Receive.
void UdpClient::Send(const void* data, int length, uint16_t to) {
  sockaddr_in dest = {};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(to);
  dest.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(socket_, static_cast<const char*>(data), length, 0, reinterpret_cast<sockaddr*>(&dest),
         sizeof dest);
}

void UdpClient::SendWord(uint32_t word) {
  uint8_t b[4];
  orvanta::PutU32(b, word);
  Send(b, sizeof b);
}

void UdpClient::SendTransport(uint8_t flags) {
  uint8_t b[orvanta::CommandBufferBytes];
  Send(b, orvanta::BuildTransportCommand(b, flags));
}

std::vector<Datagram> UdpClient::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

Counts CountOf(const std::vector<Datagram>& all) {
  Counts c;
  for (const auto& d : all) {
    if (d.status()) ++c.status;
    if (d.folder()) ++c.folder;
    if (d.audio()) ++c.audio;
  }
  return c;
}

Counts UdpClient::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountOf(received_);
}

size_t UdpClient::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

void UdpClient::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
}

// pred runs with mutex_ held: it must look at the vector it is given and not call size, Count or
// Received, which would lock again.
bool UdpClient::WaitUntil(const std::function<bool(const std::vector<Datagram>&)>& pred,
                          DWORD timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return pred(received_); });
}

// The counts are minimums and include what has been received since the last Clear, so clear before
// sending when only new answers should count.
bool UdpClient::WaitCounts(size_t status, size_t folder, size_t audio, DWORD timeoutMs) {
  return WaitUntil(
      [&](const std::vector<Datagram>& all) {
        Counts c = CountOf(all);
        return c.status >= status && c.folder >= folder && c.audio >= audio;
      },
      timeoutMs);
}

// The caller owns the socket returned. The error code is read before closesocket, which could
// replace it, and error may be null.
SOCKET BindUdp(uint16_t port, int* error) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
    if (error) *error = WSAGetLastError();
    closesocket(s);
    return INVALID_SOCKET;
  }
  if (error) *error = 0;
  return s;
}

// Distinct, slowly varying values, so a block's first sample names its frame.
int16_t Left(uint32_t frame) { return static_cast<int16_t>((frame * 7) % 60000 - 30000); }
// Runs from 20000 down to -19999 and repeats after 40000 frames. Frame 10000 gives 20000 - 30000 =
// -10000; the unsigned subtraction wraps, and the cast to 16 bits brings the negative value back.
int16_t Right(uint32_t frame) { return static_cast<int16_t>(20000 - (frame * 3) % 40000); }

// A frame is 4 bytes, left sample before right, so 576 frames fill 2304 bytes. Passing the next
// frame number continues the signal without a break.
void FillFrames(std::vector<char>& out, uint32_t firstFrame, uint32_t frames) {
  out.resize(frames * 4);
  for (uint32_t i = 0; i < frames; ++i) {
    int16_t l = Left(firstFrame + i), r = Right(firstFrame + i);
    std::memcpy(&out[i * 4], &l, 2);
    std::memcpy(&out[i * 4 + 2], &r, 2);
  }
}

void RefillCommandBudget() {
  // Presses and refreshes refill apart; the longer of the two.
  const DWORD presses = orvanta::PressBurst * orvanta::PressIntervalMs + orvanta::PressIntervalMs;
  const DWORD refreshes = orvanta::RefreshBurst * orvanta::RefreshEveryMs + orvanta::RefreshEveryMs;
  Sleep(presses > refreshes ? presses : refreshes);
}

double NowMs() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart * 1000.0 / freq.QuadPart;
}

// Feeds chunks of 576 frames until stop() holds, or returns false after boundMs. frame is the
// caller's, so a later call can carry on where this one ended. took, if given, gets the duration
// of each CanWrite and Write call separately.
bool Stream(orvanta::TOutModule* plugin, UdpClient& client, uint32_t& frame,
            const std::function<bool()>& stop, DWORD boundMs,
            const std::function<void(double)>& took) {
  std::vector<char> chunk;
  DWORD start = GetTickCount();
  while (!stop()) {
    // The unsigned difference stays right when the tick count wraps to zero.
    if (GetTickCount() - start > boundMs) return false;
    double t0 = NowMs();
    int32_t room = plugin->CanWrite();
    if (took) took(NowMs() - t0);
    if (room >= 576 * 4) {
      FillFrames(chunk, frame, 576);
      t0 = NowMs();
      int32_t result = plugin->Write(chunk.data(), static_cast<int32_t>(chunk.size()));
      if (took) took(NowMs() - t0);
      // Moves on only when the chunk was accepted; a refused one is built again from the same
      // frame, so the signal has no gap.
      if (result == 0) frame += 576;
    } else {
      // With too little room, waits for a new datagram or 10 ms instead of spinning. The size is
      // taken first, so one that arrives before the wait begins still ends it.
      size_t seen = client.size();
      client.WaitUntil([&](const std::vector<Datagram>& all) { return all.size() > seen; }, 10);
    }
  }
  return true;
}

// Expects a stream that began at frame 0 with nothing lost: datagrams 2k and 2k+1 must be the left
// and right halves of block k, at position k * BlockSamples. Datagrams that are not audio are
// passed over.
void ExpectAudioInOrder(const std::vector<Datagram>& got, size_t minBlocks) {
  std::vector<orvanta::AudioView> audio;
  for (const auto& d : got) {
    orvanta::AudioView view;
    if (d.Read(view)) audio.push_back(view);
  }
  ASSERT_GE(audio.size(), 2 * minBlocks);
  // An odd datagram at the end, a left half whose right has not come yet, is not checked.
  for (size_t i = 0; i + 1 < audio.size(); i += 2) {
    const orvanta::AudioView& l = audio[i];
    const orvanta::AudioView& r = audio[i + 1];
    uint32_t pos = static_cast<uint32_t>(i / 2) * orvanta::BlockSamples;
    SCOPED_TRACE(::testing::Message() << "block at " << pos);
    ASSERT_TRUE(l.firstChannel);
    ASSERT_FALSE(r.firstChannel);
    ASSERT_EQ(l.position, pos);
    ASSERT_EQ(r.position, pos);
    orvanta::AdpcmState left = orvanta::StateFromHeader(l.header);
    orvanta::AdpcmState right = orvanta::StateFromHeader(r.header);
    // The header's predictor is the block's first sample uncompressed, so it must equal the
    // generated value exactly.
    EXPECT_EQ(left.predictor, Left(pos));
    EXPECT_EQ(right.predictor, Right(pos));
    // 88 is the last entry of the 89-step ADPCM table.
    EXPECT_LE(left.index, 88u);
    EXPECT_LE(right.index, 88u);
  }
}

}  // namespace wt
