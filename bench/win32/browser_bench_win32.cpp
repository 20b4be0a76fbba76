// browser_bench_win32: the folder browser of the real DLL, loaded the way a
// player loads it, on a library of the caller's making (bench/browser.py).
//
//   browser_bench_win32 init DLL ROOT ROUNDS [--profile]
//     RootBrowser = ROOT; one untimed Init (its memory measured around it),
//     then ROUNDS timed Inits (each followed by Quit), all on the thread
//     that owns the host window. Init reads the settings and starts a new
//     tree, whose folders are read when the client looks at them.
//   browser_bench_win32 play DLL ROOT FOLDER FILES ROUNDS [--profile]
//     RootBrowser = ROOT, which holds the folder named FOLDER; after Init,
//     a UDP socket of our own on 127.0.0.1 becomes the client (a 0 command)
//     and sends the play command for FOLDER's entry, ROUNDS + 1 times (the
//     first untimed); each is timed from the send until the FILES-th
//     WM_COPYDATA reaches the host window.
//
//   browser_bench_win32 enter DLL ROOT FOLDER ENTRIES ROUNDS
//     RootBrowser = ROOT, which holds the folder FOLDER of ENTRIES
//     subfolders; in each of ROUNDS + 1 Inits (the first untimed) the client
//     sends a 0 command and then enters FOLDER, timed from the send until
//     the folder datagram that shows it, the heap measured around it.
//   browser_bench_win32 walk ROOT ROUNDS
//     No DLL: the walk the tree build makes (depth first, folders only,
//     hidden, system and dot names skipped), done three ways, to show what
//     the enumeration itself costs: FindFirstFileA "*.*" (the plugin calls
//     the W form); FindFirstFileExA with FindExInfoBasic, FindExSearchLimitToDirectories
//     and FIND_FIRST_EX_LARGE_FETCH; NtOpenFile relative to the parent's
//     handle with NtQueryDirectoryFile (FileDirectoryInformation, 64 KiB).
//
// --profile: one more Init (or play) afterwards, with the DLL's imports of
// the calls that matter patched to count and time themselves; the timed
// rounds never run patched.
//
// Output: "key value..." lines. The settings key is restored on exit.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "proto/host_abi.h"
#include "proto/wire.h"

namespace {

// The snapshot, the store and the restore all work on this one key under HKEY_CURRENT_USER, so a
// run changes the settings of the user who starts it until the snapshot puts them back.
constexpr char SettingsKey[] = "Software\\Quillfen\\Orvanta";
// The snapshot saves and restores these four names, and StoreSettings writes two of them. The
// loops over this list and the values_ array use a literal 4, so a name added here needs those
// changed as well.
constexpr const char* SettingNames[] = {"PassThru", "DownMono", "RootBrowser", "ScanExt"};
constexpr char DefaultScanExt[] = ".mp3,.mp2,.ogg,.wav,.mpg";
constexpr DWORD WaitBoundMs = 120000;  // the longest a play may take before we give up

// The counter frequency is fixed while the system runs, so the static lambda asks for it once and
// later calls reuse the value.
double Frequency() {
  static const double f = [] {
    LARGE_INTEGER q;
    QueryPerformanceFrequency(&q);
    return static_cast<double>(q.QuadPart);
  }();
  return f;
}
int64_t Ticks() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}
// Multiplying by 1000.0 first moves the sum into double, so fractions of a millisecond survive. At
// a frequency of 10,000,000, 25,000 ticks give 2.5 ms.
double Ms(int64_t ticks) { return ticks * 1000.0 / Frequency(); }

// --- the settings key, as it was before the run ------------------------------

