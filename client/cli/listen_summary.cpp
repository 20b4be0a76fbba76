#include "cli/listen_summary.h"

#include <string>

#include "state/json_out.h"

namespace orvanta::desktop {

namespace {

Json SummaryJson(const ListenSession& session, const LivePlayer* player, const RawWriter& raw) {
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
  if (raw.frames() > 0) j["raw_frames"] = raw.frames();
  if (session.losslessDatagrams() > 0) j["lossless_datagrams"] = session.losslessDatagrams();
  if (player) {
    LivePlayer::Counts p = player->counts();
    j["played"] = p.played;
    j["concealed"] = p.concealed;
    j["underruns"] = p.underruns;
    j["dropped"] = p.dropped;
    j["trimmed"] = p.trimmed;
    j["cut"] = p.cut;
  }
  return j;
}

}  // namespace

void PrintListenSummary(std::FILE* out, bool json, const ListenSession& session,
                        const LivePlayer* player, const RawWriter& raw,
                        const std::string& rawPath) {
  if (json) {
    PrintJson(out, SummaryJson(session, player, raw));
    return;
  }
  std::string summary = session.Summary();
  if (player) {
    LivePlayer::Counts p = player->counts();
    summary += "played: " + std::to_string(p.played) + " blocks, " + std::to_string(p.concealed) +
               " concealed, " + std::to_string(p.underruns) + " underruns, " +
               std::to_string(p.dropped) + " dropped, " + std::to_string(p.cut) +
               " cut off at the end, " + std::to_string(p.trimmed) +
               " trimmed to keep the buffer at its target\n";
  }
  if (!rawPath.empty())
    summary += "raw: " + std::string(rawPath == StdoutPath ? "standard output" : rawPath) + " (" +
               std::to_string(raw.frames()) + " frames, " + std::to_string(raw.concealed()) +
               " blocks concealed)\n";
  if (session.losslessDatagrams() > 0)
    summary += "lossless: " + std::to_string(session.losslessDatagrams()) +
               " datagrams of the player's own samples\n";
  std::fputs(summary.c_str(), out);
  std::fflush(out);
}

}  // namespace orvanta::desktop
