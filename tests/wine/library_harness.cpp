#include "library_harness.h"

#include <gtest/gtest.h>

#include <sstream>

#include "remote/sender_table.h"

namespace wt {

namespace {

// A run before this one may have stopped half-way with its values stored;
// every test of this program starts from no key at all. (Not deleted at the
// end: a fresh player started by a test leaves its key for that test.)
class SettingsKeyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(DeleteSettingsKey()); }
};
const auto* const KeyEnvironment = ::testing::AddGlobalTestEnvironment(new SettingsKeyEnvironment);

HKEY OpenSettings(REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, access, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

bool ReadSetting(const char* name, DWORD& type, std::string& data) {
  HKEY key = OpenSettings(KEY_READ);
  if (key == nullptr) return false;
  DWORD size = 0;
  LONG result = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  if (result == ERROR_SUCCESS) {
    data.assign(size, '\0');
    result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                              &size);
    data.resize(size);
  }
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

std::string Printable(const std::string& bytes) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127)
      out << c;
    else
      out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
  }
  out << '"';
  return out.str();
}

void RemoveBelow(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const std::string path = folder + name;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveBelow(path + "\\");
      RemoveDirectoryA(path.c_str());
    } else {
      DeleteFileA(path.c_str());
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

bool GiveAttributes(const std::string& path, DWORD attributes) {
  if (attributes == 0) return true;
  if (!SetFileAttributesA(path.c_str(), attributes)) return false;
  DWORD now = GetFileAttributesA(path.c_str());
  return now != INVALID_FILE_ATTRIBUTES && (now & attributes) == attributes;
}

void Enumerate(const std::string& folder, const std::string& prefix,
               std::vector<std::string>& out) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  std::vector<WIN32_FIND_DATAA> entries;
  do entries.push_back(found);
  while (FindNextFileA(search, &found));
  FindClose(search);
  for (const WIN32_FIND_DATAA& e : entries) {
    const std::string name = e.cFileName;
    if (name == "." || name == "..") continue;
    out.push_back(prefix + name);
    if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Enumerate(folder + name + "\\", prefix + name + "\\", out);
  }
}

std::string Describe(const HostEvent& e, HWND window) {
  std::ostringstream out;
  switch (e.kind) {
    case HostEvent::Command: out << "WM_COMMAND " << e.wParam; break;
    case HostEvent::Clear: out << "WM_USER 101 wParam=" << e.wParam; break;
    case HostEvent::CopyData: {
      out << "WM_COPYDATA wParam=";
      if (e.wParam == reinterpret_cast<uintptr_t>(window))
        out << "host";
      else
        out << std::hex << e.wParam << std::dec;
      out << " dwData=" << e.dwData << " cbData=" << e.cbData << " data=";
      // A path and its zero, nothing more.
      if (!e.data.empty() && e.data.back() == '\0' && e.data.find('\0') == e.data.size() - 1)
        out << Printable(e.text());
      else
        out << "not one zero-terminated text: " << Printable(e.data);
      break;
    }
  }
  return out.str();
}

}  // namespace

// --- the settings key ---------------------------------------------------------

bool DeleteSettingsKey() {
  RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKeyPath);
  return !SettingsKeyExists();
}

bool SettingsKeyExists() {
  HKEY key = OpenSettings(KEY_READ);
  if (key == nullptr) return false;
  RegCloseKey(key);
  return true;
}

int SettingsValueCount() {
  HKEY key = OpenSettings(KEY_READ);
  if (key == nullptr) return -1;
  DWORD values = 0;
  LONG result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                 nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? static_cast<int>(values) : -1;
}