struct SavedValue {
  // False means the value did not exist before the run, and the restore then deletes it instead of
  // writing it back.
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Saves the settings when constructed and puts them back when destroyed. It has to be constructed
// before StoreSettings runs, or it would save the bench's own values, and it must go out of scope
// normally for the restore to happen.
class SettingsSnapshot {
 public:
  SettingsSnapshot() {
    HKEY key;
    // When the key cannot be opened, existed_ stays false and the destructor removes the key that
    // StoreSettings creates.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    existed_ = true;
    for (int i = 0; i < 4; ++i) {
      DWORD type = 0, size = 0;
      // The first query passes no buffer and learns the size in bytes, and the second fetches the
      // data. A value that is missing is skipped and keeps present false.
      if (RegQueryValueExA(key, SettingNames[i], nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        continue;
      values_[i].data.resize(size);
      if (RegQueryValueExA(key, SettingNames[i], nullptr, &type, values_[i].data.data(), &size) ==
          ERROR_SUCCESS) {
        values_[i].present = true;
        values_[i].type = type;
        // The second query writes back the number of bytes it delivered, so the vector is cut to
        // that and the restore writes the same length.
        values_[i].data.resize(size);
      }
    }
    RegCloseKey(key);
  }
  ~SettingsSnapshot() {
    if (!existed_) {
      RegDeleteKeyA(HKEY_CURRENT_USER, SettingsKey);
      RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quillfen");  // fails while it has other keys
      return;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
    for (int i = 0; i < 4; ++i) {
      // The bytes go back with their saved type and no interpretation, so a value of another type
      // than REG_SZ is restored just as it was.
      if (values_[i].present)
        RegSetValueExA(key, SettingNames[i], 0, values_[i].type, values_[i].data.data(),
                       static_cast<DWORD>(values_[i].data.size()));
      else
        RegDeleteValueA(key, SettingNames[i]);
    }
    RegCloseKey(key);
  }

 private:
  bool existed_ = false;
  SavedValue values_[4];
};

// Writes RootBrowser and ScanExt and leaves PassThru and DownMono as the user has them. The &&
// stops at the first failure, so false can mean that one value was already written; the caller's
// snapshot undoes that too.
bool StoreSettings(const std::string& root) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The length of a REG_SZ counts its terminating zero, hence size() + 1 here. For DefaultScanExt
  // sizeof already includes it, which holds because that is an array and not a pointer.
  bool ok = RegSetValueExA(key, "RootBrowser", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(root.c_str()),
                           static_cast<DWORD>(root.size() + 1)) == ERROR_SUCCESS &&
            RegSetValueExA(key, "ScanExt", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(DefaultScanExt),
                           sizeof DefaultScanExt) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// --- memory ------------------------------------------------------------------

struct Memory {
  uint64_t privateBytes = 0;  // PROCESS_MEMORY_COUNTERS_EX.PrivateUsage (Wine 8: always 0)
  uint64_t workingSet = 0;    // .WorkingSetSize (Wine: the resident set)
  uint64_t committed = 0;     // committed private regions, from a VirtualQuery walk
  uint64_t heapBytes = 0;     // busy blocks of every heap, data and overhead
  uint64_t heapBlocks = 0;
};

// Takes its figures from three sources: the process counters, a walk over the address space and a
// walk over the heaps. They cover the whole process, the bench's own allocations included, so it
// is the difference between two calls that tells something.
Memory MeasureMemory() {
  Memory m;
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc),
                           sizeof pmc)) {
    m.privateBytes = pmc.PrivateUsage;
    m.workingSet = pmc.WorkingSetSize;
  }
  // What PrivateUsage counts on Windows: private memory committed.
  MEMORY_BASIC_INFORMATION info;
  // Steps from region to region: each query describes the region holding the address, and the next
  // address is that region's end. The walk stops when VirtualQuery refuses an address beyond the
  // user space.
  for (const BYTE* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) m.committed += info.RegionSize;
    const BYTE* next = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
    // Guards against an end address that wraps round to zero at the top of the address space,
    // which would start the walk over again.
    if (next <= at) break;
    at = next;
  }
  HANDLE heaps[256];
  DWORD n = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < n && i < 256; ++i) {
    // HeapWalk needs the heap to hold still, and other threads may be allocating, so the heap is
    // locked for the length of its walk. A heap that cannot be locked is left out of the sums.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY e = {};
    while (HeapWalk(heaps[i], &e)) {
      // The walk also reports free blocks and region entries. Busy entries are the ones in use,
      // and their overhead is added so that many small blocks show their real cost.
      if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        m.heapBytes += e.cbData + e.cbOverhead;
        ++m.heapBlocks;
      }
    }
    HeapUnlock(heaps[i]);
  }
  return m;
}

// --- the profile: the DLL's imports patched to count and time themselves ----

enum ProbeId {
  PFindFirstFileW,
  PFindNextFileW,
  PFindClose,
  PGetFullPathNameA,
  PCompareStringA,
  PSendMessageA,
  PIsWindow,
  PGetWindowThreadProcessId,
  Pmalloc,
  Prealloc,
  Pfree,
  ProbeCount
};

struct Probe {
  const char* dll;
  const char* name;
  // The address found in the import table before patching. It stays null when the module does not
  // import the function by name, and PrintProfile then leaves the probe out.
  void* original = nullptr;
  uint64_t calls = 0;
  int64_t ticks = 0;
  uint64_t bytes = 0;  // malloc and realloc: bytes asked for
};

// Indexed by ProbeId, as Hooks is: the entries of both tables must stand in the order of the enum,
// or a call would be counted under another name and passed on to the wrong function.
Probe Probes[ProbeCount] = {
    {"kernel32.dll", "FindFirstFileW"}, {"kernel32.dll", "FindNextFileW"},
    {"kernel32.dll", "FindClose"},      {"kernel32.dll", "GetFullPathNameA"},
    {"kernel32.dll", "CompareStringA"}, {"user32.dll", "SendMessageA"},
    {"user32.dll", "IsWindow"},         {"user32.dll", "GetWindowThreadProcessId"},
    {"msvcrt.dll", "malloc"},           {"msvcrt.dll", "realloc"},
    {"msvcrt.dll", "free"},
};

// Only the profiled Init or play counts; Quit and the rest run through the
// hooks uncounted.
std::atomic<bool> Counting{false};

// Times the scope it lives in. A hook declares it first, so its destructor runs after the original
// has returned and the whole call is measured, including whatever the call waits for.
class Timed {
 public:
  // Counting is read once, here, and a start of 0 marks a call that is not counted. A call that
  // began while counting was on is still added if counting ends before it returns.
  explicit Timed(ProbeId id) : id_(id), start_(Counting.load() ? Ticks() : 0) {}
  ~Timed() {
    if (start_ != 0) {
      Probes[id_].ticks += Ticks() - start_;
      ++Probes[id_].calls;
    }
  }

 private:
  ProbeId id_;
  int64_t start_;
};

template <typename Fn>
Fn Original(ProbeId id) {
  // The caller names the function's exact type, calling convention included. A hook is reached
  // through a patched entry, and PatchImports stores the original before it patches, so the
  // pointer is set by then.
  return reinterpret_cast<Fn>(Probes[id].original);
}

