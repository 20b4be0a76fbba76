// A platform seam that two threads may call at once: a shared atomic
// clock, a host that answers every query at once, a small library on a
// fake disk, and counters of what was sent. Only what the stress needs;
// every record is guarded, so that ThreadSanitizer reports the plugin's
// races, not this file's.
#include "stress_platform.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "proto/host_abi.h"
#include "proto/wire.h"

namespace orvanta::stress {

std::atomic<uint32_t> Tick{1000};
std::atomic<uint64_t> Datagrams{0};
std::atomic<uint64_t> BadDatagrams{0};
std::atomic<uint64_t> Buttons{0};
std::atomic<uint64_t> Adds{0};
std::atomic<bool> DialogMono{false};

namespace {
const char* const Titles[] = {"first title", "", "a much longer title of the third entry"};

const std::map<std::string, std::vector<platform::FolderEntry>>& Disk() {
  static const std::map<std::string, std::vector<platform::FolderEntry>> disk = {
      {"D:\\Lib\\*.*", {{"Rock", 16}, {"a.mp3", 0}, {"Jazz", 16}}},
      {"D:\\Lib\\Rock\\*.*", {{"01.mp3", 0}, {"Live", 16}, {"cover.jpg", 0}}},
      {"D:\\Lib\\Rock\\Live\\*.*", {{"x.ogg", 0}}},
      {"D:\\Lib\\Jazz\\*.*", {{"b.wav", 0}}},
      {"E:\\Other\\*.*", {{"One", 16}, {"Two", 16}}},
      {"E:\\Other\\One\\*.*", {{"c.mp3", 0}}},
      {"E:\\Other\\Two\\*.*", {}},
  };
  return disk;
}
}  // namespace

}  // namespace orvanta::stress

namespace orvanta::platform {
using namespace orvanta::stress;

uint32_t TickCount() { return Tick.load(); }
// Far apart: no datagram reads as an answer to another here.
uint64_t MicroTick() {
  static std::atomic<uint64_t> now{0};
  return now.fetch_add(100000);
}

HostAnswer SendHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, uint32_t) {
  if (msg == host::WmCommand) {
    Buttons.fetch_add(1);
    return {true, 0};
  }
  if (msg != host::WmUser) return {true, 0};
  switch (lParam) {
    case host::QueryListLength: return {true, 3};
    case host::QueryListIndex: return {true, 1};
    case host::QueryTitle:
      return {true, wParam < 3 ? reinterpret_cast<intptr_t>(Titles[wParam]) : 0};
    default: return {true, 0};
  }
}

HostAnswer SendHostCopyData(uintptr_t, const void*, uint32_t, uint32_t) {
  Adds.fetch_add(1);
  return {true, 0};
}

bool OnHostWindowThread() { return true; }
// Commands reach dispatch straight from the command thread, so the output
// thread's pump steps never have messages of ours to drain.
bool OnEndpointThread() { return false; }

void StreamClientMoved() {}

bool ListFolder(const std::string& pattern, std::vector<FolderEntry>& entries) {
  entries.clear();
  auto found = Disk().find(pattern);
  if (found == Disk().end()) return false;
  entries = found->second;
  return true;
}

std::string FullPath(const std::string& path) { return path; }

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The registry is never there: settings keep their values in memory.
RegistryKey OpenUserKey(const char*) { return nullptr; }
void CloseRegistryKey(RegistryKey) {}
bool ReadRegistryValue(RegistryKey, const char*, RegistryValue&) { return false; }
bool WriteRegistryText(RegistryKey, const char*, const std::string&) { return false; }
bool WriteRegistryDword(RegistryKey, const char*, uint32_t) { return false; }

// The user flips the mono box, switches between two libraries and two
// extension lists (one too long to sit inside the text itself) and edits
// the pass-through's path, then OK.
bool RunConfigDialog(HostWindow, HostWindow, ConfigFields& fields) {
  fields.downMono = DialogMono.load();
  const bool lib = fields.browseRoot != "D:\\Lib\\";
  fields.browseRoot = lib ? "D:\\Lib\\" : "E:\\Other\\";
  fields.extensions = lib ? ".mp3" : ".mp3,.mp2,.ogg,.wav,.mpg,.flac,.opus,.m4a,.aac";
  fields.plugin = lib ? "C:\\Program Files\\Winamp\\Plugins\\out_wave.dll" : "";
  return true;
}

void CloseConfigDialog() {}

bool FileExists(const std::string&) { return false; }
LibraryHandle LoadLibraryFile(const std::string&) { return nullptr; }
WinampGetOutModuleFn FindEntry(LibraryHandle, const char*) { return nullptr; }
void FreeLibraryHandle(LibraryHandle) {}
bool IsThisModule(LibraryHandle) { return false; }
bool HostDrivesLibrary(const std::string&) { return false; }
std::string ShortPath(const std::string&) { return {}; }

bool OpenEndpoint(uint16_t) { return true; }
void CloseEndpoint() {}
bool EndpointOpen() { return true; }

int SendDatagram(uint32_t, uint16_t, const uint8_t* data, int length) {
  // Reads every byte, as a socket would: a buffer half-written by the other
  // thread shows up as a race here.
  uint32_t sum = 0;
  for (int i = 0; i < length; ++i) sum += data[i];
  (void)sum;
  Datagrams.fetch_add(1);
  if (length != DatagramBytes) BadDatagrams.fetch_add(1);
  return length;
}

void DrainMessages() {}
void ShowMessageBox(HostWindow, const char*, const char*) {}

}  // namespace orvanta::platform