bool PutSetting(const char* name, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG result = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool PutText(const char* name, const std::string& text, DWORD type) {
  return PutSetting(name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool PutDword(const char* name, DWORD value) {
  return PutSetting(name, REG_DWORD, &value, sizeof value);
}

bool DeleteSetting(const char* name) {
  HKEY key = OpenSettings(KEY_ALL_ACCESS);
  if (key == nullptr) return false;
  LONG result = RegDeleteValueA(key, name);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

::testing::AssertionResult StoredText(const char* name, const std::string& text) {
  DWORD type = 0;
  std::string data;
  if (!ReadSetting(name, type, data))
    return ::testing::AssertionFailure() << name << " is not stored";
  if (type != REG_SZ) return ::testing::AssertionFailure() << name << " has type " << type;
  if (data != text + '\0')
    return ::testing::AssertionFailure()
           << name << " holds " << Printable(data) << ", not " << Printable(text + '\0');
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult StoredDword(const char* name, DWORD value) {
  DWORD type = 0;
  std::string data;
  if (!ReadSetting(name, type, data))
    return ::testing::AssertionFailure() << name << " is not stored";
  if (type != REG_DWORD) return ::testing::AssertionFailure() << name << " has type " << type;
  if (data.size() != sizeof(DWORD))
    return ::testing::AssertionFailure() << name << " holds " << data.size() << " bytes";
  DWORD stored = 0;
  memcpy(&stored, data.data(), sizeof stored);
  if (stored != value)
    return ::testing::AssertionFailure() << name << " holds " << stored << ", not " << value;
  return ::testing::AssertionSuccess();
}

// --- real folders -------------------------------------------------------------

TempFolder::TempFolder() {
  char base[MAX_PATH];
  DWORD n = GetTempPathA(sizeof base, base);
  if (n == 0 || n >= sizeof base) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << base << "orvanta-wine-" << GetCurrentProcessId() << "-" << GetTickCount() << "-"
         << attempt;
    if (CreateDirectoryA(name.str().c_str(), nullptr)) {
      path_ = name.str() + "\\";
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return;
  }
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  RemoveBelow(path_);
  RemoveDirectoryA(path_.substr(0, path_.size() - 1).c_str());
}

bool TempFolder::Folder(const std::string& relative, DWORD attributes) {
  const std::string path = path_ + relative;
  return CreateDirectoryA(path.c_str(), nullptr) && GiveAttributes(path, attributes);
}

bool TempFolder::File(const std::string& relative, DWORD attributes) {
  const std::string path = path_ + relative;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, relative.data(), static_cast<DWORD>(relative.size()), &written,
                      nullptr);
  CloseHandle(file);
  return ok && written == relative.size() && GiveAttributes(path, attributes);
}

std::vector<std::string> EnumerationOrder(const std::string& folder) {
  std::vector<std::string> out;
  Enumerate(folder, "", out);
  return out;
}

std::vector<std::string> InEnumerationOrder(const std::string& folder,
                                            const std::set<std::string>& wanted) {
  std::vector<std::string> ordered;
  for (const std::string& entry : EnumerationOrder(folder))
    if (wanted.count(entry)) ordered.push_back(entry);
  EXPECT_EQ(ordered.size(), wanted.size()) << "not all of them are below " << folder;
  return ordered;
}

const std::set<std::string> MusicFolders = {"Rock", "Jazz", "Vol.2", "Album.mp3"};
const std::set<std::string> RockFolders = {"Live", "Album.mp3", "Vol.2"};

bool MakeMusicLibrary(TempFolder& t) {
  constexpr DWORD Hidden = FILE_ATTRIBUTE_HIDDEN;
  constexpr DWORD System = FILE_ATTRIBUTE_SYSTEM;
  return t.Folder("Music") && t.File("Music\\a.mp3") && t.Folder("Music\\Rock") &&
         t.File("Music\\Rock\\01.MP3") && t.File("Music\\Rock\\cover.jpg") &&
         t.File("Music\\Rock\\notes") && t.File("Music\\Rock\\song.mp3.txt") &&
         t.File("Music\\Rock\\hidden.mp3", Hidden) && t.Folder("Music\\Rock\\Live") &&
         t.File("Music\\Rock\\Live\\x.ogg") && t.File("Music\\Rock\\Live\\y.Mp2") &&
         t.Folder("Music\\Rock\\Album.mp3") && t.File("Music\\Rock\\Album.mp3\\02.wav") &&
         t.Folder("Music\\Rock\\Vol.2") && t.File("Music\\Rock\\Vol.2\\c.mpg") &&
         t.Folder("Music\\Rock\\.cache") && t.File("Music\\Rock\\.cache\\d.mp3") &&
         t.Folder("Music\\Rock\\Hidden") && t.File("Music\\Rock\\Hidden\\e.mp3") &&
         t.Folder("Music\\Rock\\System") && t.File("Music\\Rock\\System\\f.mp3") &&
         // Attributes last: a hidden or system folder still takes its file.
         GiveAttributes(t.path() + "Music\\Rock\\Hidden", Hidden) &&
         GiveAttributes(t.path() + "Music\\Rock\\System", System) && t.Folder("Music\\Jazz") &&
         t.File("Music\\Jazz\\liner.txt") && t.Folder("Music\\Vol.2") &&
         t.Folder("Music\\Album.mp3") && t.Folder("Music\\.cache") &&
         t.Folder("Music\\Hidden", Hidden) && t.Folder("Music\\System", System);
}

void ExpectFolderList(const orvanta::FolderView& view, const std::vector<std::string>& names) {
  const int32_t n = static_cast<int32_t>(names.size());
  EXPECT_EQ(view.entryCount, n);
  if (n == 0) {
    EXPECT_EQ(view.windowStart, 0);
    EXPECT_TRUE(view.names.empty()) << view.names.size() << " names in an empty folder";
    return;
  }
  // The stored start brought into the list, then round it until the next
  // name would not fit the area.
  const int32_t start = view.storedStart >= n ? n - 1 : view.storedStart < 0 ? 0 : view.storedStart;
  EXPECT_EQ(view.windowStart, start) << "stored start " << view.storedStart;
  if (view.windowStart < 0 || view.windowStart >= n) return;
  std::vector<std::string> expected;
  int p = orvanta::FolderListOffset;
  for (int32_t i = view.windowStart;
       p + 1 + static_cast<int>(names[i].size()) <= orvanta::TextAreaEnd; i = (i + 1) % n) {
    expected.push_back(names[i]);
    p += 1 + static_cast<int>(names[i].size());
  }
  EXPECT_EQ(view.names, expected);
}

void ExpectPlayed(const std::vector<HostEvent>& events, HWND window,
                  const std::vector<std::string>& paths) {
  std::vector<std::string> expected = {"WM_COMMAND " + std::to_string(orvanta::host::ButtonStop),
                                       "WM_USER 101 wParam=0"};
  for (const std::string& path : paths)
    expected.push_back(
        "WM_COPYDATA wParam=host dwData=" + std::to_string(orvanta::host::CopyDataAddFile) +
        " cbData=" + std::to_string(path.size() + 1) + " data=" + Printable(path));
  std::vector<std::string> got;
  for (const HostEvent& e : events) got.push_back(Describe(e, window));
  EXPECT_EQ(got, expected);
}

// --- the player around each test ----------------------------------------------

void LibraryTest::SetUp() {
  plugin = Plugin();
  ASSERT_NE(plugin, nullptr) << "cannot load " << DllPath();
  host = std::make_unique<HostThread>();
  plugin->hMainWindow = host->window();
  ASSERT_TRUE(DeleteSettingsKey());
  temp = std::make_unique<TempFolder>();
  ASSERT_TRUE(temp->ok()) << "no folder below the temporary folder";
  ASSERT_TRUE(MakeMusicLibrary(*temp))
      << "cannot make the library below " << temp->path() << " (error " << GetLastError() << ")";
}

void LibraryTest::TearDown() {
  if (plugin && host) {
    if (running_) {
      EXPECT_TRUE(Quit());
    }
    // The built-in settings, loaded as any others, then saved and dropped.
    EXPECT_TRUE(DeleteSettingsKey());
    EXPECT_TRUE(PutText("PassThru", "") && PutDword("DownMono", 0) && PutText("RootBrowser", "") &&
                PutText("ScanExt", DefaultScanExt));
    EXPECT_TRUE(Init());
    EXPECT_TRUE(Quit());
    EXPECT_TRUE(DeleteSettingsKey());
  }
  host.reset();
  temp.reset();
}

bool LibraryTest::Init() {
  running_ = host->Run([this] { plugin->Init(); });
  spent_ = 0;  // Init gives the endpoint a full budget
  return running_;
}

bool LibraryTest::Quit() {
  bool ok = host->Run([this] { plugin->Quit(); });
  running_ = false;
  return ok;
}

void LibraryTest::Spend(int commands) {
  // A handheld over Wi-Fi answers no faster than a few ms: one that sent
  // each command within 2 ms of the plugin's last datagram would read as
  // answering it (remote/client.h, AnswerRun), and get no refresh.
  Sleep(5);
  // Each command here brings its refresh: the refresh bound (the tighter).
  if (spent_ + commands > orvanta::RefreshBurst) {
    RefillCommandBudget();
    spent_ = 0;
  }
  spent_ += commands;
}

std::vector<std::string> LibraryTest::RootNames() const {
  return InEnumerationOrder(Music(), MusicFolders);
}

std::vector<std::string> LibraryTest::RockNames() const {
  std::vector<std::string> names = {".."};
  for (const std::string& name : InEnumerationOrder(Music() + "Rock\\", RockFolders))
    names.push_back(name);
  return names;
}

bool LibraryTest::Refresh(orvanta::StatusView& status, orvanta::FolderView& folder) {
  Spend(1);
  client.Clear();
  client.SendTransport(0);
  if (!client.WaitCounts(1, 1, 0, Bound)) return false;
  // The command's pair: its folder datagram and the status right before it.
  // While a stream plays, its audio and its periodic status may come
  // besides, at any time.
  std::vector<Datagram> got;
  for (Datagram& d : client.Received())
    if (!d.audio()) got.push_back(std::move(d));
  for (size_t i = 1; i < got.size(); ++i)
    if (got[i].kind() == orvanta::DatagramKind::Folder &&
        got[i - 1].kind() == orvanta::DatagramKind::Status)
      return got[i - 1].Read(status) && got[i].Read(folder);
  return false;
}

LibraryTest::Answer LibraryTest::Browse(uint8_t operation, uint32_t index) {
  Answer answer;
  Spend(2);
  client.Clear();
  const size_t before = host->Events().size();
  uint8_t command[orvanta::CommandBufferBytes];
  client.Send(command, orvanta::BuildBrowseCommand(command, operation, index));
  client.SendTransport(0);  // its pair marks the end of what the browse brought
  EXPECT_TRUE(client.WaitCounts(3, 3, 0, Bound)) << "browse " << int(operation) << " " << index;
  std::vector<Datagram> got = client.Received();
  EXPECT_EQ(got.size(), 6u) << "two refreshes for the browse command, one for the next";
  for (size_t i = 0; i < got.size() && i < 4; ++i) {
    EXPECT_EQ(got[i].kind(),
              i % 2 == 0 ? orvanta::DatagramKind::Status : orvanta::DatagramKind::Folder)
        << "datagram " << i;
    orvanta::FolderView folder;
    if (got[i].Read(folder)) answer.folders.push_back(folder);
  }
  std::vector<HostEvent> events = host->Events();
  answer.events.assign(events.begin() + static_cast<std::ptrdiff_t>(before), events.end());
  return answer;
}

}  // namespace wt