HANDLE WINAPI HookFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  Timed t(PFindFirstFileW);
  return Original<decltype(&FindFirstFileW)>(PFindFirstFileW)(pattern, data);
}
BOOL WINAPI HookFindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data) {
  Timed t(PFindNextFileW);
  return Original<decltype(&FindNextFileW)>(PFindNextFileW)(search, data);
}
BOOL WINAPI HookFindClose(HANDLE search) {
  Timed t(PFindClose);
  return Original<decltype(&FindClose)>(PFindClose)(search);
}
DWORD WINAPI HookGetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* file) {
  Timed t(PGetFullPathNameA);
  return Original<decltype(&GetFullPathNameA)>(PGetFullPathNameA)(path, size, buffer, file);
}
int WINAPI HookCompareStringA(LCID locale, DWORD flags, LPCSTR a, int na, LPCSTR b, int nb) {
  Timed t(PCompareStringA);
  return Original<decltype(&CompareStringA)>(PCompareStringA)(locale, flags, a, na, b, nb);
}
// The time counted here includes the host window's handling of the message, since SendMessage
// returns after the window procedure has answered.
LRESULT WINAPI HookSendMessageA(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Timed t(PSendMessageA);
  return Original<decltype(&SendMessageA)>(PSendMessageA)(wnd, msg, wParam, lParam);
}
BOOL WINAPI HookIsWindow(HWND wnd) {
  Timed t(PIsWindow);
  return Original<decltype(&IsWindow)>(PIsWindow)(wnd);
}
DWORD WINAPI HookGetWindowThreadProcessId(HWND wnd, LPDWORD pid) {
  Timed t(PGetWindowThreadProcessId);
  return Original<decltype(&GetWindowThreadProcessId)>(PGetWindowThreadProcessId)(wnd, pid);
}
using MallocFn = void*(__cdecl*)(size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);
// Malloc, realloc and free are __cdecl where the system calls above are WINAPI. On 32-bit x86 the
// two differ in who clears the stack, so a hook must keep the convention of what it replaces.
void* __cdecl HookMalloc(size_t n) {
  Timed t(Pmalloc);
  // Adds the size asked for before the call is made, so a request that fails counts as well.
  if (Counting.load()) Probes[Pmalloc].bytes += n;
  return Original<MallocFn>(Pmalloc)(n);
}
void* __cdecl HookRealloc(void* p, size_t n) {
  Timed t(Prealloc);
  // Counts the full new size and not the growth: taking a block from 100 to 150 bytes adds 150.
  if (Counting.load()) Probes[Prealloc].bytes += n;
  return Original<ReallocFn>(Prealloc)(p, n);
}
void __cdecl HookFree(void* p) {
  Timed t(Pfree);
  Original<FreeFn>(Pfree)(p);
}

// In ProbeId order, like Probes; PatchImports takes the hook and the probe by the same index.
void* const Hooks[ProbeCount] = {
    reinterpret_cast<void*>(&HookFindFirstFileW), reinterpret_cast<void*>(&HookFindNextFileW),
    reinterpret_cast<void*>(&HookFindClose),      reinterpret_cast<void*>(&HookGetFullPathNameA),
    reinterpret_cast<void*>(&HookCompareStringA), reinterpret_cast<void*>(&HookSendMessageA),
    reinterpret_cast<void*>(&HookIsWindow),
    reinterpret_cast<void*>(&HookGetWindowThreadProcessId),
    reinterpret_cast<void*>(&HookMalloc),         reinterpret_cast<void*>(&HookRealloc),
    reinterpret_cast<void*>(&HookFree),
};

// Points the module's import address table entries of the probes at the
// hooks. Answers how many were found.
int PatchImports(HMODULE module) {
  // A loaded module's handle is its base address, and the offsets in its headers are relative to
  // that base. The import directory is reached from there through the DOS and NT headers. Calling
  // this twice on one module would save the hooks as originals and make them call themselves, so
  // it is called once, after the timed rounds.
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return 0;
  int patched = 0;
  for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       imp->Name != 0; ++imp) {
    const char* dll = reinterpret_cast<const char*>(base + imp->Name);
    if (imp->OriginalFirstThunk == 0) continue;  // no names to match by
    // Two parallel arrays describe a DLL's imports: the loader leaves this one with the names and
    // overwrites the other with addresses. They are stepped together, so the name at one position
    // belongs to the address at the same position.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++iat) {
      // An import by ordinal holds a number in place of the offset of a name, and reading it as an
      // offset would point at unrelated memory.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (int i = 0; i < ProbeCount; ++i) {
        // DLL names are compared without case, as Windows treats them, while exported function
        // names are case-sensitive.
        if (_stricmp(dll, Probes[i].dll) != 0 ||
            std::strcmp(reinterpret_cast<const char*>(byName->Name), Probes[i].name) != 0)
          continue;
        DWORD old;
        // The import table may lie in a read-only page, so the entry is made writable for the
        // change and then gets its former protection back.
        VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old);
        // Saved before the entry is redirected, because another thread of the DLL may call through
        // it at once and the hook would then need the original.
        Probes[i].original = reinterpret_cast<void*>(iat->u1.Function);
        iat->u1.Function = reinterpret_cast<uintptr_t>(Hooks[i]);
        VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
        ++patched;
      }
    }
  }
  return patched;
}

