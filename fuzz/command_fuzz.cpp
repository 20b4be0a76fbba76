// Command datagrams of any length and content, from accepted and refused
// senders, at any pace, through the real dispatch with a fake host and a
// fake folder tree. Whatever arrives, the host sees only what a valid
// command asks for: the five buttons, a folder entered or played, or
// nothing; refused senders and the plugin's own datagrams get nothing
// back; whatever is sent goes to the command's sender; and no sender
// presses more than its budget allows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "frame/plugin.h"
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/dispatch.h"

using namespace orvanta;

namespace {

struct Sender {
  uint32_t ip;
  uint16_t port;
  bool accepted;
};
const Sender Senders[] = {
    {0x7F000001, 50000, true},   // 127.0.0.1
    {0xC0A80102, 40000, true},   // 192.168.1.2
    {0xC6336401, 40000, false},  // 198.51.100.1, a public address
    {0x7F000001, 53, false},     // a well-known service's port
};

const char* const Title = "a title";
constexpr int32_t PlaylistEntries = 3;

void BuildLibrary() {
  fake::AddFolder("D:\\Lib\\", {"Rock\\", "a.mp3", "Jazz=Blues\\", "x|2"});
  fake::AddFolder("D:\\Lib\\Rock\\", {"01.MP3", "cover.jpg", "Live\\", "notes"});
  fake::AddFolder("D:\\Lib\\Rock\\Live\\", {"x.ogg", ".hidden\\", "y.wav"});
  fake::AddFolder("D:\\Lib\\Jazz=Blues\\", {"b.mp2", "Deep\\"});
  fake::AddFolder("D:\\Lib\\Jazz=Blues\\Deep\\", {"c.mpg"});
  BuildFolderTree("D:\\Lib\\");
}

bool IsQuery(const fake::HostCall& c) {
  return c.msg == host::WmUser &&
         (c.lParam == host::QueryPosition || c.lParam == host::QueryListLength ||
          c.lParam == host::QueryListIndex || c.lParam == host::QueryTitle);
}

bool EndsWithPlayedExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot);
  for (char& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (const char* played : {".mp3", ".mp2", ".ogg", ".wav", ".mpg"})
    if (ext == played) return true;
  return false;
}

// The host calls that are not refresh queries, checked against what the
// command's first bytes ask for.
void CheckCommand(const std::vector<uint8_t>& bytes, const FolderList* before,
                  const std::vector<fake::HostCall>& calls) {
  uint8_t head[8] = {};
  if (!bytes.empty()) std::memcpy(head, bytes.data(), bytes.size() < 8 ? bytes.size() : 8);
  std::vector<const fake::HostCall*> commands;
  for (const fake::HostCall& c : calls)
    if (!IsQuery(c)) commands.push_back(&c);

  const uint32_t word0 = GetU32(head);
  if (word0 != BrowseMark) {
    static const uintptr_t Buttons[] = {host::ButtonPrev, host::ButtonPlay, host::ButtonPause,
                                        host::ButtonStop, host::ButtonNext};
    size_t k = 0;
    for (int bit = 0; bit < 5; ++bit) {
      if ((head[0] & (1u << bit)) == 0) continue;
      FUZZ_CHECK(k < commands.size());
      FUZZ_CHECK(commands[k]->msg == host::WmCommand);
      FUZZ_CHECK(commands[k]->wParam == Buttons[bit]);
      FUZZ_CHECK(commands[k]->lParam == 0);
      ++k;
    }
    FUZZ_CHECK(k == commands.size());
    FUZZ_CHECK(CurrentFolder.load() == before);
    return;
  }
  const uint32_t word1 = GetU32(head + 4);
  const uint32_t operation = word1 >> BrowseOperationShift, index = word1 & BrowseIndexMask;
  const bool valid = before != nullptr && index < static_cast<uint32_t>(before->count());
  if (valid && operation == BrowseEnter) {
    FUZZ_CHECK(commands.empty());
    FUZZ_CHECK(CurrentFolder.load() == before->link(static_cast<int32_t>(index)));
    return;
  }
  FUZZ_CHECK(CurrentFolder.load() == before);
  const std::string path = valid ? EntryPath(*before, static_cast<int32_t>(index)) : "";
  if (!valid || operation != BrowsePlay || path == "..") {
    FUZZ_CHECK(commands.empty());
    return;
  }
  FUZZ_CHECK(commands.size() >= 2);
  FUZZ_CHECK(commands[0]->msg == host::WmCommand && commands[0]->wParam == host::ButtonStop);
  FUZZ_CHECK(commands[1]->msg == host::WmUser && commands[1]->lParam == host::ClearPlaylist &&
             commands[1]->wParam == 0);
  for (size_t k = 2; k < commands.size(); ++k) {
    const fake::HostCall& add = *commands[k];
    FUZZ_CHECK(add.msg == fake::WmCopyData && add.wParam == 100);
    FUZZ_CHECK(add.copyData.compare(0, path.size(), path) == 0);
    FUZZ_CHECK(add.lParam == static_cast<intptr_t>(add.copyData.size() + 1));
    FUZZ_CHECK(EndsWithPlayedExtension(add.copyData));
  }
}

