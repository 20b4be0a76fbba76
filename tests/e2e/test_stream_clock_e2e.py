#!/usr/bin/env python3
"""The stream's clock end to end: the end of a track, the player's position,
a held-up decoder.

hostsim plays one 10 s WAV through build/win32/Out_Orvanta.dll under Wine
(no pass-through), started by this client's play command; the client asks
for a status every 250 ms. On the way the decoder is held up for 1.5 s
(hostsim's stall) and then seeks to 2 s (Flush(2000)). It requires:
  - every status the client gets while the track plays carries a position
    within 150 ms of the stream position of the audio arriving with it (the
    end of the last block received, plus the 2000 ms of the seek after it):
    hostsim answers the position query with the plugin's GetOutputTime, as
    players do;
  - after the stall the stream goes on at its pace: no burst of the time
    the decoder lost, no block skipped;
  - after the seek, every whole block of the rest of the track reaches the
    client, byte for byte, the last one included, while hostsim waits on
    IsPlaying after its Write(NULL, 0); hostsim's wait ends by itself (the
    plugin stops answering "playing"), and the track then ends.
Waits on events with bounds, never on fixed sleeps; stops hostsim itself.
"""
import os
import subprocess
import sys
import time
from types import SimpleNamespace

import e2e_util as e2e

BLOCK = e2e.BLOCK_SAMPLES
SECONDS = 10
SEEK_MS = 2000
STALL_MS = 1500
TOLERANCE_MS = 150
ASK_EVERY_S = 0.25


def heard_ms(audio, base):
    """The stream position at the end of a block, in ms from the track's start."""
    return base + (audio.position + BLOCK) * 10 // 441


def ask_until(client, log, done, bound):
    """A command (no buttons) every ASK_EVERY_S, each bringing a status, until
    done() holds; False when bound seconds ran out first."""
    end = time.monotonic() + bound
    while not done():
        if time.monotonic() > end:
            return False
        client.send_command(0)
        log.poll()
        time.sleep(ASK_EVERY_S)  # the pace of the questions, not a wait for an event
    return True


def check_positions(report, got, seek_sent, first_after_seek, what):
    """Each playing status against the last audio block before it."""
    bad, checked = [], 0
    last = None
    for d in got:
        if d.kind == "audio" and d.first:
            last = d
        elif d.kind == "status" and not d.idle and last is not None:
            # Around the seek the two sides of it cannot be told apart.
            if seek_sent <= d.when <= first_after_seek.when + 0.1:
                continue
            base = SEEK_MS if last.when >= first_after_seek.when else 0
            diff = d.position_ms - heard_ms(last, base)
            checked += 1
            if abs(diff) > TOLERANCE_MS:
                bad.append((round(d.when - got[0].when, 2), d.position_ms, diff))
    report.check(checked >= 20 and not bad, what,
                 "%d statuses, off by more than %d ms: %s" % (checked, TOLERANCE_MS, bad[:5]))


def hostsim_runs_init(s):
    """hostsim, playing nothing yet, runs the plugin's Init."""
    return s.report.check(s.log.wait_for(lambda e: e.name == "init", 60, alive=s.host.running),
                          "hostsim ran Init")


def play_brings_audio(s):
    """The client's play command names it and starts the track: audio
    arrives, forty datagrams of it asked through."""
    report, log = s.report, s.log
    s.client = client = e2e.Client()
    client.send_command(e2e.TRANSPORT_PLAY)  # names the client, then plays
    if not report.check(log.wait_for(lambda e: e.name == "open", 10), "the track opened"):
        return False
    if not report.check(client.wait_for(lambda d: d.kind == "audio", 5) is not None,
                        "audio arrives"):
        return False
    ask_until(client, log,
              lambda: sum(1 for d in client.snapshot() if d.kind == "audio") >= 40, 10)
    return True


def the_decoder_stalls(s):
    """The decoder held up: no call for 1.5 s; the questions go on for 2 s
    after it went on."""
    log = s.log
    mark = len(log.events)
    s.host.send("stall %d" % STALL_MS)
    stalled = log.wait_for(lambda e: e.name == "stall-end", 10, start=mark)
    s.report.check(stalled is not None, "hostsim's decoder stalled and went on")
    stall_seen = time.monotonic()
    ask_until(s.client, log, lambda: time.monotonic() - stall_seen > 2, 5)
    return True


