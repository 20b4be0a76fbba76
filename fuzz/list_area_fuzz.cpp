// The list areas of the folder and status datagrams on any set of names and
// any window start: nothing is written at or past offset 1024, the texts
// are the entries from the window start on, cyclically, each cut to 255
// bytes, and the filling stops at the first that does not fit.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/output.h"
#include "browser/folder_tree.h"
#include "fake/fake_platform.h"
#include "frame/plugin.h"
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "proto/host_abi.h"
#include "proto/wire.h"
#include "remote/client.h"
#include "remote/refresh.h"

using namespace orvanta;

namespace {

std::vector<std::string> Names;

bool NameOf(void*, int32_t index, const char** text, size_t* length) {
  *text = Names[static_cast<size_t>(index)].data();
  *length = Names[static_cast<size_t>(index)].size();
  return true;
}

// The texts of a list area from p, as a plain walk of the expected layout:
// answers where the filling must stop.
int32_t CheckArea(const uint8_t* area, int p, const std::vector<std::string>& texts,
                  int32_t start) {
  const int32_t count = static_cast<int32_t>(texts.size());
  if (count == 0) return start;
  int32_t i = start;
  for (;;) {
    const std::string& t = texts[static_cast<size_t>(i)];
    const size_t n = t.size() < ShortTextMax ? t.size() : ShortTextMax;
    if (p + 1 + static_cast<int>(n) > TextAreaEnd) break;
    FUZZ_CHECK(area[p] == n);
    FUZZ_CHECK(std::memcmp(area + p + 1, t.data(), n) == 0);
    p += 1 + static_cast<int>(n);
    i = (i + 1) % count;
  }
  for (; p < TextAreaEnd; ++p) FUZZ_CHECK(area[p] == 0);  // zero-filled before
  return i;
}

const uint8_t* LastSent() {
  const auto& sent = fake::Fake().datagrams;
  FUZZ_CHECK(sent.size() == 1);
  FUZZ_CHECK(sent[0].bytes.size() == static_cast<size_t>(DatagramBytes));
  for (int k = TextAreaEnd; k < DatagramBytes; ++k) FUZZ_CHECK(sent[0].bytes[k] == 0);
  return sent[0].bytes.data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t start = static_cast<int32_t>(in.ConsumeIntegral<uint32_t>());
  const int firstOffset = FolderListOffset +
                          in.ConsumeIntegral<uint16_t>() % (TextAreaEnd - FolderListOffset + 2);
  Names.clear();
  while (in.remaining_bytes() > 0 && Names.size() < 2000) {
    // Lengths up to 300, so that texts longer than 255 bytes come too.
    std::string name = in.ConsumeRandomLengthString(255);
    if (in.ConsumeIntegral<uint8_t>() & 1) name.append(45 + name.size() % 10, 'x');
    Names.push_back(name);
  }
  const int32_t count = static_cast<int32_t>(Names.size());

  // The filling itself, in an area exactly 1024 bytes long: a write past
  // it is a heap overflow.
  {
    std::unique_ptr<uint8_t[]> area(new uint8_t[TextAreaEnd]());
    const int p = firstOffset > TextAreaEnd ? TextAreaEnd : firstOffset;
    const int32_t s = ClampWindowStart(start, count);
    ListFill fill = FillListArea(area.get(), p, count, s, NameOf, nullptr);
    FUZZ_CHECK(fill.complete);
    FUZZ_CHECK(fill.stoppedAt == CheckArea(area.get(), p, Names, s));
  }

  fake::ResetFake();
  ResetPlugin();
  StoreClient({0x7F000001, 50000});

  // The folder datagram, the names as entries "name=path" of the browsed folder.
  {
    FolderList folder;
    std::vector<std::string> shown;
    for (const std::string& n : Names) {
      const std::string entry = n + "=D:\\x\\";
      folder.Append(entry, nullptr);
      // A name holding "\\" has no "=" ahead of it: the entry shows no name.
      const size_t end = NameEnd(entry);
      shown.push_back(end == std::string::npos ? std::string() : entry.substr(0, end));
    }
    CurrentFolder = &folder;
    FolderWindowStart = start;
    SendFolderDatagram();
    const uint8_t* d = LastSent();
    const int32_t s = ClampWindowStart(start, count);
    FUZZ_CHECK(static_cast<int32_t>(GetU32(d + FolderCountOffset)) == count);
    FUZZ_CHECK(static_cast<int32_t>(GetU32(d + FolderStoredStartOffset)) == start);
    FUZZ_CHECK(static_cast<int32_t>(GetU32(d + FolderWindowOffset)) == s);
    FUZZ_CHECK(FolderWindowStart.load() == CheckArea(d, FolderListOffset, shown, s));
    CurrentFolder = nullptr;
  }

  // The status datagram, the names as the host's playlist titles.
  {
    fake::Fake().datagrams.clear();
    fake::Fake().host = [](const fake::HostCall& c) -> platform::HostAnswer {
      if (c.msg != host::WmUser) return {true, 0};
      if (c.lParam == host::QueryListLength) return {true, static_cast<intptr_t>(Names.size())};
      if (c.lParam == host::QueryListIndex) return {true, 0};
      if (c.lParam == host::QueryTitle) {
        const size_t i = c.wParam;
        // A null address is an empty title.
        return {true, i < Names.size() ? reinterpret_cast<intptr_t>(Names[i].c_str()) : 0};
      }
      return {true, 0};
    };
    PlaylistWindowStart = start;
    FUZZ_CHECK(SendStatusDatagram());
    const uint8_t* d = LastSent();
    // Titles reach the host as C texts: up to their first zero.
    std::vector<std::string> titles;
    for (const std::string& n : Names) titles.push_back(n.substr(0, n.find('\0')));
    const int32_t s = ClampWindowStart(start, count);
    FUZZ_CHECK(GetU16(d + StatusWindowOffset) == static_cast<uint16_t>(s));
    const std::string current = count > 0 ? titles[0] : std::string();
    const size_t n = current.size() < ShortTextMax ? current.size() : ShortTextMax;
    FUZZ_CHECK(d[StatusTitleOffset] == n);
    FUZZ_CHECK(PlaylistWindowStart.load() ==
               CheckArea(d, StatusTitleOffset + 1 + static_cast<int>(n), titles, s));
  }
  ResetPlugin();
  return 0;
}
