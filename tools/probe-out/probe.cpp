// out_probe: an output plugin that plays nothing and logs every call made to
// it, for tests of a plugin that forwards to another. See README.md.
#include <winsock2.h>
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "proto/checksum.h"
#include "proto/host_abi.h"

using orvanta::HostWindow;
using orvanta::TOutModule;

namespace {

std::string Env(const char* name) {
  char value[1024];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// Read at every call, so a test can change an answer between calls.
int32_t Answer(const char* name, int32_t fallback) {
  std::string text = Env(name);
  if (text.empty()) return fallback;
  return static_cast<int32_t>(strtol(text.c_str(), nullptr, 0));
}

// One line, appended and on disk before the call returns: a reader sees
// every call made so far, also when the process dies right after.
void Append(const std::string& path, const void* data, DWORD bytes) {
  if (path.empty()) return;
  HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, data, bytes, &written, nullptr);
  FlushFileBuffers(f);
  CloseHandle(f);
}

// ORV_PROBE_STRICT set: each line names the DLL file it came from (two
// copies of the probe are two instances, each with its own counts), and
// a call the host should not make is logged as an error line.
bool Strict() { return !Env("ORV_PROBE_STRICT").empty(); }

std::string OwnFile() {
  HMODULE own = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&OwnFile), &own);
  char path[MAX_PATH] = "?";
  GetModuleFileNameA(own, path, MAX_PATH);
  const char* slash = strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) {
  char body[512];
  va_list args;
  va_start(args, format);
  vsnprintf(body, sizeof body, format, args);
  va_end(args);
  char line[900];
  const std::string dll = Strict() ? " dll=" + OwnFile() : std::string();
  int n = snprintf(line, sizeof line, "%s%s thread=%lu\n", body, dll.c_str(), GetCurrentThreadId());
  Append(Env("ORV_PROBE_LOG"), line, static_cast<DWORD>(n));
}

// Whether UDP port ORV_PROBE_PORT on 0.0.0.0 can be bound now: what a
// plugin in front of us holds at the moment it calls us. Empty without it.
std::string PortState() {
  int32_t port = Answer("ORV_PROBE_PORT", 0);
  if (port <= 0) return std::string();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return " port=unknown";
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<u_short>(port));
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  bool free = s != INVALID_SOCKET &&
              bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != SOCKET_ERROR;
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return free ? " port=free" : " port=taken";
}

extern TOutModule Module;
// This instance's Init and Quit calls, and whether it is between the two.
int Inits = 0, Quits = 0;
bool Inited = false;

// Every call but Init needs the host's window (out_ds hands it to
// DirectSound): in strict mode a call without one is an error line.
void NeedWindow(const char* call) {
  if (Strict() && Module.hMainWindow == nullptr) Line("error no-window %s", call);
}

void __cdecl Config(HostWindow parent) {
  NeedWindow("Config");
  Line("Config %p", parent);
}
void __cdecl About(HostWindow parent) {
  NeedWindow("About");
  Line("About %p", parent);
}
void __cdecl Init();
void __cdecl Quit() {
  NeedWindow("Quit");
  ++Quits;
  if (Strict() && !Inited) Line("error quit-without-init inits=%d quits=%d", Inits, Quits);
  Inited = false;
  Line("Quit%s", PortState().c_str());
}

int32_t __cdecl Open(int32_t rate, int32_t channels, int32_t bits, int32_t bufferMs,
                     int32_t prebufferMs) {
  NeedWindow("Open");
  int32_t answer = Answer("ORV_PROBE_OPEN", 0);
  Line("Open %d %d %d %d %d answer=%d", rate, channels, bits, bufferMs, prebufferMs, answer);
  return answer;
}

void __cdecl Close() { Line("Close"); }

int32_t __cdecl Write(const char* buffer, int32_t length) {
  if (buffer != nullptr && length > 0) {
    Append(Env("ORV_PROBE_DATA"), buffer, static_cast<DWORD>(length));
    Line("Write %p %d fnv=%08x", static_cast<const void*>(buffer), length,
         orvanta::Fnv1a(buffer, size_t(length)));
  } else {
    Line("Write %p %d", static_cast<const void*>(buffer), length);
  }
  return 0;
}

int32_t __cdecl CanWrite() {
  int32_t answer = Answer("ORV_PROBE_CANWRITE", INT32_MAX);
  Line("CanWrite answer=%d", answer);
  return answer;
}

int32_t __cdecl IsPlaying() {
  int32_t answer = Answer("ORV_PROBE_ISPLAYING", 0);
  Line("IsPlaying answer=%d", answer);
  return answer;
}

int32_t __cdecl Pause(int32_t pause) {
  int32_t answer = Answer("ORV_PROBE_PAUSE", 0);
  Line("Pause %d answer=%d", pause, answer);
  return answer;
}

void __cdecl SetVolume(int32_t volume) { Line("SetVolume %d", volume); }
void __cdecl SetPan(int32_t pan) { Line("SetPan %d", pan); }
void __cdecl Flush(int32_t value) { Line("Flush %d", value); }

int32_t __cdecl GetOutputTime() {
  int32_t answer = Answer("ORV_PROBE_OUTPUTTIME", 0);
  Line("GetOutputTime answer=%d", answer);
  return answer;
}

int32_t __cdecl GetWrittenTime() {
  int32_t answer = Answer("ORV_PROBE_WRITTENTIME", 0);
  Line("GetWrittenTime answer=%d", answer);
  return answer;
}

TOutModule Module = {
    0x10,          "Orvanta test probe",
    0x70726F62,    nullptr,
    nullptr,       Config,
    About,         Init,
    Quit,          Open,
    Close,         Write,
    CanWrite,      IsPlaying,
    Pause,         SetVolume,
    SetPan,        Flush,
    GetOutputTime, GetWrittenTime,
};

// The two fields a host fills: a plugin in front of us must leave them alone.
void __cdecl Init() {
  ++Inits;
  if (Strict() && Inited) Line("error init-twice inits=%d quits=%d", Inits, Quits);
  Inited = true;
  Line("Init main=%p instance=%p%s", Module.hMainWindow, Module.hDllInstance, PortState().c_str());
}

}  // namespace

#if !defined(PROBE_NO_EXPORT)
extern "C" __declspec(dllexport) TOutModule* __cdecl winampGetOutModule() {
#if defined(PROBE_NULL_ENTRY)
  Line("winampGetOutModule answer=null");
  return nullptr;
#else
  Line("winampGetOutModule");
  return &Module;
#endif
}
#endif

// Every load and unload: the loads are counted across the process, so two
// loads of the same file show as load=1 and load=2.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    int loads = Answer("ORV_PROBE_LOADS", 0) + 1;
    SetEnvironmentVariableA("ORV_PROBE_LOADS", std::to_string(loads).c_str());
    Line("attach load=%d", loads);
  } else if (reason == DLL_PROCESS_DETACH) {
    // reserved is null for FreeLibrary, set when the process ends.
    Line("detach %s", reserved == nullptr ? "freed" : "exit");
  }
  return TRUE;
}
