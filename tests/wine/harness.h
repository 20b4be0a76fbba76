// What the Wine tests need to play the player: the real DLL loaded once, a
// main thread with a window that answers the player's queries, and a UDP
// client on 127.0.0.1 that plays the handheld.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/output.h"
#include "proto/host_abi.h"
#include "proto/wire.h"

namespace wt {

constexpr int32_t RingBytes = orvanta::RingSamples * 4;  // the whole ring as 16-bit stereo
// What CanWrite offers of an empty ring: the headroom is kept back for the
// Writes players make beyond its answer.
constexpr int32_t OfferedBytes = (orvanta::RingSamples - orvanta::HeadroomSamples) * 4;
constexpr DWORD Bound = 5000;  // the longest any single wait may take

// The DLL under test (ORVANTA_DLL, else next to the build's root), loaded on
// first use and kept loaded, as players do.
std::string DllPath();
HMODULE PluginModule();
orvanta::TOutModule* Plugin();

// What the host window answers: a three-entry playlist.
constexpr int32_t HostPositionMs = 12345;
constexpr int32_t HostLengthS = 200;
constexpr int32_t HostCurrentIndex = 1;
extern const char* const HostTitles[3];

// One message that changes the player, as its window received it.
struct HostEvent {
  enum Kind { Command, Clear, CopyData };
  HostEvent(Kind k, uintptr_t w) : kind(k), wParam(w) {}
  Kind kind;
  uintptr_t wParam;          // WM_COMMAND: the button; WM_COPYDATA: the window named as sender
  uintptr_t dwData = 0;      // WM_COPYDATA only, from its COPYDATASTRUCT
  DWORD cbData = 0;
  std::string data;          // the cbData bytes of lpData, as sent

  std::string text() const { return std::string(data.c_str()); }  // up to the first zero
};

// The player's main thread: owns a message-only window that answers the
// WM_USER queries, records WM_COMMAND, the playlist clear (WM_USER 101) and
// WM_COPYDATA in one log in arrival order, and pumps messages between the
// calls the test asks it to run (Init, Quit, Close, ...).
class HostThread {
 public:
  HostThread();
  ~HostThread();
  HWND window() const { return window_; }
  DWORD threadId() const { return threadId_; }

  // Runs fn on this thread and waits for it (bounded).
  bool Run(const std::function<void()>& fn);

  // The thread stops pumping for up to ms (a player waiting for its decode
  // thread); started() is signalled when it stops, ended() when it resumes.
  void Block(DWORD ms);
  HANDLE blockStarted() const { return blockStarted_; }
  HANDLE blockEnded() const { return blockEnded_; }

  // WM_USER queries go to answer first (on this thread); it answers true
  // with the result, or false to leave the query to the three-entry
  // playlist. Empty: the playlist alone.
  void AnswerQueries(std::function<bool(WPARAM, LPARAM, LRESULT&)> answer);

  std::vector<uintptr_t> Commands();  // WM_COMMAND wParams, in arrival order
  bool WaitCommands(size_t count, DWORD timeoutMs);
  int clears() const { return clears_.load(); }  // WM_USER 101
  std::vector<HostEvent> Events();  // every command, clear and copy, in arrival order

 private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Main();

  std::thread thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE ready_;
  HANDLE blockStarted_;
  HANDLE blockEnded_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uintptr_t> commands_;
  std::vector<HostEvent> events_;
  std::function<bool(WPARAM, LPARAM, LRESULT&)> answerQueries_;
  std::atomic<int> clears_{0};
};

// One received datagram, as the handheld sees it: read through the wire
// module, as the plugin builds it.
struct Datagram {
  std::vector<uint8_t> bytes;
  DWORD tick;  // GetTickCount at arrival

