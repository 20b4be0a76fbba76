#include "import_profile.h"

#include <cstdio>
#include <cstring>

#include "bench_clock.h"

namespace bench {

namespace {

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
  void* original = nullptr;
  uint64_t calls = 0;
  int64_t ticks = 0;
  uint64_t bytes = 0;  // malloc and realloc: bytes asked for
};

Probe Probes[ProbeCount] = {
    {"kernel32.dll", "FindFirstFileW"},
    {"kernel32.dll", "FindNextFileW"},
    {"kernel32.dll", "FindClose"},
    {"kernel32.dll", "GetFullPathNameA"},
    {"kernel32.dll", "CompareStringA"},
    {"user32.dll", "SendMessageA"},
    {"user32.dll", "IsWindow"},
    {"user32.dll", "GetWindowThreadProcessId"},
    {"msvcrt.dll", "malloc"},
    {"msvcrt.dll", "realloc"},
    {"msvcrt.dll", "free"},
};

// Only the profiled Init or play counts; Quit and the rest run through the
// hooks uncounted.
}  // namespace

std::atomic<bool> Counting{false};

namespace {

class Timed {
 public:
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
void* __cdecl HookMalloc(size_t n) {
  Timed t(Pmalloc);
  if (Counting.load()) Probes[Pmalloc].bytes += n;
  return Original<MallocFn>(Pmalloc)(n);
}
void* __cdecl HookRealloc(void* p, size_t n) {
  Timed t(Prealloc);
  if (Counting.load()) Probes[Prealloc].bytes += n;
  return Original<ReallocFn>(Prealloc)(p, n);
}
void __cdecl HookFree(void* p) {
  Timed t(Pfree);
  Original<FreeFn>(Pfree)(p);
}

void* const Hooks[ProbeCount] = {
    reinterpret_cast<void*>(&HookFindFirstFileW),
    reinterpret_cast<void*>(&HookFindNextFileW),
    reinterpret_cast<void*>(&HookFindClose),
    reinterpret_cast<void*>(&HookGetFullPathNameA),
    reinterpret_cast<void*>(&HookCompareStringA),
    reinterpret_cast<void*>(&HookSendMessageA),
    reinterpret_cast<void*>(&HookIsWindow),
    reinterpret_cast<void*>(&HookGetWindowThreadProcessId),
    reinterpret_cast<void*>(&HookMalloc),
    reinterpret_cast<void*>(&HookRealloc),
    reinterpret_cast<void*>(&HookFree),
};

}  // namespace

int PatchImports(HMODULE module) {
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
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* iat = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++iat) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (int i = 0; i < ProbeCount; ++i) {
        if (_stricmp(dll, Probes[i].dll) != 0 ||
            std::strcmp(reinterpret_cast<const char*>(byName->Name), Probes[i].name) != 0)
          continue;
        DWORD old;
        VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old);
        Probes[i].original = reinterpret_cast<void*>(iat->u1.Function);
        iat->u1.Function = reinterpret_cast<uintptr_t>(Hooks[i]);
        VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
        ++patched;
      }
    }
  }
  return patched;
}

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

}  // namespace bench
