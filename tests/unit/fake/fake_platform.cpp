#include "fake/fake_platform.h"
#include "proto/wire.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace orvanta::fake {

static Platform& Instance() {
  // Built on first use, so it is ready even for a caller that runs during static initialisation.
  static Platform p;
  return p;
}
Platform& Fake() { return Instance(); }
// Assigns into the same object: references from Fake() stay valid and see the fresh state, but
// library handles and references into its maps do not survive.
void ResetFake() { Instance() = Platform{}; }

void AddFolder(const std::string& path, const std::vector<std::string>& entries) {
  // The key has to equal the pattern ListFolder is asked for, so path must end with its backslash.
  // Calling again for the same path appends, and an empty entry list still creates a folder that
  // lists successfully as empty.
  std::vector<platform::FolderEntry>& list = Instance().folders[path + "*.*"];
  for (std::string e : entries) {
    uint32_t attributes = 0;
    // The suffix is taken off first, because only then is a folder's backslash the last character:
    // "Old\\|2" gives attributes 2, then the directory bit, and the name "Old".
    size_t bar = e.rfind('|');
    if (bar != std::string::npos) {
      attributes = static_cast<uint32_t>(std::stoul(e.substr(bar + 1)));
      e.erase(bar);
    }
    if (!e.empty() && e.back() == '\\') {
      attributes |= platform::AttributeDirectory;
      e.pop_back();
    }
    // "shown>SHORT": a name the code page cannot hold, and its short name.
    std::string pathName;
    // Split after the backslash is gone, so neither the shown nor the short name of a folder
    // carries it.
    size_t arrow = e.find('>');
    if (arrow != std::string::npos) {
      pathName = e.substr(arrow + 1);
      e.erase(arrow);
    }
    list.push_back({e, attributes, pathName});
  }
}

}  // namespace orvanta::fake

namespace orvanta::platform {
using fake::Fake;

uint64_t MicroTick() {
  const uint64_t now = Fake().micros;
  Fake().micros += Fake().microStep;
  return now;
}

uint32_t TickCount() {
  // Read before the callback runs: a callback that advances the clock changes the next reading,
  // not this one.
  uint32_t now = Fake().tick;
  if (Fake().onTick) {
    // Calling a copy keeps the running function alive when the callback assigns a new one to
    // onTick.
    auto run = Fake().onTick;  // may replace itself
    run();
  }
  return now;
}

HostAnswer SendHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs) {
  fake::HostCall call{msg, wParam, lParam, timeoutMs, {}};
  // The answering function gets the local call, not the stored one, so it may send further
  // messages even though that can move the vector's elements.
  Fake().hostCalls.push_back(call);
  if (Fake().host) return Fake().host(call);
  return {true, 0};
}

bool OnHostWindowThread() { return Fake().onHostThread; }

HostAnswer SendHostCopyData(uintptr_t dwData, const void* data, uint32_t bytes,
                            uint32_t timeoutMs) {
  fake::HostCall call{fake::WmCopyData, dwData, static_cast<intptr_t>(bytes), timeoutMs, {}};
  if (data != nullptr) call.copyData = static_cast<const char*>(data);  // up to its zero
  Fake().hostCalls.push_back(call);
  if (Fake().host) return Fake().host(call);
  return {true, 0};
}

bool ListFolder(const std::string& pattern, std::vector<FolderEntry>& entries) {
  Fake().listed.push_back(pattern);
  // Runs before the lookup, so a callback can still add, change or remove the folder being asked
  // for.
  if (Fake().onList) {
    auto run = Fake().onList;  // may replace itself
    run(pattern);
  }
  // Cleared before the lookup, so a failed listing leaves no entries from an earlier one.
  entries.clear();
  auto found = Fake().folders.find(pattern);
  if (found == Fake().folders.end()) return false;
  constexpr uint32_t Skipped = AttributeHidden | AttributeSystem | AttributeVolumeLabel;
  for (const FolderEntry& e : found->second)
    if ((e.attributes & Skipped) == 0) entries.push_back(e);
  return true;
}

