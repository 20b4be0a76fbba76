// The desktop remote's readers on any datagrams, in any order: a hostile
// or broken plugin must not crash the remote. Each input is a run of
// datagrams fed to a listening session, the folder listing and the player
// view, as `listen` and `browse` feed them.
#include <cstdint>
#include <string>
#include <vector>

#include "state/folder_listing.h"
#include "fuzz_input.h"
#include "listen/listen_session.h"
#include "state/player_view.h"
#include "proto/wire.h"

using namespace orvanta;
using namespace orvanta::desktop;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  ListenSession session("");  // no WAV file
  FolderListing listing;
  PlayerView view;
  while (!in.empty()) {
    const uint8_t control = in.Byte();
    // Mostly the plugin's own size, which the readers parse; any other
    // length up to 1100 otherwise.
    const size_t length = (control & 1) ? DatagramBytes : in.U16() % 1101;
    std::vector<uint8_t> bytes = in.Chunk(length);
    // Control datagrams are easier to reach with their mark in place.
    if ((control & 6) == 2 && bytes.size() > 3) bytes[3] = ControlMark;
    if ((control & 6) == 4 && bytes.size() > 3) bytes[3] &= static_cast<uint8_t>(~ControlMark);
    const size_t stored = bytes.size();
    const size_t told = (control & 8) ? length : stored;  // a datagram cut short by the receive
    bytes.resize(stored + 1);  // never read; keeps data() valid for an empty datagram
    session.Take(bytes.data(), stored, told);

    FolderView folder;
    if (ReadFolder(bytes.data(), stored, folder)) {
      listing.Take(folder);
      FormatFolder(listing);
      if (listing.complete()) listing.Lines();
    }
    StatusView status;
    if (ReadStatus(bytes.data(), stored, status)) {
      view.Take(status);
      FormatStatus(status);
    }
  }
  session.Finish();
  session.Summary();
  return 0;
}
