// The pass-through plugin under Wine: the real DLL with out_probe
// (tools/probe-out), a plugin that logs every call it gets, named by
// PassThru in the prefix's registry before Init, as a user would set it.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "library_harness.h"
#include "proto/checksum.h"

namespace wt {
namespace {

std::string BuildFolder() {
  const std::string dll = DllPath();
  return dll.substr(0, dll.find_last_of('\\') + 1);
}
std::string ProbeDll(const char* name) { return BuildFolder() + "probe-out\\" + name + ".dll"; }

std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// The probe's hash of the bytes it was handed (FNV-1a, 32 bits).
std::string Fnv(const char* data, size_t length) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", orvanta::Fnv1a(data, length));
  return text;
}

// One call the probe logged: its text and the thread it came on.
struct Call {
  std::string text;
  DWORD thread;
};

void SetEnv(const char* name, const std::string& value) {
  SetEnvironmentVariableA(name, value.c_str());
}
void ClearEnv(const char* name) { SetEnvironmentVariableA(name, nullptr); }
const char* const ProbeVariables[] = {"ORV_PROBE_LOG",       "ORV_PROBE_DATA", "ORV_PROBE_CANWRITE",
                                      "ORV_PROBE_ISPLAYING", "ORV_PROBE_OPEN", "ORV_PROBE_PAUSE",
                                      "ORV_PROBE_PORT",      "ORV_PROBE_LOADS"};

// Runs fn on a thread of its own, as a player's decode thread: its id.
DWORD OnDecodeThread(const std::function<void()>& fn) {
  DWORD id = 0;
  std::thread t([&] {
    id = GetCurrentThreadId();
    fn();
  });
  t.join();
  return id;
}

class PassThru : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = Plugin();
    ASSERT_NE(plugin, nullptr) << "cannot load " << DllPath();
    ASSERT_TRUE(temp.ok());
    ASSERT_TRUE(temp.File("plain.txt"));
    ASSERT_TRUE(DeleteSettingsKey());
    for (const char* v : ProbeVariables) ClearEnv(v);
    UseLog("probe.log");
    host = std::make_unique<HostThread>();
    plugin->hMainWindow = host->window();
  }

  void TearDown() override {
    if (running_) Quit();
    Detach();
    EXPECT_TRUE(DeleteSettingsKey());
    for (const char* v : ProbeVariables) ClearEnv(v);
    host.reset();
  }

  bool Init() {
    running_ = true;
    return host->Run([this] { plugin->Init(); });
  }
  bool Quit() {
    running_ = false;
    return host->Run([this] { plugin->Quit(); });
  }
  // Init with PassThru naming the probe (or path).
  void StartWith(const std::string& path) {
    ASSERT_TRUE(PutText("PassThru", path));
    ASSERT_TRUE(Init());
  }

  // One short stream with no pass-through to forward to: every answer is
  // the plugin's own.
  void ExpectOwnAnswersOnly(const std::vector<char>& frames) {
    EXPECT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
    plugin->Pause(1);
    EXPECT_EQ(plugin->Write(frames.data(), 400), 0);
    EXPECT_EQ(plugin->CanWrite(), OfferedBytes - 400);
    EXPECT_EQ(plugin->IsPlaying(), 0);
    EXPECT_EQ(plugin->Pause(0), 1);
    plugin->Close();
  }

  // Later tests meet a plugin with no pass-through: an Init whose PassThru
  // names a file that is no library frees the one loaded, and loads nothing.
  void Detach() {
    ASSERT_TRUE(PutText("PassThru", temp.path() + "plain.txt"));
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Quit());
  }

  void UseLog(const std::string& name) {
    log_ = temp.path() + name;
    SetEnv("ORV_PROBE_LOG", log_);
  }
  void ClearLog() { DeleteFileA(log_.c_str()); }

  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.rfind(" thread=");
      if (at == std::string::npos) {
        calls.push_back({line, 0});
      } else {
        calls.push_back({line.substr(0, at), static_cast<DWORD>(std::stoul(line.substr(at + 8)))});
      }
    }
    return calls;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Call& c : Calls()) texts.push_back(c.text);
    return texts;
  }
  // The calls seen, each followed by "@own" when it came on thread, else by
  // its thread id.
  std::vector<std::string> On(DWORD thread) const {
    std::vector<std::string> texts;
    for (const Call& c : Calls())
      texts.push_back(c.text + (c.thread == thread ? " @own" : " @" + std::to_string(c.thread)));
    return texts;
  }

  orvanta::TOutModule* plugin = nullptr;
  std::unique_ptr<HostThread> host;
  TempFolder temp;

 private:
  std::string log_;
  bool running_ = false;
};

