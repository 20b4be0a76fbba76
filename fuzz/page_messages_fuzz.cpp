// The page's messages to the bridge, text and binary, and the bridge's
// messages to the page built from any status and folder: a command read is
// one a page may send, and every message out is JSON.
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "page_messages.h"
#include "proto/wire.h"
#include "state/folder_listing.h"
#include "state/player_view.h"

using namespace orvanta;
using namespace orvanta::web;

namespace {

void CheckCommand(const PageCommand& c) {
  FUZZ_CHECK(c.index <= BrowseIndexMask);
  if (c.kind == PageCommand::Word) FUZZ_CHECK(c.wordBytes == 4 || c.wordBytes == 8);
  if (c.kind == PageCommand::Press)
    FUZZ_CHECK(c.flags == TransportPrev || c.flags == TransportPlay || c.flags == TransportPause ||
               c.flags == TransportStop || c.flags == TransportNext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  desktop::PlayerView view;
  desktop::FolderListing listing;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: CheckCommand(ParsePageCommand(in.ConsumeRandomLengthString(1200))); break;
      case 1: CheckCommand(ParseWordCommand(in.ConsumeRandomLengthString(12))); break;
      default: {
        std::vector<uint8_t> d = in.ConsumeBytes<uint8_t>(DatagramBytes);
        d.resize(DatagramBytes);
        d[0] = in.ConsumeBool() ? KindStatus : KindFolder;
        d[MarkByteOffset] = ControlMark;
        StatusView s;
        FolderView f;
        if (ReadStatus(d.data(), d.size(), s)) {
          view.Take(s);
          FUZZ_CHECK(StatusJson(s, view, desktop::PlayState::Playing).is_object());
        } else if (ReadFolder(d.data(), d.size(), f)) {
          listing.Take(f);
          FUZZ_CHECK(FolderJson(listing).dump().size() > 0);
        }
      }
    }
  }
  return 0;
}