std::string FullPath(const std::string& path) {
  // The first matching prefix wins, so a longer prefix has to stand before a shorter one it begins
  // with.
  for (const auto& [from, to] : Fake().fullPaths)
    if (path.compare(0, from.size(), from) == 0) return to + path.substr(from.size());
  return path;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

RegistryKey OpenUserKey(const char* path) {
  fake::Registry& r = Fake().registry;
  r.path = path;
  // Runs before openFails is looked at, so the callback can decide whether this very open fails. A
  // failed open records the path but is not counted in opens.
  if (r.onOpen) {
    auto run = r.onOpen;  // may replace itself
    run();
  }
  if (r.openFails) return nullptr;
  ++r.opens;
  r.exists = true;
  return &r;
}

void CloseRegistryKey(RegistryKey key) {
  if (key != nullptr) ++Fake().registry.closes;
}

bool ReadRegistryValue(RegistryKey key, const char* name, RegistryValue& value) {
  if (key == nullptr) return false;
  // Recorded even when the value is missing; in that case the caller's value stays untouched.
  Fake().registry.reads.push_back(name);
  auto found = Fake().registry.values.find(name);
  if (found == Fake().registry.values.end()) return false;
  value = found->second;
  return true;
}

static bool Write(RegistryKey key, const char* name, RegistryValue value) {
  // A refused write leaves neither a value nor an entry in writes.
  if (key == nullptr || Fake().registry.writeFails) return false;
  Fake().registry.values[name] = std::move(value);
  Fake().registry.writes.push_back(name);
  return true;
}

bool WriteRegistryText(RegistryKey key, const char* name, const std::string& text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  // The stored bytes include the terminating zero, so empty text is one byte long.
  data.push_back(0);
  return Write(key, name, {RegistryText, std::move(data)});
}

bool WriteRegistryDword(RegistryKey key, const char* name, uint32_t value) {
  std::vector<uint8_t> data(4);
  PutU32(data.data(), value);
  return Write(key, name, {RegistryDword, std::move(data)});
}

bool OpenEndpoint(uint16_t) {
  if (Fake().endpointFails) return false;
  Fake().endpointOpen = true;
  return true;
}
void CloseEndpoint() { Fake().endpointOpen = false; }
bool EndpointOpen() { return Fake().endpointOpen; }

int SendDatagram(uint32_t ipv4, uint16_t port, const uint8_t* data, int length) {
  Fake().datagrams.push_back({ipv4, port, std::vector<uint8_t>(data, data + length)});
  // Runs once the datagram is recorded and before the result is chosen, so it can inspect the
  // datagram and set sendResult for it. A datagram answered with an error is still in the record.
  if (Fake().onSend) Fake().onSend();
  return Fake().sendResult != 0 ? Fake().sendResult : length;
}

bool OnEndpointThread() { return Fake().onEndpointThread; }

void StreamClientMoved() { ++Fake().clientMoves; }

void DrainMessages() {
  ++Fake().drains;
  if (Fake().onDrain) {
    auto run = Fake().onDrain;  // may replace itself
    run();
  }
}

bool FileExists(const std::string& path) {
  fake::Libraries& l = Fake().libraries;
  l.existsAsked.push_back(path);
  if (l.files.count(path) != 0) return true;
  for (const std::string& f : l.plainFiles)
    if (f == path) return true;
  return false;
}

// A handle is the address of the file's entry in the map, which never moves.
static const std::string* PathOf(LibraryHandle library) {
  // Compares addresses only, so an unknown handle is never dereferenced. A freed library is still
  // found, because freeing leaves its entry in files.
  for (const auto& [path, lib] : Fake().libraries.files)
    if (&lib == library) return &path;
  return nullptr;
}

LibraryHandle LoadLibraryFile(const std::string& path) {
  fake::Libraries& l = Fake().libraries;
  l.loaded.push_back(path);
  auto found = l.files.find(path);
  if (found == l.files.end() || !found->second.loads) return nullptr;
  // Counts loads per path, so two loads need two frees.
  ++l.held[path];
  return &found->second;
}

// The entry answers the module of the library it was found in last.
static TOutModule* FakeEntry() {
  ++Fake().libraries.entryCalls;
  const fake::Library* owner = Fake().libraries.entryOwner;
  return owner != nullptr ? owner->module : nullptr;
}

WinampGetOutModuleFn FindEntry(LibraryHandle library, const char* name) {
  Fake().libraries.entriesAsked.push_back(name);
  auto* lib = static_cast<fake::Library*>(library);
  // The path check comes first, since lib may only be dereferenced once the handle is known to be
  // one of ours.
  if (PathOf(library) == nullptr || !lib->exportsEntry || std::string(name) != "winampGetOutModule")
    return nullptr;
  Fake().libraries.entryOwner = lib;
  return FakeEntry;
}

void FreeLibraryHandle(LibraryHandle library) {
  fake::Libraries& l = Fake().libraries;
  const std::string* path = PathOf(library);
  l.freed.push_back(path != nullptr ? *path : "?");
  // The path is erased at zero, so an empty held means that nothing is still loaded.
  if (path != nullptr && --l.held[*path] == 0) l.held.erase(*path);
}

bool IsThisModule(LibraryHandle library) {
  return PathOf(library) != nullptr && static_cast<fake::Library*>(library)->thisModule;
}

std::string ShortPath(const std::string& path) {
  auto found = Fake().shortPaths.find(path);
  return found != Fake().shortPaths.end() ? found->second : std::string();
}

bool HostDrivesLibrary(const std::string& path) {
  const auto& driven = Fake().libraries.hostDriven;
  return std::find(driven.begin(), driven.end(), path) != driven.end();
}

void ShowMessageBox(HostWindow owner, const char* text, const char* caption) {
  Fake().messageBoxes.push_back(std::to_string(reinterpret_cast<uintptr_t>(owner)) + "|" + text +
                                "|" + caption);
}

bool RunConfigDialog(HostWindow parent, HostWindow mainWindow, ConfigFields& fields) {
  // Copied before the dialog callback can change the fields, so the record shows what the dialog
  // opened with.
  Fake().configOpened.push_back(fields);
  Fake().configOwners.push_back({parent, mainWindow});
  return Fake().configDialog ? Fake().configDialog(fields) : false;
}

void CloseConfigDialog() { ++Fake().configClosed; }

}  // namespace orvanta::platform