using Lines = std::vector<std::string>;

// Set up as the player sets up its outputs: the window we were given and
// the probe DLL's own instance, before its Init.
std::string ProbeInit(orvanta::HostWindow main, const std::string& port = "") {
  return "Init main=" + Pointer(main) +
         " instance=" + Pointer(GetModuleHandleA(ProbeDll("out_probe").c_str())) + port;
}

TEST_F(PassThru, InitForwardsInitLastAndQuitForwardsQuitFirstOnTheHostThread) {
  // The probe looks at the plugin's port when it is called: held by the
  // plugin's endpoint at both forwards.
  SetEnv("ORV_PROBE_PORT", std::to_string(orvanta::RemotePort));
  StartWith(ProbeDll("out_probe"));
  const DWORD main = host->threadId();
  EXPECT_EQ(On(main), (Lines{"attach load=1 @own", "winampGetOutModule @own",
                             ProbeInit(plugin->hMainWindow, " port=taken") + " @own"}));
  ASSERT_TRUE(Quit());
  EXPECT_EQ(On(main), (Lines{"attach load=1 @own", "winampGetOutModule @own",
                             ProbeInit(plugin->hMainWindow, " port=taken") + " @own",
                             "Quit port=taken @own"}));
  // After Quit the port is free, so the probe's check can tell.
  int error = 0;
  SOCKET s = BindUdp(orvanta::RemotePort, &error);
  EXPECT_NE(s, INVALID_SOCKET) << "error " << error;
  if (s != INVALID_SOCKET) closesocket(s);
  // The library stays loaded after Quit: no detach.
  EXPECT_NE(GetModuleHandleA(ProbeDll("out_probe").c_str()), nullptr);
}

TEST_F(PassThru, ASecondInitAfterQuitFreesTheProbeAndLoadsItAgain) {
  StartWith(ProbeDll("out_probe"));
  ASSERT_TRUE(Quit());
  ASSERT_TRUE(Init());
  EXPECT_EQ(Texts(), (Lines{"attach load=1", "winampGetOutModule", ProbeInit(plugin->hMainWindow),
                            "Quit", "detach freed", "attach load=2", "winampGetOutModule",
                            ProbeInit(plugin->hMainWindow)}));
  ASSERT_TRUE(Quit());
}

struct Row {
  const char* what;
  std::function<void(orvanta::TOutModule*)> call;
  Lines forwarded;  // on the calling thread
};

