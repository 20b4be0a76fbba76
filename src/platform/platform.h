// The one seam between the portable core and the operating system, both
// directions. The DLL links the Win32 implementation (the win32/ folder of
// each subsystem); native unit tests link a scriptable fake (tests/unit/fake).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/host_abi.h"

namespace orvanta::platform {

// --- the core calls the platform ---------------------------------------------

// GetTickCount: milliseconds, 32 bits, wrapping after ~49.7 days.
uint32_t TickCount();
// QueryPerformanceCounter in microseconds: how closely one datagram follows
// another, finer than the tick count's steps of up to 16 ms.
uint64_t MicroTick();

// A message to the host's main window (hMainWindow of the record at the time
// of sending). On the window's own thread this is a plain direct SendMessage
// and always answered. From any other thread the wait is bounded by
// timeoutMs (SMTO_ABORTIFHUNG): answered is false when the host did not
// answer in time. A null or destroyed window answers 0 at once, as a direct
// SendMessage to it would.
struct HostAnswer {
  bool answered;
  intptr_t value;
};
HostAnswer SendHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, uint32_t timeoutMs);

// WM_COPYDATA to the host window, wParam the window itself, with the
// record {dwData, bytes, data}; bounded like SendHostMessage.
HostAnswer SendHostCopyData(uintptr_t dwData, const void* data, uint32_t bytes, uint32_t timeoutMs);

// True on the thread that owns the host's main window, where host messages
// are direct calls.
bool OnHostWindowThread();

// --- folders (FindFirstFileA / FindNextFileA / FindClose) ---

constexpr uint32_t AttributeHidden = 2;
constexpr uint32_t AttributeSystem = 4;
constexpr uint32_t AttributeVolumeLabel = 8;
constexpr uint32_t AttributeDirectory = 16;

struct FolderEntry {
  std::string name;  // in the ANSI code page, as well as it can show the name
  uint32_t attributes;
  // Empty when name is the entry's name exactly; else (a name the code page
  // cannot hold) the short name that reaches the same entry in a path.
  std::string pathName = {};
};

// The entries of one enumeration of pattern (a folder path followed by
// "*.*"), in the order the system returns them, without those whose
// attributes hold hidden, system or volume label. False when the
// enumeration cannot start (no such folder, unreadable, pattern too long).
bool ListFolder(const std::string& pattern, std::vector<FolderEntry>& entries);

// GetFullPathNameA: the absolute form of path; path itself when the system
// cannot make one.
std::string FullPath(const std::string& path);

// GetShortPathNameA: the short (8.3) form of an existing path, of any
// length; empty when the system gives none.
std::string ShortPath(const std::string& path);

// CompareStringA under the user's locale with case ignored: CSTR_EQUAL.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// --- the registry (HKEY_CURRENT_USER) ---

using RegistryKey = void*;  // HKEY on Windows; null: none

// RegCreateKeyExA(HKEY_CURRENT_USER, path, REG_OPTION_NON_VOLATILE,
// KEY_ALL_ACCESS): the key, created when missing, or null.
RegistryKey OpenUserKey(const char* path);
void CloseRegistryKey(RegistryKey key);

constexpr uint32_t RegistryText = 1;        // REG_SZ
constexpr uint32_t RegistryExpandText = 2;  // REG_EXPAND_SZ
constexpr uint32_t RegistryDword = 4;       // REG_DWORD

struct RegistryValue {
  uint32_t type;
  std::vector<uint8_t> data;  // as stored
};
// False when the value does not exist or cannot be read.
bool ReadRegistryValue(RegistryKey key, const char* name, RegistryValue& value);
// REG_SZ with its terminating zero; false when the write failed.
bool WriteRegistryText(RegistryKey key, const char* name, const std::string& text);
bool WriteRegistryDword(RegistryKey key, const char* name, uint32_t value);

// --- the configuration dialog ---