// The times of the probes are inclusive and may come from several threads, so they need not add up
// to the total. For 50 calls taking 2.5 ms together, us_per_call is 50.
void PrintProfile(int64_t totalTicks) {
  std::printf("profile_total_ms %.3f\n", Ms(totalTicks));
  for (const Probe& p : Probes) {
    if (p.original == nullptr) continue;
    std::printf("profile %s calls %llu ms %.3f us_per_call %.3f bytes %llu\n", p.name,
                static_cast<unsigned long long>(p.calls), Ms(p.ticks),
                p.calls ? Ms(p.ticks) * 1000.0 / p.calls : 0.0,
                static_cast<unsigned long long>(p.bytes));
  }
}

// --- the player: its main window, on the thread that calls Init ---------------

std::atomic<uint32_t> Adds{0}, Clears{0}, Stops{0}, BadAdds{0};
// The number of adds that ends a round. PlayRounds sets it before its first play command, and
// HostProc compares with it.
std::atomic<uint32_t> AddsWanted{0};
// Stamped in the window procedure at the last add, so the time the waiting thread needs to wake up
// stays out of the result.
std::atomic<int64_t> LastAddTicks{0};
// A manual-reset event: it stays signalled after a round until PlayRounds resets it for the next.
HANDLE AllAdded = nullptr;

// Stands in for the player's main window. It runs on the thread that created the window, while the
// handheld's thread reads and resets the counters, which is why they are atomic.
LRESULT CALLBACK HostProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      const char* path = static_cast<const char*>(copy->lpData);
      // The order of the tests matters: the length must be non-zero before the last byte is read,
      // and that byte must be zero before strlen may run. The last test catches a zero inside the
      // text. A path of 8 characters must come with cbData 9.
      if (copy->dwData != orvanta::host::CopyDataAddFile || copy->cbData == 0 ||
          path[copy->cbData - 1] != '\0' || std::strlen(path) + 1 != copy->cbData)
        ++BadAdds;
      // Equality makes the event fire once, at the wanted add. Adds beyond it still raise the
      // count, which PlayRounds checks when the play is over. The time is stored before the event
      // is set, so the woken thread reads the right one.
      if (++Adds == AddsWanted.load()) {
        LastAddTicks.store(Ticks());
        SetEvent(AllAdded);
      }
      return 1;
    }
    case WM_USER:
      if (lParam == orvanta::host::ClearPlaylist) ++Clears;
      return 0;  // every query: an empty, stopped player
    case WM_COMMAND:
      if (wParam == orvanta::host::ButtonStop) ++Stops;
      return 0;
  }
  return DefWindowProcA(wnd, msg, wParam, lParam);
}

// A message-only window: it is not shown and gets no broadcasts, but takes sent messages like any
// other. A failed class registration shows as a null window, which main tests.
HWND CreateHostWindow() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "OrvantaBenchHost";
  RegisterClassA(&wc);
  return CreateWindowExA(0, wc.lpszClassName, "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

// Pumps this thread's messages until done is signalled.
void PumpUntil(HANDLE done) {
  // A message sent from another thread is delivered when the window's thread looks for messages,
  // so without this loop such a sender would block. The queue is emptied before each wait because
  // the wait wakes for new input and not for messages already seen.
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) return;
  }
}

// Takes a copy, so sorting leaves the caller's list in round order. For 4, 1, 3 it answers 3, for
// 4, 1, 3, 2 the mean of the middle two, 2.5, and for an empty list 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PrintList(const char* key, const std::vector<double>& v) {
  std::printf("%s", key);
  for (double x : v) std::printf(" %.3f", x);
  std::printf("\n");
}

orvanta::TOutModule* LoadPlugin(const char* dll, HMODULE* module) {
  *module = LoadLibraryA(dll);
  if (*module == nullptr) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", dll, GetLastError());
    return nullptr;
  }
  // GetProcAddress answers a generic function pointer, and the step through void* allows the cast
  // to the real type. The module stays loaded afterwards, since the record it answers is used
  // until the end of the run.
  auto get = reinterpret_cast<orvanta::WinampGetOutModuleFn>(
      reinterpret_cast<void*>(GetProcAddress(*module, "winampGetOutModule")));
  orvanta::TOutModule* plugin = get ? get() : nullptr;
  if (plugin == nullptr) std::fprintf(stderr, "%s: no winampGetOutModule record\n", dll);
  return plugin;
}

// --- init ----------------------------------------------------------------------

int RunInit(orvanta::TOutModule* plugin, HMODULE module, int rounds, bool profile) {
  // The second measurement is taken between Init and Quit, while what Init allocated is still
  // held. The lines print the value before and then the value after.
  const Memory before = MeasureMemory();
  int64_t t0 = Ticks();
  plugin->Init();
  const double warm = Ms(Ticks() - t0);
  const Memory after = MeasureMemory();
  plugin->Quit();
  std::printf("warm_ms %.3f\n", warm);
  std::printf("private_bytes %llu %llu\n", static_cast<unsigned long long>(before.privateBytes),
              static_cast<unsigned long long>(after.privateBytes));
  std::printf("working_set_bytes %llu %llu\n", static_cast<unsigned long long>(before.workingSet),
              static_cast<unsigned long long>(after.workingSet));
  std::printf("committed_private_bytes %llu %llu\n",
              static_cast<unsigned long long>(before.committed),
              static_cast<unsigned long long>(after.committed));
  std::printf("heap_bytes %llu %llu\n", static_cast<unsigned long long>(before.heapBytes),
              static_cast<unsigned long long>(after.heapBytes));
  std::printf("heap_blocks %llu %llu\n", static_cast<unsigned long long>(before.heapBlocks),
              static_cast<unsigned long long>(after.heapBlocks));

  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    t0 = Ticks();
    plugin->Init();
    times.push_back(Ms(Ticks() - t0));
    plugin->Quit();
  }
  PrintList("init_ms", times);
  std::printf("init_median_ms %.3f\n", Median(times));

  if (profile) {
    // Patching comes after the timed rounds and outside the measured stretch, and counting is
    // switched on just around Init, so neither the patching nor Quit enters the profile.
    std::printf("profile_patched %d\n", PatchImports(module));
    Counting.store(true);
    t0 = Ticks();
    plugin->Init();
    const int64_t total = Ticks() - t0;
    Counting.store(false);
    plugin->Quit();
    PrintProfile(total);
  }
  return 0;
}

