// The desktop remote's readers on any datagrams, in any order: a hostile
// or broken plugin must not crash the remote. Each input is a run of
// datagrams fed to a listening session, the folder listing and the player
// view, as `listen` and `browse` feed them: up to 8 KB each, so the
// lossless form's 4,104 bytes and longer are reached.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "listen/listen_session.h"
#include "proto/wire.h"
#include "state/folder_listing.h"
#include "state/player_view.h"
#include "state/terminal_text.h"

using namespace orvanta;
using namespace orvanta::desktop;

namespace {

// A datagram as the readers may see it: mostly of one of the plugin's own
// sizes, with the kind bytes that reach each reader.
std::vector<uint8_t> Datagram(FuzzedDataProvider& in, size_t& told) {
  const uint8_t control = in.ConsumeIntegral<uint8_t>();
  static const size_t Sizes[] = {size_t(DatagramBytes), size_t(PcmDatagramBytes),
                                 size_t(PcmSamplesOffset + PcmPartBytes / 2)};
  const size_t length = (control & 3) != 3 ? Sizes[control & 3]
                                           : in.ConsumeIntegralInRange<size_t>(0, 8192);
  std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(length);
  if (bytes.size() > 3) {
    switch ((control >> 2) & 3) {
      case 0: bytes[3] |= ControlMark; break;
      case 1: bytes[3] &= uint8_t(~ControlMark); break;
      case 2:
        bytes[0] = KindPcm;
        bytes[3] = ControlMark;
        break;
      default: break;
    }
  }
  told = (control & 16) ? length : bytes.size();  // a datagram cut short by the receive
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ListenSession session("");  // no WAV file
  FolderListing listing;
  PlayerView view;
  while (in.remaining_bytes() > 0) {
    size_t told = 0;
    std::vector<uint8_t> bytes = Datagram(in, told);
    const size_t stored = bytes.size();
    bytes.resize(stored + 1);  // never read; keeps data() valid for an empty datagram
    session.Take(bytes.data(), stored, told);

    FolderView folder;
    if (ReadFolder(bytes.data(), stored, folder)) {
      listing.Take(folder);
      FormatFolder(listing);
      if (listing.complete())
        for (const std::string& line : listing.Lines())
          FUZZ_CHECK(line.find_first_of("\x1b\r\n\x07") == std::string::npos);
    }
    StatusView status;
    if (ReadStatus(bytes.data(), stored, status)) {
      view.Take(status);
      view.Differs(status);
      const std::string line = FormatStatus(status);
      FUZZ_CHECK(line.find_first_of("\x1b\r\n\x07\x7f") == std::string::npos);
      FUZZ_CHECK(Visible(line) == line);  // nothing left to escape
    }
  }
  session.Finish();
  session.Summary();
  return 0;
}