TEST_F(PassThru, EachOperationIsForwardedWithTheHostsArgumentsOnTheCallersThread) {
  std::vector<char> frames;
  FillFrames(frames, 0, 576);
  const char* data = frames.data();
  const std::string write = "Write " + Pointer(data) + " 2304 fnv=" + Fnv(data, frames.size());
  const Row rows[] = {
      {"Open",
       [](orvanta::TOutModule* p) { p->Open(44100, 2, 16, -1, -1); },
       {"Open 44100 2 16 -1 -1 answer=0"}},
      {"Write", [data](orvanta::TOutModule* p) { p->Write(data, 2304); }, {write}},
      {"CanWrite", [](orvanta::TOutModule* p) { p->CanWrite(); }, {"CanWrite answer=2147483647"}},
      {"IsPlaying", [](orvanta::TOutModule* p) { p->IsPlaying(); }, {"IsPlaying answer=0"}},
      {"Pause 1", [](orvanta::TOutModule* p) { p->Pause(1); }, {"Pause 1 answer=0"}},
      {"Pause 0", [](orvanta::TOutModule* p) { p->Pause(0); }, {"Pause 0 answer=0"}},
      {"SetVolume", [](orvanta::TOutModule* p) { p->SetVolume(255); }, {"SetVolume 255"}},
      {"SetPan", [](orvanta::TOutModule* p) { p->SetPan(-100); }, {"SetPan -100"}},
      {"Flush", [](orvanta::TOutModule* p) { p->Flush(61000); }, {"Flush 61000"}},
      {"Write of the end of the stream",
       [](orvanta::TOutModule* p) { p->Write(nullptr, 0); },
       {"Write " + Pointer(nullptr) + " 0"}},
      {"GetOutputTime",
       [](orvanta::TOutModule* p) { p->GetOutputTime(); },
       {"GetOutputTime answer=0"}},
      {"GetWrittenTime",
       [](orvanta::TOutModule* p) { p->GetWrittenTime(); },
       {"GetWrittenTime answer=0"}},
      {"Close", [](orvanta::TOutModule* p) { p->Close(); }, {"Close"}},
  };
  StartWith(ProbeDll("out_probe"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ClearLog();
    DWORD thread = OnDecodeThread([&] { r.call(plugin); });
    Lines want;
    for (const std::string& t : r.forwarded) want.push_back(t + " @own");
    EXPECT_EQ(On(thread), want);
  }
}

TEST_F(PassThru, CanWriteAnswersTheSmallerOfBothCounts) {
  StartWith(ProbeDll("out_probe"));
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  plugin->Pause(1);  // paused, the plugin's own count stays where writes leave it
  std::vector<char> frames;
  FillFrames(frames, 0, 5000);
  ASSERT_EQ(plugin->Write(frames.data(), 20000), 0);
  const int32_t own = OfferedBytes - 20000;
  for (int32_t theirs : {0, 1, 2304, own - 1, own, own + 1, OfferedBytes, 2147483647}) {
    SetEnv("ORV_PROBE_CANWRITE", std::to_string(theirs));
    EXPECT_EQ(plugin->CanWrite(), std::min(own, theirs)) << "the probe answers " << theirs;
  }
  plugin->Close();
}

// Players do not offer a Write again: one beyond CanWrite's answer, even
// beyond the ring, is taken and reaches the probe whole and once.
TEST_F(PassThru, AWriteBeyondTheRoomIsForwardedWholeAndOnce) {
  StartWith(ProbeDll("out_probe"));
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  plugin->Pause(1);
  std::vector<char> frames;
  FillFrames(frames, 0, orvanta::RingSamples + 1);
  ASSERT_EQ(plugin->Write(frames.data(), OfferedBytes), 0);
  EXPECT_EQ(plugin->CanWrite(), 0);
  ClearLog();
  const int32_t beyond = orvanta::RingSamples * 4 - OfferedBytes + 4;  // the headroom and a frame
  EXPECT_EQ(plugin->Write(frames.data(), beyond), 0);
  EXPECT_EQ(Texts(), Lines{"Write " + Pointer(frames.data()) + " " + std::to_string(beyond) +
                           " fnv=" + Fnv(frames.data(), beyond)});
  EXPECT_EQ(plugin->CanWrite(), 0);
  plugin->Close();
}

TEST_F(PassThru, OpenAnswers256WhateverTheProbeAnswersAndWritesGoOn) {
  StartWith(ProbeDll("out_probe"));
  std::vector<char> frames;
  FillFrames(frames, 0, 100);
  for (const char* theirs : {"-1", "0", "1000"}) {
    SCOPED_TRACE(theirs);
    SetEnv("ORV_PROBE_OPEN", theirs);
    ClearLog();
    EXPECT_EQ(plugin->Open(44100, 2, 16, 2000, 500), 256);
    EXPECT_EQ(plugin->Write(frames.data(), 400), 0);
    plugin->Close();
    EXPECT_EQ(Texts(),
              (Lines{std::string("Open 44100 2 16 2000 500 answer=") + theirs,
                     "Write " + Pointer(frames.data()) + " 400 fnv=" + Fnv(frames.data(), 400),
                     "Close"}));
  }
}

// Formats the plugin cannot convert for the handheld still play locally:
// every call reaches the probe with the host's own arguments and bytes.
TEST_F(PassThru, AFormatThePluginCannotConvertStillPlaysThroughTheProbe) {
  StartWith(ProbeDll("out_probe"));
  std::vector<char> frames;
  FillFrames(frames, 0, 1000);
  const int32_t formats[][3] = {{384000, 2, 16}, {44100, 2, 12}, {4000, 2, 16}, {44100, 9, 16}};
  for (const auto& f : formats) {
    const std::string format = std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
                               std::to_string(f[2]);
    SCOPED_TRACE(format);
    SetEnv("ORV_PROBE_CANWRITE", "3000");
    ClearLog();
    EXPECT_EQ(plugin->Open(f[0], f[1], f[2], 2000, 500), 256);
    EXPECT_EQ(plugin->Write(frames.data(), 1000), 0);
    EXPECT_EQ(plugin->CanWrite(), 3000) << "the probe's room";
    plugin->Pause(1);
    plugin->Pause(0);
    plugin->Flush(100);
    EXPECT_EQ(plugin->Write(frames.data() + 1000, 1000), 0);
    plugin->Close();
    EXPECT_EQ(Texts(),
              (Lines{"Open " + format + " 2000 500 answer=0",
                     "Write " + Pointer(frames.data()) + " 1000 fnv=" + Fnv(frames.data(), 1000),
                     "CanWrite answer=3000", "Pause 1 answer=0", "Pause 0 answer=0", "Flush 100",
                     "Write " + Pointer(frames.data() + 1000) +
                         " 1000 fnv=" + Fnv(frames.data() + 1000, 1000),
                     "Close"}));
  }
  ClearEnv("ORV_PROBE_CANWRITE");
}

TEST_F(PassThru, PauseAnswersThePluginsPreviousState) {
  StartWith(ProbeDll("out_probe"));
  SetEnv("ORV_PROBE_PAUSE", "5");
  ClearLog();
  const int32_t steps[][2] = {{1, 0}, {0, 1}, {0, 0}, {1, 0}, {1, 1}};
  for (const auto& s : steps) EXPECT_EQ(plugin->Pause(s[0]), s[1]) << "Pause(" << s[0] << ")";
  EXPECT_EQ(Texts(), (Lines{"Pause 1 answer=5", "Pause 0 answer=5", "Pause 0 answer=5",
                            "Pause 1 answer=5", "Pause 1 answer=5"}));
  plugin->Pause(0);
}

TEST_F(PassThru, IsPlayingIsTheProbesAnswer) {
  StartWith(ProbeDll("out_probe"));
  for (int32_t theirs : {1, 0, 42}) {
    SetEnv("ORV_PROBE_ISPLAYING", std::to_string(theirs));
    EXPECT_EQ(plugin->IsPlaying(), theirs);
  }
}

// A whole block still queued for the client plays on whatever the probe
// says; the probe playing answers for itself.
TEST_F(PassThru, IsPlayingWhileABlockIsQueuedOrTheProbePlays) {
  StartWith(ProbeDll("out_probe"));
  std::vector<char> frames;
  FillFrames(frames, 0, 2048);
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  plugin->Pause(1);  // nothing leaves
  ASSERT_EQ(plugin->Write(frames.data(), static_cast<int32_t>(frames.size())), 0);
  for (int32_t theirs : {0, 1, 42}) {
    SetEnv("ORV_PROBE_ISPLAYING", std::to_string(theirs));
    EXPECT_EQ(plugin->IsPlaying(), theirs != 0 ? theirs : 1) << "the probe answers " << theirs;
  }
  plugin->Close();
  SetEnv("ORV_PROBE_ISPLAYING", "0");
}

// The player's clock is the local output's: both times are the probe's,
// during a stream too.
TEST_F(PassThru, TheTimesAreTheProbesOwn) {
  StartWith(ProbeDll("out_probe"));
  SetEnv("ORV_PROBE_OUTPUTTIME", "1234");
  SetEnv("ORV_PROBE_WRITTENTIME", "5678");
  std::vector<char> frames;
  FillFrames(frames, 0, 8192);
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  plugin->Pause(1);
  ASSERT_EQ(plugin->Write(frames.data(), static_cast<int32_t>(frames.size())), 0);
  EXPECT_EQ(plugin->GetOutputTime(), 1234);
  EXPECT_EQ(plugin->GetWrittenTime(), 5678);
  plugin->Close();
  SetEnv("ORV_PROBE_OUTPUTTIME", "");
  SetEnv("ORV_PROBE_WRITTENTIME", "");
}

// Volume and pan go to the probe only: the stream the client hears is the
// host's samples, each block opening on the frame it names.
TEST_F(PassThru, VolumeAndPanReachOnlyThePassThru) {
  StartWith(ProbeDll("out_probe"));
  UdpClient client;
  client.SendTransport(0);
  ASSERT_TRUE(client.WaitCounts(1, 1, 0, Bound));
  ASSERT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  ClearLog();
  plugin->SetVolume(0);
  plugin->SetPan(127);
  uint32_t frame = 0;
  ASSERT_TRUE(Stream(plugin, client, frame, [&] { return client.Count().audio >= 16; }));
  ExpectAudioInOrder(client.Received(), 8);
  Lines texts = Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "SetVolume 0");
  EXPECT_EQ(texts[1], "SetPan 127");
  // Every accepted Write reached the probe, and nothing else but CanWrite.
  size_t writes = 0, others = 0;
  for (size_t i = 2; i < texts.size(); ++i) {
    if (texts[i].rfind("Write ", 0) == 0)
      ++writes;
    else if (texts[i].rfind("CanWrite ", 0) != 0)
      ++others;
  }
  EXPECT_EQ(writes, frame / 576);
  EXPECT_EQ(others, 0u);
  plugin->Close();
}