// --- play ----------------------------------------------------------------------

// The handheld: a socket of its own on 127.0.0.1.
class Handheld {
 public:
  // Needs WSAStartup to have been called, which RunPlay and RunEnter do before they start the
  // thread. The port is left at 0, so the system picks a free one and the handheld does not
  // collide with RemotePort.
  bool Open() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket_ == INVALID_SOCKET) return false;
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) == SOCKET_ERROR)
      return false;
    // Winsock takes this timeout as a DWORD of milliseconds. It keeps a missing answer from
    // blocking the thread for good, and with it the pump that waits for the thread.
    DWORD timeout = 5000;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
    return true;
  }
  ~Handheld() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  bool Send(const uint8_t* data, int length) {
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(orvanta::RemotePort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sendto(socket_, reinterpret_cast<const char*>(data), length, 0,
                  reinterpret_cast<sockaddr*>(&to), sizeof to) == length;
  }
  // The next datagram of that kind, skipping others; false after the
  // receive timeout.
  bool Next(orvanta::DatagramKind kind, std::vector<uint8_t>& out) {
    // An earlier call may have cut the vector to a shorter datagram, so it is brought back to full
    // size before recv writes into it.
    out.resize(orvanta::DatagramBytes);
    for (;;) {
      int n = recv(socket_, reinterpret_cast<char*>(out.data()), orvanta::DatagramBytes, 0);
      // Covers the timeout, an error and an empty datagram alike. The timeout applies to a single
      // recv, so a skipped datagram of another kind starts the wait afresh.
      if (n <= 0) return false;
      if (orvanta::KindOf(out.data(), static_cast<size_t>(n)) == kind) {
        out.resize(static_cast<size_t>(n));
        return true;
      }
    }
  }
  // Drops whatever has arrived.
  void Drain() {
    // Clears out answers to earlier commands, which Next would otherwise take for the answer to
    // the coming one. FIONREAD is asked before each recv, so this returns at once when nothing is
    // waiting.
    u_long waiting = 0;
    std::vector<char> sink(orvanta::DatagramBytes + 1);
    while (ioctlsocket(socket_, FIONREAD, &waiting) == 0 && waiting > 0)
      recv(socket_, sink.data(), static_cast<int>(sink.size()), 0);
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// Filled on the handheld's thread and read by RunPlay after the join. The flag ok is set at the
// very end, so an early return from PlayRounds counts as a failure.
struct PlayResult {
  bool ok = false;
  std::vector<double> times;
  double warm = 0;
  int64_t profileTicks = 0;
};

// The handheld's side of the play rounds; runs on its own thread while the
// player's thread pumps.
void PlayRounds(const std::string& folder, uint32_t files, int rounds, bool profile,
                HMODULE module, PlayResult& result) {
  Handheld hh;
  if (!hh.Open()) {
    std::fprintf(stderr, "handheld: no socket\n");
    return;
  }
  uint8_t command[8];
  int n = orvanta::BuildTransportCommand(command, 0);
  hh.Send(command, n);
  std::vector<uint8_t> dg;
  orvanta::FolderView view;
  // The test for a positive entryCount also protects the remainder taken below, which would divide
  // by zero for an empty list.
  if (!hh.Next(orvanta::DatagramKind::Folder, dg) ||
      !orvanta::ReadFolder(dg.data(), dg.size(), view) || view.entryCount <= 0) {
    std::fprintf(stderr, "handheld: no folder datagram with entries after the 0 command\n");
    return;
  }
  int32_t index = -1;
  for (size_t i = 0; i < view.names.size() && index < 0; ++i)
    if (view.names[i] == folder)
      index = static_cast<int32_t>((view.windowStart + i) % view.entryCount);
  if (index < 0) {
    std::fprintf(stderr, "handheld: \"%s\" is not in the root's first folder datagram\n",
                 folder.c_str());
    return;
  }
  std::printf("entry_index %d of %d\n", index, view.entryCount);

  AddsWanted.store(files);
  // With ROUNDS 5 and a profile this makes 7: round 0 is the warm one, rounds 1 to 5 are timed,
  // and round 6 is profiled and kept out of the times.
  const int total = rounds + 1 + (profile ? 1 : 0);
  for (int r = 0; r < total; ++r) {
    const bool profiled = profile && r == total - 1;
    Sleep(orvanta::CommandIntervalMs * 2);  // the budget is never what we measure
    hh.Drain();
    Adds.store(0);
    Clears.store(0);
    Stops.store(0);
    // Without this the event would still be signalled from the round before, and the wait below
    // would end at once.
    ResetEvent(AllAdded);
    if (profiled) {
      std::printf("profile_patched %d\n", PatchImports(module));
      Counting.store(true);
    }
    n = orvanta::BuildBrowseCommand(command, orvanta::BrowsePlay, static_cast<uint32_t>(index));
    const int64_t t0 = Ticks();
    hh.Send(command, n);
    if (WaitForSingleObject(AllAdded, WaitBoundMs) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "round %d: %u of %u adds within %lu ms\n", r, Adds.load(), files,
                   WaitBoundMs);
      return;
    }
    // The timed stretch ends at the last add. The profiled one runs on until the status datagram
    // has come, so its total is not directly comparable with play_ms.
    const int64_t t1 = LastAddTicks.load();
    // The command's own refresh comes after the last add: the play is over.
    if (!hh.Next(orvanta::DatagramKind::Status, dg)) {
      std::fprintf(stderr, "round %d: no status datagram after the play\n", r);
      return;
    }
    if (profiled) {
      Counting.store(false);
      result.profileTicks = Ticks() - t0;
    }
    // Checked after the status datagram, so that adds beyond the wanted number have been counted
    // too. BadAdds is not reset between rounds: one malformed add fails the run.
    if (Adds.load() != files || Clears.load() != 1 || Stops.load() != 1 || BadAdds.load() != 0) {
      std::fprintf(stderr, "round %d: %u adds, %u clears, %u stops, %u malformed\n", r,
                   Adds.load(), Clears.load(), Stops.load(), BadAdds.load());
      return;
    }
    if (r == 0)
      result.warm = Ms(t1 - t0);
    else if (!profiled)
      result.times.push_back(Ms(t1 - t0));
  }
  result.ok = true;
}

int RunPlay(orvanta::TOutModule* plugin, HMODULE module, const std::string& folder,
            uint32_t files, int rounds, bool profile) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  // Created before the thread starts, because both PlayRounds and HostProc use it.
  AllAdded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  plugin->Init();
  PlayResult result;
  // The event is set on whichever path PlayRounds returns, so a failed round also ends the pump.
  // The lambda holds references to locals of this function, which stay valid because of the join
  // below.
  std::thread handheld([&] {
    PlayRounds(folder, files, rounds, profile, module, result);
    SetEvent(done);
  });
  PumpUntil(done);
  handheld.join();
  // Quit runs on the thread that called Init, and after the join, so the handheld sends no more
  // commands by then.
  plugin->Quit();
  WSACleanup();
  if (!result.ok) return 1;
  std::printf("adds %u\n", files);
  std::printf("warm_ms %.3f\n", result.warm);
  PrintList("play_ms", result.times);
  std::printf("play_median_ms %.3f\n", Median(result.times));
  if (profile) PrintProfile(result.profileTicks);
  return 0;
}

