// What the Wine tests need to play the player: the real DLL loaded once, a
// main thread with a window that answers the player's queries, and a UDP
// client on 127.0.0.1 that plays the handheld. All but the GoogleTest parts
// are the support library in support/, which the win32 benches share.
#pragma once
#include "support/handheld.h"
#include "support/host_thread.h"
#include "support/plugin_dll.h"
#include "support/test_signal.h"

#include "audio/output.h"
#include "proto/host_abi.h"
#include "proto/wire.h"

namespace wt {

constexpr int32_t RingBytes = orvanta::RingSamples * 4;  // the whole ring as 16-bit stereo
// What CanWrite offers of an empty ring: the headroom is kept back for the
// Writes players make beyond its answer.
constexpr int32_t OfferedBytes = (orvanta::RingSamples - orvanta::HeadroomSamples) * 4;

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