struct Failure {
  const char* what;
  std::function<std::string(const TempFolder&)> path;
  Lines logged;      // by the time of Quit
  bool staysLoaded;  // until the next Init
};

TEST_F(PassThru, AFailedPassThruLeavesThePluginOnItsOwn) {
  const Failure cases[] = {
      {"a DLL without winampGetOutModule",
       [](const TempFolder&) { return ProbeDll("out_probe_noexport"); },
       {"attach load=1"},
       true},
      {"an entry that answers null",
       [](const TempFolder&) { return ProbeDll("out_probe_null"); },
       {"attach load=1", "winampGetOutModule answer=null"},
       true},
      {"a file that is no DLL",
       [](const TempFolder& t) { return t.path() + "plain.txt"; },
       {},
       false},
      {"no such file", [](const TempFolder& t) { return t.path() + "gone.dll"; }, {}, false},
      {"a folder", [](const TempFolder& t) { return t.path(); }, {}, false},
      {"PassThru empty", [](const TempFolder&) { return std::string(); }, {}, false},
  };
  std::vector<char> frames;
  FillFrames(frames, 0, 100);
  int n = 0;
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.what);
    UseLog("failure" + std::to_string(n++) + ".log");
    ClearEnv("ORV_PROBE_LOADS");
    const std::string path = c.path(temp);
    StartWith(path);
    // The plugin's own answers, and nothing reaches a record.
    ExpectOwnAnswersOnly(frames);
    ASSERT_TRUE(Quit());
    EXPECT_EQ(Texts(), c.logged);
    const bool loaded = !path.empty() && GetModuleHandleA(path.c_str()) != nullptr;
    EXPECT_EQ(loaded, c.staysLoaded);
    Detach();
    if (c.staysLoaded) {
      // The next Init freed it, first thing.
      EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
      Lines freed = c.logged;
      freed.push_back("detach freed");
      EXPECT_EQ(Texts(), freed);
    }
  }
}

