#include "cli/listen_summary.h"

#include <string>

#include "state/json_out.h"

namespace orvanta::desktop {

namespace {

Json SummaryJson(const ListenSession& session, const LivePlayer* player) {
  const StreamCounts& c = session.counts();
  Json j = {{"type", "summary"},
            {"blocks", c.blocks},
            {"lost", c.lost},
            {"late", c.late},
            {"datagrams", c.datagrams},
            {"halves", c.halves},
            {"duplicates", c.duplicates},
            {"skipped", c.skipped},
            {"misaligned", c.misaligned},
            {"segments", c.segments},
            {"statuses", session.statuses()},
            {"folders", session.folders()},
            {"unknown", session.unknown()}};
  if (session.wav().open() || session.wav().frames() > 0) j["wav_frames"] = session.wav().frames();
  if (player) {
    LivePlayer::Counts p = player->counts();
    j["played"] = p.played;
    j["concealed"] = p.concealed;
    j["underruns"] = p.underruns;
    j["dropped"] = p.dropped;
  }
  return j;
}

}  // namespace

void PrintListenSummary(std::FILE* out, bool json, const ListenSession& session,
                        const LivePlayer* player) {
  if (json) {
    PrintJson(out, SummaryJson(session, player));
    return;
  }
  std::string summary = session.Summary();
  if (player) {
    LivePlayer::Counts p = player->counts();
    summary += "played: " + std::to_string(p.played) + " blocks, " + std::to_string(p.concealed) +
               " concealed, " + std::to_string(p.underruns) + " underruns, " +
               std::to_string(p.dropped) + " dropped\n";
  }
  std::fputs(summary.c_str(), out);
  std::fflush(out);
}

}  // namespace orvanta::desktop