  orvanta::DatagramKind kind() const { return orvanta::KindOf(bytes.data(), bytes.size()); }
  bool status() const { return kind() == orvanta::DatagramKind::Status; }
  bool folder() const { return kind() == orvanta::DatagramKind::Folder; }
  bool audio() const { return kind() == orvanta::DatagramKind::Audio; }
  // False (and the view untouched) when the datagram is not of that kind.
  bool Read(orvanta::StatusView& out) const;
  bool Read(orvanta::FolderView& out) const;
  bool Read(orvanta::AudioView& out) const;
  bool firstChannel() const;
  uint32_t audioPosition() const;  // 0 for anything but audio
};

struct Counts {
  size_t status = 0, folder = 0, audio = 0;
};
Counts CountOf(const std::vector<Datagram>& all);

// A UDP socket on 127.0.0.1 with a receiver thread that keeps every datagram.
// An echoing one also sends every datagram straight back to its sender, as
// an echo service does; a reflecting one answers each with its first
// ReflectedBytes and an error text, as memcached's UDP frame header does.
class UdpClient {
 public:
  enum Mode { Keep, Echo, Reflect };
  static constexpr int ReflectedBytes = 8;
  explicit UdpClient(Mode mode = Keep);
  ~UdpClient();
  uint16_t port() const { return port_; }

  void Send(const void* data, int length, uint16_t to = orvanta::RemotePort);
  void SendWord(uint32_t word);  // a 4-byte command, little-endian
  void SendTransport(uint8_t flags);  // the command the handheld sends for its buttons

  std::vector<Datagram> Received();
  Counts Count();
  size_t size();
  void Clear();
  // Waits until pred holds over everything received so far (bounded).
  bool WaitUntil(const std::function<bool(const std::vector<Datagram>&)>& pred, DWORD timeoutMs);
  bool WaitCounts(size_t status, size_t folder, size_t audio, DWORD timeoutMs);
  size_t echoed() const { return echoed_.load(); }  // datagrams sent back

 private:
  void Receive();

  Mode mode_;
  std::atomic<size_t> echoed_{0};
  SOCKET socket_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Datagram> received_;
};

// A UDP socket of the test's own bound to 0.0.0.0:port; answers
// INVALID_SOCKET and the error in *error when the port is taken.
SOCKET BindUdp(uint16_t port, int* error);

// A test sample stream: frame i has left Left(i) and right Right(i).
int16_t Left(uint32_t frame);
int16_t Right(uint32_t frame);
void FillFrames(std::vector<char>& out, uint32_t firstFrame, uint32_t frames);

double NowMs();  // a fine clock for measuring how long a call took

// The command budget refills with time alone, so there is no event to wait
// for: this lets a whole burst's worth of time pass, after which the budget
// is full whatever earlier tests spent.
void RefillCommandBudget();

// Streams the test signal as a decoder does (576 frames whenever CanWrite
// has room for them, else a decoder's 10 ms wait, cut short by an arriving
// datagram) until stop() holds; false when boundMs ran out first. took, if
// given, hears how long each Write and CanWrite call lasted, in ms.
bool Stream(orvanta::TOutModule* plugin, UdpClient& client, uint32_t& frame,
            const std::function<bool()>& stop, DWORD boundMs = Bound,
            const std::function<void(double)>& took = nullptr);

// Audio datagrams in stream order: left (flagged) then right per block, the
// positions consecutive from 0, each block opening on the frame it names.
void ExpectAudioInOrder(const std::vector<Datagram>& got, size_t minBlocks);

}  // namespace wt

#include <gtest/gtest.h>

#include <memory>

namespace wt {

// The player's start and end around each test: a fresh main thread and
// window, Init on it, and Quit on it afterwards.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = Plugin();
    ASSERT_NE(plugin, nullptr) << "cannot load " << DllPath();
    host = std::make_unique<HostThread>();
    plugin->hMainWindow = host->window();
    ASSERT_TRUE(host->Run([this] { plugin->Init(); }));
  }
  void TearDown() override {
    if (plugin && host) {
      EXPECT_TRUE(host->Run([this] { plugin->Quit(); }));
    }
    host.reset();
  }

  orvanta::TOutModule* plugin = nullptr;
  std::unique_ptr<HostThread> host;
};

}  // namespace wt
