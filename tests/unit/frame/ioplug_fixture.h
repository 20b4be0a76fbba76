// The pass-through tests' fixture: a recording pass-through record and the
// plugin driven against it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/output.h"
#include "frame/ioplug.h"
#include "frame/plugin.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "stream_fixture.h"

namespace orvanta {
namespace {

using streamtest::Frames;
using streamtest::ResetStreamState;

// A pass-through record that logs every call with its arguments, answers as
// the test says, and lets the test look at the plugin at the moment of a call.
struct Recorder {
  std::vector<std::string> calls;
  int32_t canWrite = INT_MAX, isPlaying = 0, open = 0, pause = 0;
  std::function<void(const std::string&)> onCall;
};
Recorder& Rec() {
  static Recorder r;
  return r;
}
void Log(const std::string& call) {
  Rec().calls.push_back(call);
  if (Rec().onCall) Rec().onCall(call);
}
std::string Num(const char* name, int64_t a) { return std::string(name) + " " + std::to_string(a); }
std::string Ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

TOutModule Recording = {
    0x10,
    "recording",
    1,
    nullptr,
    nullptr,
    [](HostWindow) { Log("Config"); },
    [](HostWindow) { Log("About"); },
    [] { Log("Init"); },
    [] { Log("Quit"); },
    [](int32_t r, int32_t c, int32_t b, int32_t bm, int32_t pm) {
      Log("Open " + std::to_string(r) + " " + std::to_string(c) + " " + std::to_string(b) + " " +
          std::to_string(bm) + " " + std::to_string(pm));
      return Rec().open;
    },
    [] { Log("Close"); },
    [](const char* buf, int32_t len) {
      Log("Write " + Ptr(buf) + " " + std::to_string(len));
      return 0;
    },
    [] {
      Log("CanWrite");
      return Rec().canWrite;
    },
    [] {
      Log("IsPlaying");
      return Rec().isPlaying;
    },
    [](int32_t p) {
      Log(Num("Pause", p));
      return Rec().pause;
    },
    [](int32_t v) { Log(Num("SetVolume", v)); },
    [](int32_t v) { Log(Num("SetPan", v)); },
    [](int32_t v) { Log(Num("Flush", v)); },
    [] {
      Log("GetOutputTime");
      return 7;
    },
    [] {
      Log("GetWrittenTime");
      return 7;
    },
};

constexpr const char* ProbePath = "C:\\Plugins\\out_rec.dll";
constexpr const char* OtherPath = "C:\\Plugins\\out_other.dll";
using Calls = std::vector<std::string>;

class IoPlugFixture : public streamtest::StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    Recording.hMainWindow = nullptr;
    Recording.hDllInstance = nullptr;
    Rec() = Recorder{};
    fake::Library lib;
    lib.module = &Recording;
    Libs().files[ProbePath] = lib;
    StorePassThru(ProbePath);
  }
  void TearDown() override {
    Rec() = Recorder{};
    StreamTest::TearDown();
  }

  static fake::Libraries& Libs() { return fake::Fake().libraries; }
  static void StorePassThru(const std::string& path) {
    std::vector<uint8_t> data(path.begin(), path.end());
    data.push_back(0);
    fake::Fake().registry.values["PassThru"] = {platform::RegistryText, data};
  }
  // Init, with the record's log cleared afterwards: what a test then sees
  // is its own operation's.
  static void StartCleared() {
    Init();
    Rec().calls.clear();
  }
  static void ExpectNoPassThru() {
    EXPECT_EQ(PassThruEntry, nullptr);
    EXPECT_EQ(PassThruModule, nullptr);
  }
  // With no record to forward to, the host gets the plugin's own answers.
  static void ExpectOwnAnswers() {
    EXPECT_EQ(Open(44100, 2, 16, 2000, 500), 256);
    EXPECT_EQ(CanWrite(), FreeBytes());
    EXPECT_EQ(IsPlaying(), 0);
    EXPECT_EQ(Pause(1), 0);
    EXPECT_EQ(Pause(0), 1);
    Close();
    EXPECT_TRUE(Rec().calls.empty());
  }
};

}  // namespace
}  // namespace orvanta
