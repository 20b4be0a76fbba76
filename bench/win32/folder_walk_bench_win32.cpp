// folder_walk_bench_win32: the walk the DLL's folder tree makes (depth
// first, folders only, hidden, system and dot names skipped), without the
// DLL, done three ways to show what the enumeration itself costs under
// Wine: FindFirstFileA "*.*" (the plugin calls the W form);
// FindFirstFileExA with FindExInfoBasic, FindExSearchLimitToDirectories and
// FIND_FIRST_EX_LARGE_FETCH; NtOpenFile relative to the parent's handle
// with NtQueryDirectoryFile (FileDirectoryInformation, 64 KiB).
//
//   folder_walk_bench_win32 ROOT ROUNDS
//
// Output: a "walk WAY folders N median_ms T" line a way.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_clock.h"

namespace {

bool Listed(DWORD attributes, const char* name) {
  constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 8;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & Skipped) == 0 &&
         name[0] != '.' && name[0] != '\0';
}

// As the plugin's ScanFolder: the whole enumeration first, then the
// descent. open starts the search of a folder's path (ending in "\\").
template <typename Open>
uint32_t WalkFind(const std::string& path, Open open) {
  std::vector<std::string> folders;
  WIN32_FIND_DATAA found;
  HANDLE search = open(path, found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (Listed(found.dwFileAttributes, found.cFileName)) folders.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  uint32_t count = 0;
  for (const std::string& f : folders) count += 1 + WalkFind(path + f + "\\", open);
  return count;
}

uint32_t WalkFindFirst(const std::string& path) {
  return WalkFind(path, [](const std::string& p, WIN32_FIND_DATAA& found) {
    return FindFirstFileA((p + "*.*").c_str(), &found);
  });
}

uint32_t WalkFindFirstEx(const std::string& path) {
  return WalkFind(path, [](const std::string& p, WIN32_FIND_DATAA& found) {
    return FindFirstFileExA((p + "*").c_str(), FindExInfoBasic, &found,
                            FindExSearchLimitToDirectories, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  });
}

using NtOpenFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                      ULONG, ULONG);
using NtQueryDirectoryFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK,
                                                PVOID, ULONG, FILE_INFORMATION_CLASS, BOOLEAN,
                                                PUNICODE_STRING, BOOLEAN);
using NtCloseFn = NTSTATUS(NTAPI*)(HANDLE);
NtOpenFileFn NtOpen;
NtQueryDirectoryFileFn NtQueryDirectory;
NtCloseFn NtCloseHandle;

// Opens name relative to the folder open as parent (none: name is an NT path).
HANDLE OpenFolder(HANDLE parent, const std::wstring& name) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE folder = nullptr;
  if (NtOpen(&folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io,
             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
             FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT) < 0)
    return nullptr;
  return folder;
}

uint32_t WalkNt(HANDLE folder) {
  std::vector<std::wstring> folders;
  alignas(8) static BYTE buffer[65536];
  IO_STATUS_BLOCK io;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    NTSTATUS status = NtQueryDirectory(folder, nullptr, nullptr, nullptr, &io, buffer,
                                       sizeof buffer, FileDirectoryInformation, FALSE, nullptr,
                                       restart);
    if (status < 0) break;  // STATUS_NO_MORE_FILES ends it
    for (ULONG at = 0;;) {
      const auto* e = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer + at);
      const std::wstring name(e->FileName, e->FileNameLength / sizeof(WCHAR));
      constexpr DWORD Skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 8;
      if ((e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(e->FileAttributes & Skipped) &&
          !name.empty() && name[0] != L'.')
        folders.push_back(name);
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
  uint32_t count = 0;
  for (const std::wstring& f : folders) {
    HANDLE child = OpenFolder(folder, f);
    if (child == nullptr) continue;
    count += 1 + WalkNt(child);
    NtCloseHandle(child);
  }
  return count;
}

bool FindNtCalls() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  NtOpen = reinterpret_cast<NtOpenFileFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtOpenFile")));
  NtQueryDirectory = reinterpret_cast<NtQueryDirectoryFileFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryFile")));
  NtCloseHandle = reinterpret_cast<NtCloseFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtClose")));
  return NtOpen && NtQueryDirectory && NtCloseHandle;
}

// The three ways, each warmed once and then timed rounds times.
int RunWalk(const std::string& root, int rounds) {
  if (!FindNtCalls()) return 1;
  const std::string path = root.back() == '\\' ? root : root + "\\";
  std::wstring nt = L"\\??\\";
  for (char c : path) nt += static_cast<wchar_t>(static_cast<unsigned char>(c));  // ASCII roots
  nt.pop_back();  // the folder itself, not a name inside it

  struct Way {
    const char* name;
    uint32_t (*walk)(const std::string&, const std::wstring&);
  };
  const Way ways[] = {
      {"find_first_file",
       [](const std::string& p, const std::wstring&) { return WalkFindFirst(p); }},
      {"find_first_file_ex",
       [](const std::string& p, const std::wstring&) { return WalkFindFirstEx(p); }},
      {"nt_relative",
       [](const std::string&, const std::wstring& n) {
         HANDLE top = OpenFolder(nullptr, n);
         if (top == nullptr) return 0u;
         uint32_t count = WalkNt(top);
         NtCloseHandle(top);
         return count;
       }},
  };
  for (const Way& way : ways) {
    uint32_t folders = way.walk(path, nt);  // warm
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
      const int64_t t0 = bench::Ticks();
      const uint32_t n = way.walk(path, nt);
      times.push_back(bench::Ms(bench::Ticks() - t0));
      if (n != folders) {
        std::fprintf(stderr, "%s: %u folders, then %u\n", way.name, folders, n);
        return 1;
      }
    }
    std::printf("walk %s folders %u median_ms %.3f\n", way.name, folders, bench::Median(times));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: folder_walk_bench_win32 ROOT ROUNDS\n");
    return 2;
  }
  const int rounds = std::atoi(argv[2]);
  if (rounds < 1 || rounds > 100) return 2;
  const int rc = RunWalk(argv[1], rounds);
  std::fflush(stdout);
  return rc;
}
