// What the browser and settings tests share: the settings key in the real
// registry of the test prefix, real folders under the temporary folder, and
// a player whose Init comes after the test has written the registry.
#pragma once
#include "harness.h"

#include <set>

#include "settings/settings.h"

namespace wt {

// --- the settings key (HKEY_CURRENT_USER), through the registry API --------

using orvanta::DefaultScanExt;
using orvanta::SettingsKeyPath;

bool DeleteSettingsKey();  // true when the key is gone afterwards
bool SettingsKeyExists();
int SettingsValueCount();  // -1 when the key cannot be opened
bool PutSetting(const char* name, DWORD type, const void* data, DWORD bytes);
bool PutText(const char* name, const std::string& text, DWORD type = REG_SZ);  // with its zero
bool PutDword(const char* name, DWORD value);
bool DeleteSetting(const char* name);

// The value exactly as stored: REG_SZ holding text and one zero, or a
// REG_DWORD of value.
::testing::AssertionResult StoredText(const char* name, const std::string& text);
::testing::AssertionResult StoredDword(const char* name, DWORD value);

// --- real folders -------------------------------------------------------------

// A folder of its own below GetTempPathA, removed with everything in it
// (attributes cleared first) when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }  // ends with "\"
  bool ok() const { return !path_.empty(); }
  // Made below path(), then given the attributes (checked by reading them back).
  bool Folder(const std::string& relative, DWORD attributes = 0);
  bool File(const std::string& relative, DWORD attributes = 0);

 private:
  std::string path_;
};

// Every entry below folder (ending with "\"), relative to it, depth first in
// the order FindFirstFileA/FindNextFileA return them, hidden ones included:
// the order against which the plugin's lists and adds are checked.
std::vector<std::string> EnumerationOrder(const std::string& folder);

// The names of wanted, in the order the system enumerates them below folder
// (relative paths); fails the test when one of them is not there.
std::vector<std::string> InEnumerationOrder(const std::string& folder,
                                            const std::set<std::string>& wanted);

// The library of the tests, below a TempFolder:
//   Music\a.mp3
//   Music\Rock\01.MP3 cover.jpg notes song.mp3.txt hidden.mp3 (hidden)
//   Music\Rock\Live\x.ogg y.Mp2
//   Music\Rock\Album.mp3\02.wav       a folder with an extension
//   Music\Rock\Vol.2\c.mpg
//   Music\Rock\.cache\d.mp3  Music\Rock\Hidden\e.mp3 (hidden)  Music\Rock\System\f.mp3 (system)
//   Music\Jazz\liner.txt
//   Music\Vol.2\  Music\Album.mp3\  Music\.cache\  Music\Hidden\ (hidden)  Music\System\ (system)
bool MakeMusicLibrary(TempFolder& temp);
extern const std::set<std::string> MusicFolders;  // what the root list shows
extern const std::set<std::string> RockFolders;   // what Rock's list shows after ".."

// The handheld's view of one folder datagram: the entries from the window
// start round the list, as many as fit the area; nothing for an empty list.
void ExpectFolderList(const orvanta::FolderView& view, const std::vector<std::string>& names);

// A player around each test, with the settings key deleted first and the
// music library on disk; Init and Quit happen when the test says. Afterwards
// the plugin is given back the built-in settings (stored, loaded, saved) and
// the key is deleted, so later tests meet an empty browser and stereo.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool Init();
  bool Quit();
  std::string Music() const { return temp->path() + "Music\\"; }

  // Names of the lists, in enumeration order.
  std::vector<std::string> RootNames() const;
  std::vector<std::string> RockNames() const;  // with ".." first

  // A command with no flags: the status and folder datagrams it brings.
  bool Refresh(orvanta::StatusView& status, orvanta::FolderView& folder);

  // A browse command and then a command with no flags: what the browse
  // brought (the datagrams before the second command's pair, each checked
  // to be status, folder, status, folder) and the host messages it caused.
  struct Answer {
    std::vector<orvanta::FolderView> folders;
    std::vector<HostEvent> events;
  };
  Answer Browse(uint8_t operation, uint32_t index);

  // Within one Init the budget is spent by every command; refilled by time
  // when the next ones would not fit.
  void Spend(int commands);

  orvanta::TOutModule* plugin = nullptr;
  std::unique_ptr<HostThread> host;
  std::unique_ptr<TempFolder> temp;
  UdpClient client;

 private:
  bool running_ = false;
  int spent_ = 0;
};

// The ordered host messages of playing a folder: stop, clear, then one add
// per file of paths, each a copy of the path with its zero, named as sent by
// the host window.
void ExpectPlayed(const std::vector<HostEvent>& events, HWND window,
                  const std::vector<std::string>& paths);

}  // namespace wt