// --- enter ---------------------------------------------------------------------

struct EnterResult {
  bool ok = false;
  double ms = 0;
  uint64_t heapBefore = 0, heapAfter = 0, blocksBefore = 0, blocksAfter = 0;
};

// One round's handheld: the 0 command (the root is listed), then the enter
// command for folder, timed until the folder datagram that shows its
// entries + 1 names (the back entry first); the heap measured around it.
void EnterRound(const std::string& folder, int32_t entries, EnterResult& result) {
  Handheld hh;
  if (!hh.Open()) return;
  uint8_t command[8];
  // BuildTransportCommand fills the buffer and answers its length while the arguments are
  // evaluated, so the command is complete when Send starts.
  hh.Send(command, orvanta::BuildTransportCommand(command, 0));
  std::vector<uint8_t> dg;
  orvanta::FolderView view;
  if (!hh.Next(orvanta::DatagramKind::Folder, dg) ||
      !orvanta::ReadFolder(dg.data(), dg.size(), view) || view.entryCount <= 0) {
    std::fprintf(stderr, "handheld: no folder datagram with entries after the 0 command\n");
    return;
  }
  int32_t index = -1;
  for (size_t i = 0; i < view.names.size() && index < 0; ++i)
    if (view.names[i] == folder)
      index = static_cast<int32_t>((view.windowStart + i) % view.entryCount);
  if (index < 0) return;
  Sleep(orvanta::CommandIntervalMs * 2);
  hh.Drain();
  // Measured after the pause and the drain, and before the clock starts, so the slow heap walk is
  // not part of the timed stretch.
  const Memory before = MeasureMemory();
  const int n = orvanta::BuildBrowseCommand(command, orvanta::BrowseEnter,
                                            static_cast<uint32_t>(index));
  const int64_t t0 = Ticks();
  hh.Send(command, n);
  if (!hh.Next(orvanta::DatagramKind::Folder, dg)) return;
  result.ms = Ms(Ticks() - t0);
  // The back entry makes one more than the subfolders: for ENTRIES 500 the folder must show 501.
  if (!orvanta::ReadFolder(dg.data(), dg.size(), view) || view.entryCount != entries + 1) {
    std::fprintf(stderr, "handheld: the folder entered shows %d entries\n", view.entryCount);
    return;
  }
  // Waiting for it lets the command finish before the heap is measured. The answer is not tested,
  // so if none comes this costs the receive timeout and the measurement goes ahead.
  hh.Next(orvanta::DatagramKind::Folder, dg);  // the browse command's second refresh
  const Memory after = MeasureMemory();
  result.heapBefore = before.heapBytes;
  result.heapAfter = after.heapBytes;
  result.blocksBefore = before.heapBlocks;
  result.blocksAfter = after.heapBlocks;
  result.ok = true;
}