// A name without a folder is the file of that name in the current folder,
// the one the setting was checked against: never a library of that name
// found on the search path instead.
TEST_F(PassThru, ARelativeNameLoadsTheFileInTheCurrentFolder) {
  ASSERT_TRUE(temp.Folder("current"));
  ASSERT_TRUE(temp.Folder("searched"));
  const std::string here = temp.path() + "current\\out_rec.dll";
  const std::string there = temp.path() + "searched\\out_rec.dll";
  ASSERT_TRUE(CopyFileA(ProbeDll("out_probe_noexport").c_str(), here.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(ProbeDll("out_probe").c_str(), there.c_str(), FALSE));
  char saved[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, saved), 0u);
  // The searched folder comes before the current one in the search order.
  ASSERT_TRUE(SetDllDirectoryA((temp.path() + "searched").c_str()));
  ASSERT_TRUE(SetCurrentDirectoryA((temp.path() + "current").c_str()));
  StartWith("out_rec.dll");
  ASSERT_TRUE(Quit());
  SetDllDirectoryA(nullptr);
  SetCurrentDirectoryA(saved);
  EXPECT_NE(GetModuleHandleA(here.c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleA(there.c_str()), nullptr);
  EXPECT_EQ(Texts(), Lines{"attach load=1"}) << "the library without an entry, and only it";
  Detach();
  EXPECT_EQ(GetModuleHandleA(here.c_str()), nullptr);
}

// Forwarding to ourselves would never end: PassThru naming this very DLL,
// by any spelling, leaves the plugin without a pass-through, working.
TEST_F(PassThru, PassThruNamingThisDllIsNotUsed) {
  std::string lower = DllPath();
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  const std::string spellings[] = {
      DllPath(),
      lower,
      BuildFolder() + "probe-out\\..\\Out_Orvanta.dll",
  };
  std::vector<char> frames;
  FillFrames(frames, 0, 100);
  for (const std::string& path : spellings) {
    SCOPED_TRACE(path);
    StartWith(path);
    ExpectOwnAnswersOnly(frames);
    ASSERT_TRUE(Quit());
    EXPECT_EQ(GetModuleHandleA(DllPath().c_str()), PluginModule());
  }
}

// A copy of the DLL at another path is another module: it is taken as the
// pass-through, and the copy, finding itself named, forwards nothing.
TEST_F(PassThru, ACopyOfThisDllForwardsNoFurther) {
  const std::string copy = temp.path() + "Out_Orvanta.dll";
  ASSERT_TRUE(CopyFileA(DllPath().c_str(), copy.c_str(), FALSE));
  StartWith(copy);
  EXPECT_NE(GetModuleHandleA(copy.c_str()), nullptr);
  std::vector<char> frames;
  FillFrames(frames, 0, 100);
  EXPECT_EQ(plugin->Open(44100, 2, 16, -1, -1), 256);
  plugin->Pause(1);
  EXPECT_EQ(plugin->Write(frames.data(), 400), 0);
  EXPECT_EQ(plugin->CanWrite(), OfferedBytes - 400);
  EXPECT_EQ(plugin->IsPlaying(), 0);
  plugin->Close();
  ASSERT_TRUE(Quit());
  Detach();
  EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr);
}

}  // namespace
}  // namespace wt