// A plain reading of a command as the protocol has it: 4 bytes at least (8
// for the browse mark), whatever follows; not one of the plugin's own
// datagrams at its own size (a status or folder datagram, an audio block's
// shape: a block position, bit 6 of byte 3 clear, a step index of 0..88).
bool IsHandheldForm(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  const bool browse = bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF;
  if (browse) return bytes.size() >= 8;
  if (bytes.size() != static_cast<size_t>(DatagramBytes)) return true;
  if (bytes[3] == ControlMark) return bytes[0] != KindStatus && bytes[0] != KindFolder;
  const bool audio = (bytes[3] & ControlMark) == 0 && bytes[0] == 0 && (bytes[1] & 7) == 0 &&
                     bytes[6] <= 88 && bytes[7] == 0;
  return !audio;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fake::ResetFake();
  ResetPlugin();
  fake::Platform& fake = fake::Fake();
  fake.onHostThread = true;  // commands arrive on the host window's thread
  fake.host = [](const fake::HostCall& c) -> platform::HostAnswer {
    if (c.msg == host::WmUser && c.lParam == host::QueryListLength) return {true, PlaylistEntries};
    if (c.msg == host::WmUser && c.lParam == host::QueryTitle)
      return {true, reinterpret_cast<intptr_t>(Title)};
    return {true, 0};
  };
  BuildLibrary();
  const uint32_t startTick = 1000 + (size > 0 ? data[0] : 0);
  fake.tick = startTick;

  FuzzedDataProvider in(data, size);
  in.ConsumeIntegral<uint8_t>();
  uint64_t pressing[2] = {};  // commands that reached the host, by accepted sender
  uint64_t elapsed = 0;
  while (in.remaining_bytes() > 0) {
    const uint8_t control = in.ConsumeIntegral<uint8_t>();
    const Sender& sender = Senders[control & 3];
    // Sizes 0..2000; the plugin's own size is made easy to reach.
    const size_t length = (control & 4) ? DatagramBytes : in.ConsumeIntegral<uint16_t>() % 2001;
    const uint32_t step = (control >> 3) * 3u;  // 0..93 ms
    fake.tick += step;
    elapsed += step;
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(length);
    bytes.resize(length, 0);

    fake.hostCalls.clear();
    fake.datagrams.clear();
    const FolderList* before = CurrentFolder.load();
    const ClientEndpoint clientBefore = LoadClient();
    DispatchDatagram(bytes.data(), static_cast<int>(bytes.size()), sender.ip, sender.port);

    const bool taken = sender.accepted && IsHandheldForm(bytes);
    const ClientEndpoint client = LoadClient();
    if (!taken) {
      FUZZ_CHECK(fake.hostCalls.empty());
      FUZZ_CHECK(fake.datagrams.empty());
      FUZZ_CHECK(client.ipv4 == clientBefore.ipv4 && client.port == clientBefore.port);
      FUZZ_CHECK(CurrentFolder.load() == before);
      continue;
    }
    // The sender is the client now, or (a poll) the client stayed.
    FUZZ_CHECK((client.ipv4 == sender.ip && client.port == sender.port) ||
               (client.ipv4 == clientBefore.ipv4 && client.port == clientBefore.port));
    // Whatever was sent went to the sender: its refresh, or its answer.
    for (const fake::SentDatagram& d : fake.datagrams) {
      FUZZ_CHECK(d.ipv4 == sender.ip && d.port == sender.port);
      FUZZ_CHECK(d.bytes.size() == static_cast<size_t>(DatagramBytes));
      FUZZ_CHECK(KindOf(d.bytes.data(), d.bytes.size()) == DatagramKind::Status ||
                 KindOf(d.bytes.data(), d.bytes.size()) == DatagramKind::Folder);
    }
    const bool reached = CurrentFolder.load() != before ||
                         std::any_of(fake.hostCalls.begin(), fake.hostCalls.end(),
                                     [](const fake::HostCall& c) { return !IsQuery(c); });
    if (!reached) continue;  // nothing asked, or over the budget
    uint64_t& pressed = pressing[&sender == &Senders[0] ? 0 : 1];
    ++pressed;
    FUZZ_CHECK(pressed <= static_cast<uint64_t>(CommandBurst) + elapsed / CommandIntervalMs);
    CheckCommand(bytes, before, fake.hostCalls);
  }
  CurrentFolder = nullptr;
  ResetPlugin();
  return 0;
}