// ROUNDS + 1 rounds (the first untimed), each in an Init of its own: a
// folder once listed is not read again.
int RunEnter(orvanta::TOutModule* plugin, const std::string& folder, int32_t entries,
             int rounds) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  std::vector<double> times, bytes;
  EnterResult first;
  // Round 0 gives warm_ms and the block count and is left out of the times, but its heap growth
  // does go into the median of the bytes, which is thus taken over ROUNDS + 1 values.
  for (int r = 0; r <= rounds; ++r) {
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    plugin->Init();
    EnterResult result;
    std::thread handheld([&] {
      EnterRound(folder, entries, result);
      SetEvent(done);
    });
    PumpUntil(done);
    handheld.join();
    plugin->Quit();
    // Closed after the join, since the thread still uses the handle to signal.
    CloseHandle(done);
    if (!result.ok) return 1;
    if (r == 0) first = result;
    else times.push_back(result.ms);
    // Both sides become double before the subtraction, so a heap that shrank gives a negative
    // number and not a huge unsigned one.
    bytes.push_back(static_cast<double>(result.heapAfter) - static_cast<double>(result.heapBefore));
  }
  WSACleanup();
  std::printf("warm_ms %.3f\n", first.ms);
  PrintList("enter_ms", times);
  std::printf("enter_median_ms %.3f\n", Median(times));
  std::printf("enter_heap_bytes %.0f\n", Median(bytes));
  std::printf("enter_heap_blocks %lld\n",
              static_cast<long long>(first.blocksAfter) - static_cast<long long>(first.blocksBefore));
  return 0;
}

// --- walk: the enumeration alone ------------------------------------------------

bool Listed(DWORD attributes, const char* name) {
  constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 8;
  // Refusing names that begin with a dot also drops the entries "." and "..", without which the
  // recursion would not end.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & Skipped) == 0 &&
         name[0] != '.' && name[0] != '\0';
}