def the_seek_to_the_end(s):
    """The seek: Flush(2000), the stream from position 0 again, up to the
    end of the track and hostsim's wait on IsPlaying after it."""
    report, log = s.report, s.log
    mark = len(log.events)
    s.seek_sent = time.monotonic()
    s.host.send("seek %d" % SEEK_MS)
    report.check(log.wait_for(lambda e: e.name == "flush" and e.int("value") == SEEK_MS, 5,
                              start=mark), "hostsim flushed to %d ms" % SEEK_MS)
    played = lambda: any(e.name == "played-out" for e in log.events[mark:])
    finished = ask_until(s.client, log, played, SECONDS + 15)
    report.check(finished, "hostsim's wait on IsPlaying ended")
    ended = log.wait_for(lambda e: e.name == "track-end", 5, start=mark)
    report.check(ended is not None, "the track ended")
    out = log.wait_for(lambda e: e.name == "played-out", 1, start=mark)
    report.check(out is not None and out.int("timed_out") == 0,
                 "the plugin stopped answering \"playing\" by itself",
                 out.line if out else "no played-out line")
    s.got = s.client.snapshot()
    s.audio = [d for d in s.got if d.kind == "audio"]
    firsts = [d for d in s.audio if d.first]
    seek_at = next((i for i in range(1, len(firsts))
                    if firsts[i].position < firsts[i - 1].position), None)
    if not report.check(seek_at is not None and firsts[seek_at].position == 0,
                        "after the seek the stream starts again at position 0"):
        return False
    s.before, s.after = firsts[:seek_at], firsts[seek_at:]
    return True


def the_pace_after_the_stall(s):
    """The stall: the first block after the gap, and what follows it, at the
    stream's pace, no block skipped."""
    report, before = s.report, s.before
    gap = max(range(1, len(before)), key=lambda i: before[i].when - before[i - 1].when)
    resumed = before[gap:]
    burst = [d for d in resumed if d.when - resumed[0].when <= 0.1]
    report.check(before[gap].when - before[gap - 1].when > STALL_MS / 1000 * 0.7
                 and len(burst) <= 6,
                 "after the stall the stream keeps its pace: no burst of the lost time",
                 "a %.2f s gap, then %d blocks within 100 ms"
                 % (before[gap].when - before[gap - 1].when, len(burst)))
    report.check(all(b.position - a.position == BLOCK for a, b in zip(before, before[1:])),
                 "no block skipped across the stall")
    return True


def the_positions_heard(s):
    """Every playing status against the audio arriving with it."""
    check_positions(s.report, s.got, s.seek_sent, s.after[0],
                    "every playing status within %d ms of the audio arriving with it"
                    % TOLERANCE_MS)
    return True


def every_block_after_the_seek(s):
    """The end of the track: every whole block after the seek, in order,
    byte for byte our encoding."""
    report, audio = s.report, s.audio
    pairs = []
    index = audio.index(s.after[0])
    for left, right in zip(audio[index::2], audio[index + 1::2]):
        pairs.append((left, right))
    positions_ok = all(l.first and not r.first and l.position == r.position == k * BLOCK
                       for k, (l, r) in enumerate(pairs))
    report.check(positions_ok and len(pairs) == s.whole_blocks,
                 "every whole block of the rest of the track reached the client",
                 "%d blocks of %d, positions in order: %s"
                 % (len(pairs), s.whole_blocks, positions_ok))
    same = all(k < len(s.expected) and (l.data, r.data) == s.expected[k]
               for k, (l, r) in enumerate(pairs))
    report.check(same and len(pairs) > 0,
                 "byte for byte our encoding of the track from %d ms to its last block"
                 % SEEK_MS)
    return True


# In this order: each begins where the one before left the player and the
# client; one that cannot go on ends the run.
SCENARIOS = (hostsim_runs_init, play_brings_audio, the_decoder_stalls, the_seek_to_the_end,
             the_pace_after_the_stall, the_positions_heard, every_block_after_the_seek)


def the_track(tmp):
    """The track, a playlist of it alone, and what our encoder makes of it
    from the seek on: (playlist, state fields)."""
    src = os.path.join(tmp, "clock.wav")
    e2e.make_source(src, SECONDS, "200-3000")
    rest = os.path.join(tmp, "rest.wav")
    subprocess.run(["sox", src, rest, "trim", "%ds" % (SEEK_MS * 441 // 10)], check=True)
    expected, _ = e2e.expected_blocks(rest, tmp, "rest")
    frames_after_seek = (SECONDS * 1000 - SEEK_MS) * 441 // 10
    playlist = os.path.join(tmp, "playlist.txt")
    with open(playlist, "w", encoding="latin-1") as f:
        f.write("%d\tClock\t%s\n" % (SECONDS, e2e.winpath(src)))
    return playlist, dict(expected=expected, whole_blocks=frames_after_seek // BLOCK)


def run(report, tmp):
    playlist, track = the_track(tmp)
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free" % e2e.REMOTE_PORT):
        return
    log = e2e.EventLog(os.path.join(tmp, "host.log"))
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--playlist", e2e.winpath(playlist),
                        "--no-play", "--log", e2e.winpath(log.path), "--stdin",
                        "--seconds", "90"], os.path.join(tmp, "hostsim.out"))
    s = SimpleNamespace(report=report, log=log, host=host, client=None, **track)
    try:
        e2e.run_scenarios(SCENARIOS, s)
    finally:
        if s.client:
            s.client.close()
        e2e.quit_hostsim(report, host, log)


def main():
    return e2e.test_main(run, (e2e.DLL, e2e.HOSTSIM, e2e.BLOCKS_TOOL))


if __name__ == "__main__":
    sys.exit(main())