// What the dialog's fields hold: filled before it opens, read when it closes
// with OK.
struct ConfigFields {
  std::string plugin;      // ePlugin: the pass-through's path
  bool downMono = false;   // cbDownMono
  std::string browseRoot;  // eBrowseRoot
  std::string extensions;  // eExt
};
// Shows the dialog modally on the calling thread and destroys it whichever
// way it closes. It is modal to the player: owned by the top-level window of
// parent, else of mainWindow, and the player's windows are disabled while it
// is open. One at a time in the process: while one is open, another call
// brings it to the front and returns (false) when it has closed. True when
// closed with OK, fields then holding the texts exactly as left in the
// edits; false for Cancel, Esc, the close box and CloseConfigDialog, fields
// untouched.
bool RunConfigDialog(HostWindow parent, HostWindow mainWindow, ConfigFields& fields);
// Quit's step: an open dialog (and any picker over it) closes as Cancel
// closes it; nothing when none is open.
void CloseConfigDialog();

// --- loading a library (LoadLibraryA / GetProcAddress / FreeLibrary) ---

using LibraryHandle = void*;  // HMODULE on Windows; null: none

// True when path names an existing file, not a folder.
bool FileExists(const std::string& path);
// The library at path, an absolute path, loaded as that file alone
// (LoadLibraryExA with LOAD_WITH_ALTERED_SEARCH_PATH: its own dependencies
// are looked for beside it first); null when it cannot be loaded.
LibraryHandle LoadLibraryFile(const std::string& path);
// GetProcAddress(library, name); null when there is no such export.
WinampGetOutModuleFn FindEntry(LibraryHandle library, const char* name);
void FreeLibraryHandle(LibraryHandle library);
// True when library is the module of this plugin's own DLL.
bool IsThisModule(LibraryHandle library);
// True when the player itself loads, Inits and Quits the library at path
// (an absolute path): it was loaded in the process already, or it is an
// out_*.dll in this DLL's own folder, the player's Plugins folder, every
// such file of which the player loads at its start (before or after us).
bool HostDrivesLibrary(const std::string& path);

// The UDP endpoint on 0.0.0.0:port, read by a receive thread of its own
// (DatagramReceived) that tells the opening thread of commands through a
// hidden window of that thread (CommandsArrived). Answers false when the
// socket could not be made or bound, or the thread not started; the plugin
// then runs without one. CloseEndpoint stops and joins the thread, on any
// thread.
bool OpenEndpoint(uint16_t port);
void CloseEndpoint();
bool EndpointOpen();

// Sends one datagram from the endpoint to ipv4:port (host byte order).
// Answers the bytes sent, or a negative number; never blocks or retries.
int SendDatagram(uint32_t ipv4, uint16_t port, const uint8_t* data, int length);

// The client the stream goes to is another endpoint now (StreamClient
// answers it): the receive thread gives it its own socket at once. Any
// thread; it only sets an event.
void StreamClientMoved();

// Removes and dispatches every window message waiting for the calling thread.
void DrainMessages();
// True on the thread that opened the endpoint, where its notices arrive;
// false everywhere while there is no endpoint.
bool OnEndpointThread();

// The about box: MessageBoxA(owner, text, caption, MB_ICONINFORMATION).
void ShowMessageBox(HostWindow owner, const char* text, const char* caption);

// --- the platform calls the core ---------------------------------------------

// One datagram received by the endpoint, on its receive thread (a thread of
// the endpoint's own), with its sender (host byte order). data holds at
// least the first min(length, CommandBufferBytes) bytes; length is the
// datagram's real length, or more than PcmDatagramBytes for any datagram longer
// than that. A refused datagram is dropped here; a command waits for the
// thread that opened the endpoint. Answers true when that thread must be
// told (once, by a message that makes it call CommandsArrived). Implemented
// by remote/command_queue.
bool DatagramReceived(const uint8_t* data, int length, uint32_t senderIpv4, uint16_t senderPort);

// On the receive thread: the network says ipv4:port is unreachable (an
// ICMP port unreachable for a datagram sent there; WSAECONNRESET).
void PortUnreachable(uint32_t ipv4, uint16_t port);

// On the receive thread: the client the stream goes to, false while there
// is none. The endpoint gives it a socket connected there, so that its
// datagrams queue apart from a flood of anyone else's.
bool StreamClient(uint32_t& ipv4, uint16_t& port);

// On the thread that opened the endpoint, once per telling: the waiting
// commands are dispatched (a bounded batch).
void CommandsArrived();

}  // namespace orvanta::platform