// As the plugin's ScanFolder: the whole enumeration first, then the descent.
uint32_t WalkFindFirst(const std::string& path) {
  // The path must end in a backslash, because the pattern is appended as it is. The search is
  // closed before the descent, so no more than one is open however deep the tree goes.
  std::vector<std::string> folders;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((path + "*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (Listed(found.dwFileAttributes, found.cFileName)) folders.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  uint32_t count = 0;
  // Counts the folders below path and not path itself. For a root holding A and B, with C inside
  // A, this is (1 + 1) + (1 + 0) = 3. A folder that cannot be listed still counts as one.
  for (const std::string& f : folders) count += 1 + WalkFindFirst(path + f + "\\");
  return count;
}

uint32_t WalkFindFirstEx(const std::string& path) {
  std::vector<std::string> folders;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileExA((path + "*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchLimitToDirectories, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    // The limit to directories is a hint that a file system may ignore, so files can still turn up
    // and the attributes are tested as in the plain walk.
    if (Listed(found.dwFileAttributes, found.cFileName)) folders.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  uint32_t count = 0;
  for (const std::string& f : folders) count += 1 + WalkFindFirstEx(path + f + "\\");
  return count;
}

using NtOpenFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                      ULONG, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, FILE_INFORMATION_CLASS, BOOLEAN,
                                                PUNICODE_STRING, BOOLEAN);
using NtCloseFn = NTSTATUS(NTAPI*)(HANDLE);
// Looked up in ntdll by RunWalk, which must do so before OpenFolder or WalkNt is called.
NtOpenFileFn NtOpen;
NtQueryDirectoryFileFn NtQueryDirectory;
NtCloseFn NtCloseHandle;

// Opens name relative to the folder open as parent (none: name is an NT path).
HANDLE OpenFolder(HANDLE parent, const std::wstring& name) {
  // The string is described by pointer and length in bytes, with no terminator counted and nothing
  // copied, so name must live until the open returns. The caller owns the handle and closes it
  // with NtCloseHandle.
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE folder = nullptr;
  // The synchronous option, which needs SYNCHRONIZE in the access mask, makes a later directory
  // query finish before it returns, so WalkNt can read the buffer straight away.
  if (NtOpen(&folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io,
             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
             FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT) < 0)
    return nullptr;
  return folder;
}

uint32_t WalkNt(HANDLE folder) {
  std::vector<std::wstring> folders;
  // One buffer serves every level of the recursion. That works because the names are copied into
  // folders before the descent overwrites it, and because the walk runs on a single thread. The
  // alignment suits the 64-bit fields of the entries.
  alignas(8) static BYTE buffer[65536];
  IO_STATUS_BLOCK io;
  // The first query starts the listing from the beginning, and the later ones continue where the
  // one before stopped.
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    NTSTATUS status = NtQueryDirectory(folder, nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                       FileDirectoryInformation, FALSE, nullptr, restart);
    if (status < 0) break;  // STATUS_NO_MORE_FILES ends it
    for (ULONG at = 0;;) {
      const auto* e = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer + at);
      // FileNameLength is in bytes and the name has no terminator, so the length must be
      // converted: 12 bytes are 6 characters.
      const std::wstring name(e->FileName, e->FileNameLength / sizeof(WCHAR));
      constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 8;
      if ((e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(e->FileAttributes & Skipped) &&
          !name.empty() && name[0] != L'.')
        folders.push_back(name);
      // The offset counts from the current entry and not from the start of the buffer, and 0 marks
      // the last entry of this batch.
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
  uint32_t count = 0;
  for (const std::wstring& f : folders) {
    // The child is opened relative to this folder's handle, so the system need not resolve the
    // whole path again. This folder therefore stays open during the descent, one handle for each
    // level.
    HANDLE child = OpenFolder(folder, f);
    // A folder that cannot be opened is not counted here, whereas the two walks by path count it
    // and find nothing below it.
    if (child == nullptr) continue;
    count += 1 + WalkNt(child);
    NtCloseHandle(child);
  }
  return count;
}

int RunWalk(const std::string& root, int rounds) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  NtOpen = reinterpret_cast<NtOpenFileFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtOpenFile")));
  NtQueryDirectory = reinterpret_cast<NtQueryDirectoryFileFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryFile")));
  NtCloseHandle = reinterpret_cast<NtCloseFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtClose")));
  if (!NtOpen || !NtQueryDirectory || !NtCloseHandle) return 1;
  const std::string path = root.back() == '\\' ? root : root + "\\";
  std::wstring nt = L"\\??\\";
  // The step through unsigned char keeps a byte above 127 from being sign-extended into a
  // different wide character.
  for (char c : path) nt += static_cast<wchar_t>(static_cast<unsigned char>(c));  // ASCII roots
  nt.pop_back();  // the folder itself, not a name inside it

  struct Way {
    const char* name;
    // One signature for the three ways, so the loop below can treat them alike; each lambda uses
    // the form of the path it needs. They capture nothing, which is what lets them convert to
    // plain function pointers.
    uint32_t (*walk)(const std::string&, const std::wstring&);
  };
  const Way ways[] = {
      {"find_first_file", [](const std::string& p, const std::wstring&) { return WalkFindFirst(p); }},
      {"find_first_file_ex", [](const std::string& p, const std::wstring&) { return WalkFindFirstEx(p); }},
      {"nt_relative", [](const std::string&, const std::wstring& n) {
         HANDLE top = OpenFolder(nullptr, n);
         // Written 0u so that both returns have the same type, as the deduction of the lambda's
         // return type demands.
         if (top == nullptr) return 0u;
         uint32_t count = WalkNt(top);
         NtCloseHandle(top);
         return count;
       }},
  };
  for (const Way& way : ways) {
    // Brings the directory data into the system's caches, so the timed rounds compare the calls
    // and not the disk. Its count is the reference: a round that finds another number ends the
    // run, as the tree changed or a listing failed.
    uint32_t folders = way.walk(path, nt);  // warm
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      const int64_t t0 = Ticks();
      const uint32_t n = way.walk(path, nt);
      times.push_back(Ms(Ticks() - t0));
      if (n != folders) {
        std::fprintf(stderr, "%s: %u folders, then %u\n", way.name, folders, n);
        return 1;
      }
    }
    std::printf("walk %s folders %u median_ms %.3f\n", way.name, folders, Median(times));
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: browser_bench_win32 init DLL ROOT ROUNDS [--profile]\n"
               "       browser_bench_win32 play DLL ROOT FOLDER FILES ROUNDS [--profile]\n"
               "       browser_bench_win32 enter DLL ROOT FOLDER ENTRIES ROUNDS\n"
               "       browser_bench_win32 walk ROOT ROUNDS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The walk has the shortest command line, four arguments with the program's name, so fewer fit
  // no mode.
  if (argc < 4) return Usage();
  const std::string mode = argv[1];
  if (mode == "walk") {
    if (argc != 4) return Usage();
    const int rounds = std::atoi(argv[3]);
    if (rounds < 1 || rounds > 100) return Usage();
    const int rc = RunWalk(argv[2], rounds);
    std::fflush(stdout);
    return rc;
  }
  const bool play = mode == "play";
  const bool enter = mode == "enter";
  if (!play && !enter && mode != "init") return Usage();
  // The argument count without --profile, the program's name included. ROUNDS comes last before
  // the option, so it is argv[fixed - 1]: argv[4] for init and argv[6] for play and enter.
  const int fixed = play || enter ? 7 : 5;
  if (argc < fixed || argc > fixed + 1) return Usage();
  const bool profile = argc == fixed + 1 && std::strcmp(argv[fixed], "--profile") == 0;
  if (argc == fixed + 1 && !profile) return Usage();
  const int rounds = std::atoi(argv[fixed - 1]);
  // Text that is not a number gives 0 from atoi and is refused here, before the settings are
  // touched.
  if (rounds < 1 || rounds > 100) return Usage();

  // Being a local of main, it is destroyed on each return below, the error paths included. Leaving
  // through exit() would skip the restore.
  SettingsSnapshot restore;  // the key as it was, back at exit
  if (!StoreSettings(argv[3])) {
    std::fprintf(stderr, "cannot write HKCU\\%s\n", SettingsKey);
    return 1;
  }
  // The window belongs to the thread that creates it, so this must be the thread that later calls
  // Init and pumps the messages.
  HWND host = CreateHostWindow();
  HMODULE module = nullptr;
  orvanta::TOutModule* plugin = LoadPlugin(argv[2], &module);
  if (host == nullptr || plugin == nullptr) return 1;
  // The host fills in these two fields before the first Init, as a player does, so that the plugin
  // knows which window to send its messages to.
  plugin->hMainWindow = host;
  plugin->hDllInstance = module;

  int rc;
  if (play) {
    const long files = std::atol(argv[5]);
    if (files < 1) return Usage();
    rc = RunPlay(plugin, module, argv[4], static_cast<uint32_t>(files), rounds, profile);
  } else if (enter) {
    const long entries = std::atol(argv[5]);
    // The count test above lets --profile through for enter, which has no profiled round, so it is
    // refused here.
    if (entries < 1 || profile) return Usage();
    rc = RunEnter(plugin, argv[4], static_cast<int32_t>(entries), rounds);
  } else {
    rc = RunInit(plugin, module, rounds, profile);
  }
  std::fflush(stdout);
  return rc;
}
