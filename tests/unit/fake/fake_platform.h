// A scriptable stand-in for the platform seam: a clock the test sets, a host
// window the test answers for, and a record of every datagram and message.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvanta::fake {

struct HostCall {
  uint32_t msg;
  uintptr_t wParam;  // WM_COPYDATA: dwData
  intptr_t lParam;   // WM_COPYDATA: cbData
  uint32_t timeoutMs;
  std::string copyData;  // WM_COPYDATA: the data up to its terminating zero
};

constexpr uint32_t WmCopyData = 74;

// The registry key the plugin's settings live in.
struct Registry {
  bool exists = false;      // created by the first successful open
  bool openFails = false;   // RegCreateKeyExA fails
  bool writeFails = false;  // every write fails
  std::string path;         // as the last open named it
  int opens = 0, closes = 0;
  std::map<std::string, platform::RegistryValue> values;
  std::vector<std::string> reads;   // value names asked for, in order
  std::vector<std::string> writes;  // value names, in order
  // Runs in each open, before it answers: what else has happened by then.
  std::function<void()> onOpen;
};

// One library file on the fake disk, by its absolute path.
struct Library {
  bool loads = true;             // LoadLibraryFile answers a handle
  bool exportsEntry = true;      // has winampGetOutModule
  TOutModule* module = nullptr;  // what its entry answers
  bool thisModule = false;       // the plugin's own DLL
};

// The files the plugin may load, and what it did with them.
struct Libraries {
  std::map<std::string, Library> files;   // FileExists holds for these and for plainFiles
  std::vector<std::string> plainFiles;    // files that exist and are no library
  std::vector<std::string> existsAsked;   // FileExists, in order
  std::vector<std::string> loaded;        // LoadLibraryFile paths, in order
  std::vector<std::string> freed;         // FreeLibraryHandle, by path, in order
  std::vector<std::string> entriesAsked;  // FindEntry names, in order
  int entryCalls = 0;                     // calls of a found entry
  // Libraries loaded and not freed, by path (a handle counts once per load).
  std::map<std::string, int> held;
  const Library* entryOwner = nullptr;  // whose module the found entry answers
  std::vector<std::string> hostDriven;  // paths HostDrivesLibrary holds for
};

struct SentDatagram {
  uint32_t ipv4;
  uint16_t port;
  std::vector<uint8_t> bytes;
};

struct Platform {
  uint32_t tick = 0;
  // MicroTick answers micros, then moves it on by microStep: by default
  // every two readings lie far apart, no datagram an answer to another.
  uint64_t micros = 0;
  uint64_t microStep = 100000;
  // Runs each time the clock has been read, before the reader goes on: what
  // another thread does in between.
  std::function<void()> onTick;
  // Host window: answers every message; default answers 0.
  std::function<platform::HostAnswer(const HostCall&)> host;
  bool onHostThread = false;  // true: host messages are direct calls, never bounded
  std::vector<HostCall> hostCalls;
  std::vector<SentDatagram> datagrams;
  int sendResult = 0;            // 0: answer the length sent; otherwise answer this
  std::function<void()> onSend;  // runs after each datagram is recorded
  bool endpointOpen = false;
  bool endpointFails = false;  // OpenEndpoint answers false (port taken)
  // The caller is the thread that opened the endpoint, where its notices
  // wait; false plays the player's decode thread.
  bool onEndpointThread = true;
  int drains = 0;
  int clientMoves = 0;                    // StreamClientMoved calls
  std::function<void()> onDrain;          // runs inside DrainMessages (a command arriving)
  std::vector<std::string> messageBoxes;  // "owner|text|caption"

  // Folders by search pattern ("D:\\Music\\*.*"); a pattern not here cannot
  // be enumerated. Entries marked hidden, system or volume label are
  // dropped as the real enumeration drops them.
  std::map<std::string, std::vector<platform::FolderEntry>> folders;
  std::vector<std::string> listed;                         // patterns, in the order asked
  std::function<void(const std::string& pattern)> onList;  // runs in each, first
  // FullPath: prefix replacements, longest first; none: the path unchanged.
  std::vector<std::pair<std::string, std::string>> fullPaths;
  std::map<std::string, std::string> shortPaths;  // ShortPath's answers; others: none
  Registry registry;
  Libraries libraries;

  // The configuration dialog as the user plays it: sees the fields it opens
  // with, may change them, answers OK (true) or not. None: the user cancels
  // at once.
  std::function<bool(platform::ConfigFields&)> configDialog;
  std::vector<platform::ConfigFields> configOpened;  // the fields of each opening
  // Each opening's parent and main window, as given.
  std::vector<std::pair<HostWindow, HostWindow>> configOwners;
  int configClosed = 0;  // CloseConfigDialog calls
};

// Adds a folder tree to the fake disk: each path ends with "\\"; files and
// folders are given as "name" and "name\\" (a trailing backslash marks a
// folder), attributes (hidden, system) as a suffix "|2" or "|4"; a name the
// code page cannot hold as "shown>SHORT" (or "shown>SHORT\\"), shown and
// reached by its short name.
void AddFolder(const std::string& path, const std::vector<std::string>& entries);

Platform& Fake();
void ResetFake();  // a fresh fake, tick 0

}  // namespace orvanta::fake
