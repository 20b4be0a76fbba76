// The export and the module record, as a player first sees them.
#include <cstring>

#include "harness.h"

namespace wt {
namespace {

// A private copy of the DLL is a fresh load: nothing has run in it yet.
class FreshLoad {
 public:
  FreshLoad() {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    path_ = std::string(dir) + "orvanta_fresh_" + std::to_string(GetCurrentProcessId()) + ".dll";
    if (CopyFileA(DllPath().c_str(), path_.c_str(), FALSE)) module_ = LoadLibraryA(path_.c_str());
  }
  ~FreshLoad() {
    if (module_) FreeLibrary(module_);
    DeleteFileA(path_.c_str());
  }
  HMODULE module() const { return module_; }
  orvanta::WinampGetOutModuleFn entry() const {
    return reinterpret_cast<orvanta::WinampGetOutModuleFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "winampGetOutModule")));
  }

 private:
  std::string path_;
  HMODULE module_ = nullptr;
};

bool InsideModule(HMODULE module, const void* address) {
  MEMORY_BASIC_INFORMATION info;
  return address != nullptr && VirtualQuery(address, &info, sizeof info) == sizeof info &&
         info.AllocationBase == module;
}

bool Executable(const void* address) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof info) != sizeof info) return false;
  return (info.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                          PAGE_EXECUTE_WRITECOPY)) != 0;
}

TEST(Record, FreshLoadHoldsTheInitialContentsAndOpensNothing) {
  FreshLoad dll;
  ASSERT_NE(dll.module(), nullptr) << DllPath();
  // Exported by its plain name only, as a player looks it up.
  ASSERT_NE(dll.entry(), nullptr);
  EXPECT_EQ(GetProcAddress(dll.module(), "_winampGetOutModule"), nullptr);
  EXPECT_EQ(GetProcAddress(dll.module(), "winampGetOutModule@0"), nullptr);

  orvanta::TOutModule* m = dll.entry()();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(InsideModule(dll.module(), m));
  EXPECT_EQ(m->version, 0x10);
  EXPECT_STREQ(m->description, "Orvanta");
  EXPECT_EQ(m->id, 0x0C4B7000);
  EXPECT_EQ(m->hMainWindow, nullptr);
  EXPECT_EQ(m->hDllInstance, nullptr);

  EXPECT_FALSE(Executable(m->description));
  // Words 6 to 20 of the 80 bytes: fifteen operations, all code of ours.
  const void* const* words = reinterpret_cast<const void* const*>(m);
  for (int i = 5; i < 20; ++i) {
    EXPECT_TRUE(InsideModule(dll.module(), words[i]) && Executable(words[i])) << "word " << i + 1;
  }

  // Loading opened no socket: the plugin's port is still free.
  int error = 0;
  SOCKET s = BindUdp(orvanta::RemotePort, &error);
  EXPECT_NE(s, INVALID_SOCKET) << "port " << orvanta::RemotePort << " held after a bare load, "
                               << error;
  if (s != INVALID_SOCKET) closesocket(s);

  // No stream yet: both times are 0.
  EXPECT_EQ(m->GetOutputTime(), 0);
  EXPECT_EQ(m->GetWrittenTime(), 0);
}

TEST(Record, SameAddressEveryTimeAndTheHostsFieldsStay) {
  orvanta::TOutModule* first = Plugin();
  ASSERT_NE(first, nullptr) << DllPath();
  HostThread host;
  first->hMainWindow = host.window();
  first->hDllInstance = PluginModule();

  orvanta::TOutModule* second = Plugin();
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->hMainWindow, host.window());
  EXPECT_EQ(second->hDllInstance, PluginModule());

  // A whole run does not touch the record either.
  orvanta::TOutModule before;
  std::memcpy(&before, first, sizeof before);
  ASSERT_TRUE(host.Run([&] { first->Init(); }));
  first->Open(44100, 2, 16, 0, 0);
  first->CanWrite();
  ASSERT_TRUE(host.Run([&] { first->Close(); }));
  ASSERT_TRUE(host.Run([&] { first->Quit(); }));
  EXPECT_EQ(std::memcmp(&before, Plugin(), sizeof before), 0);
}

}  // namespace
}  // namespace wt
