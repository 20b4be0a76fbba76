#!/usr/bin/env python3
"""The real plugin streaming to a client on 127.0.0.1, end to end.

hostsim plays two WAV files through build/win32/Out_Orvanta.dll under Wine;
this test is the client. It requires:
  - a status and a folder datagram at once after the first command;
  - a status every 2000 ms after that (give or take the host's answer
    time and a tick), paused or not;
  - audio in left (flagged) / right pairs with consecutive positions, each
    datagram byte for byte what our encoder makes of the source block at
    that position;
  - the host's button log after a transport command, and the stream
    following it: next starts the second file at position 0; pause stops the
    audio, and pausing again resumes it where it stopped;
  - orvanta-remote listen decoding the stream into exactly what our decoder
    makes of those blocks.
Waits on events with bounds, never on fixed sleeps; stops hostsim itself.
"""
import os
import re
import subprocess
import sys
import wave
from types import SimpleNamespace

import e2e_util as e2e

BLOCKS_TOOL = e2e.BLOCKS_TOOL
REMOTE = e2e.NATIVE / "client/orvanta-remote"
BLOCK = e2e.BLOCK_SAMPLES
INTERVAL_MS = e2e.REFRESH_INTERVAL_MS
# The plugin times the interval from its clock reading at the start of a
# refresh, but the status leaves only after the host has answered, which may
# take up to the plugin's 200 ms budget (a busy machine gets there): a gap
# is short or long by that much. Add a step of the tick (up to 17 ms under
# Wine) either way, and on the late side the pump step that finds the
# interval due (the host sleeps 10 ms between CanWrite calls) and scheduling.
EARLY_SLACK_MS, LATE_SLACK_MS = 250, 300


def kind(k, after=0.0):
    return lambda d: d.kind == k and d.when >= after


def nth(match, n):
    """A matcher that accepts the n-th datagram match accepts."""
    seen = [0]

    def m(d):
        if match(d):
            seen[0] += 1
            return seen[0] >= n
        return False
    return m


def check_pairs(report, audio, expected, what, joined=False):
    """Left then right, consecutive positions, every byte as our encoder
    makes the source block at that position. Answers the blocks checked.

    joined: the client was named here. A command that lands between a
    block's two sends gets that block's second datagram alone first."""
    if joined and audio and not audio[0].first:
        audio = audio[1:]
    if len(audio) % 2:
        audio = audio[:-1]  # the last pair may be half in
    if not audio:
        report.check(False, what, "no audio")
        return 0
    position = audio[0].position
    for i in range(0, len(audio), 2):
        left, right = audio[i], audio[i + 1]
        problem = None
        k = position // BLOCK
        if not (left.first and not right.first):
            problem = "datagrams %d, %d are not flagged then unflagged" % (i, i + 1)
        elif left.position != position or right.position != position:
            problem = "positions %d/%d where %d was next" % (left.position, right.position, position)
        elif k >= len(expected):
            problem = "position %d past the source" % position
        elif left.data != expected[k][0] or right.data != expected[k][1]:
            problem = "%s datagram at position %d differs from our encoding of the source there" % (
                "left" if left.data != expected[k][0] else "right", position)
        if problem:
            report.check(False, what, problem)
            return 0
        position += BLOCK
    report.check(True, what, "%d blocks from position %d" % (len(audio) // 2, audio[0].position))
    return len(audio) // 2


def check_intervals(report, statuses, what):
    gaps = [round((b.when - a.when) * 1000) for a, b in zip(statuses, statuses[1:])]
    ok = bool(gaps) and all(INTERVAL_MS - EARLY_SLACK_MS <= g <= INTERVAL_MS + LATE_SLACK_MS
                            for g in gaps)
    report.check(ok, what + ": a status every %d ms" % INTERVAL_MS, "gaps %s ms" % gaps)


def between(datagrams, k, start, end=float("inf")):
    return [d for d in datagrams if d.kind == k and start <= d.when < end]


def wav_bytes(path):
    with wave.open(str(path), "rb") as w:
        return w.getnchannels(), w.readframes(w.getnframes())


def a_16_bit_stream(s):
    """hostsim opens a 16-bit stream; the test's client comes in."""
    if not s.report.check(s.log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0
                                         and e.int("bits") == 16, 20, alive=s.host.running),
                          "hostsim opened a 16-bit stream"):
        return False
    s.client = e2e.Client()
    return True


def status_then_folder(s):
    """The first command brings a status and then a folder datagram, at once:
    Track One playing, and the empty folder of a browser without a root."""
    report, client = s.report, s.client
    client.send_command(0)
    s.t0 = t0 = client.commands[-1]
    folder = client.wait_for(kind("folder", t0), 2)
    control = [d for d in client.snapshot() if d.kind in ("status", "folder") and d.when >= t0]
    ok = folder is not None and len(control) >= 2 and control[0].kind == "status" \
        and control[1].kind == "folder" and control[1].when - t0 < 0.5
    report.check(ok, "status then folder within 500 ms of the first command",
                 str([(d.kind, round((d.when - t0) * 1000)) for d in control[:4]]))
    if not ok:
        return False
    st = control[0]
    report.check(st.count == 3 and st.index == 0 and st.title == "Track One"
                 and st.flags == 0 and st.length_ms == 20000,
                 "first status: Track One, entry 1 of 3, playing, stereo, 20 s",
                 "%r %d/%d flags %d length %d" % (st.title, st.index, st.count, st.flags,
                                                 st.length_ms))
    f = control[1]
    report.check(f.count == 0 and f.stored_start == 0 and f.window == 0 and not f.names,
                 "folder datagram of an empty folder (no browser root set)",
                 "%d entries, starts %d/%d, names %r" % (f.count, f.stored_start, f.window,
                                                        f.names[:3]))
    return True


def periodic_statuses_and_track_one(s):
    """Three periodic statuses after the forced one, 2000 ms apart; Track
    One's audio between them in pairs, as our encoder makes it, at its pace."""
    report, client, t0 = s.report, s.client, s.t0
    third = client.wait_for(nth(kind("status", t0), 4), 3 * INTERVAL_MS / 1000 + 2)
    got = client.snapshot()
    statuses = between(got, "status", t0)
    if not report.check(third is not None, "three more statuses", "%d in all" % len(statuses)):
        return False
    check_intervals(report, statuses[:4], "playing")
    audio = between(got, "audio", t0, third.when)
    n1 = check_pairs(report, audio, s.exp1, "Track One: left/right pairs, consecutive "
                                            "positions, bytes as our encoder makes them",
                     joined=True)
    if n1:
        span = audio[-1].when - audio[0].when
        report.check(abs(n1 * BLOCK / 44.1 - span * 1000) < 0.1 * span * 1000 + 200,
                     "audio paced at 44.1 samples per ms", "%d blocks in %.2f s" % (n1, span))
    return True


def next_starts_track_two(s):
    """next: the host's button, then the second file from position 0, and
    no block of the first lost up to the switch."""
    report, client, log = s.report, s.client, s.log
    mark = len(log.events)
    client.send_command(e2e.TRANSPORT_NEXT)
    t1 = client.commands[-1]
    report.check(log.wait_for(lambda e: e.name == "command" and e.int("id") == e2e.BUTTON_NEXT
                              and e.int("lparam") == 0, 3, start=mark),
                 "next pressed the host's button %d" % e2e.BUTTON_NEXT)
    two = client.wait_for(lambda d: d.kind == "status" and d.when >= t1 and d.index == 1, 5)
    report.check(two is not None and two.title == "Track Two" and two.length_ms == 24000,
                 "a status shows Track Two, entry 2, 24 s",
                 "%r" % (two.title if two else None))
    restart = client.wait_for(lambda d: d.kind == "audio" and d.when >= t1
                              and d.position == 0, 10)
    if not report.check(restart is not None, "Track Two's audio begins at position 0"):
        return False
    s.tr = tr = restart.when
    client.wait_for(nth(kind("audio", tr), 80), 10)
    got = client.snapshot()
    check_pairs(report, between(got, "audio", s.t0, tr), s.exp1,
                "all of Track One's audio up to the switch", joined=True)
    check_pairs(report, between(got, "audio", tr), s.exp2,
                "Track Two: pairs from 0, bytes as our encoder makes them")
    return True


def pause_stops_the_audio(s):
    """pause: the host pauses, the audio stops, statuses go on flagged idle."""
    report, client, log = s.report, s.client, s.log
    mark = len(log.events)
    client.send_command(e2e.TRANSPORT_PAUSE)
    tp = client.commands[-1]
    report.check(log.wait_for(lambda e: e.name == "command" and e.int("id") == e2e.BUTTON_PAUSE,
                              3, start=mark),
                 "pause pressed the host's button %d" % e2e.BUTTON_PAUSE)
    applied = log.wait_for(lambda e: e.name == "pause" and e.int("value") == 1, 3, start=mark)
    report.check(applied, "hostsim paused the output")
    idle = client.wait_for(lambda d: d.kind == "status" and d.when >= tp and d.idle,
                           INTERVAL_MS / 1000 + 2)
    if not report.check(idle is not None, "a status flags the pause"):
        return False
    ti = idle.when
    later = client.wait_for(nth(kind("status", ti + 0.001), 2), 2 * INTERVAL_MS / 1000 + 2)
    got = client.snapshot()
    paused = between(got, "status", ti)
    report.check(later is not None and all(d.idle for d in paused),
                 "statuses go on while paused, all flagged idle", "%d" % len(paused))
    check_intervals(report, paused[:3], "paused")
    # The pump sees the pause within a step of the decode thread's Pause
    # call; the first idle status comes well after that.
    during = between(got, "audio", ti, paused[-1].when)
    report.check(not during, "no audio while paused",
                 "%d audio datagrams in %.1f s" % (len(during), paused[-1].when - ti))
    return True


def pause_again_resumes(s):
    """pause again: the stream resumes where it stopped, at its pace, no
    block of Track Two lost or repeated."""
    report, client, log = s.report, s.client, s.log
    mark = len(log.events)
    client.send_command(e2e.TRANSPORT_PAUSE)
    tu = client.commands[-1]
    report.check(log.wait_for(lambda e: e.name == "pause" and e.int("value") == 0, 3,
                              start=mark), "the second pause resumed the output")
    resumed = client.wait_for(nth(kind("audio", tu), 40), 5)
    report.check(resumed is not None, "audio flows again after the second pause")
    # The clock stood while paused: what waited in the ring goes on at
    # the stream's pace (a block per 46 ms; the first step may owe 100
    # ms), not in one burst of the pause's worth.
    after = [d for d in between(client.snapshot(), "audio", tu) if d.first]
    burst = [d for d in after if d.when - after[0].when <= 0.1] if after else []
    report.check(after and len(burst) <= 6, "after the pause the stream keeps its pace",
                 "%d blocks within 100 ms of the first" % len(burst))
    check_pairs(report, between(client.snapshot(), "audio", s.tr), s.exp2,
                "Track Two across the pause: no block lost or repeated")
    return True


def remote_listens(s):
    """orvanta-remote takes over as the client: its transcript and the WAV
    it decodes."""
    report = s.report
    s.client.close()
    s.client = None
    wav = os.path.join(s.tmp, "remote.wav")
    r = subprocess.run([str(REMOTE), "listen", "--seconds", "4", "--wav", wav],
                       capture_output=True, text=True, timeout=30)
    out = r.stdout
    report.check(r.returncode == 0, "orvanta-remote listen ran", r.stderr.strip())
    m = re.search(r"^summary: (\d+) blocks received, (\d+) lost, (\d+) late "
                  r"\(\d+ audio datagrams, (\d+) blocks missing a channel", out, re.M)
    report.check(m is not None and int(m.group(1)) >= 60 and m.groups()[1:] == ("0",) * 3,
                 "orvanta-remote received the stream, nothing lost, late or half",
                 m.group(0) if m else out[-400:])
    line = re.search(r'^\[ *[\d.]+\] status "Track Two" .*$', out, re.M)
    report.check(line is not None and "entry 2 of 3" in line.group(0),
                 "orvanta-remote printed the status", line.group(0) if line else out[:300])
    shown = re.search(r"^\[ *[\d.]+\] playlist: 3 entries\n((?:  .*\n){3})", out, re.M)
    report.check(shown is not None and shown.group(1).split("\n")[:3] ==
                 ["    1. Track One", "  > 2. Track Two", "    3. Track Three"],
                 "orvanta-remote printed the playlist in order, the current entry marked",
                 shown.group(0) if shown else out[:400])
    check_remote_wav(report, out, wav, s.dec2)
    return True


def check_remote_wav(report, out, wav, decoded):
    """One stream segment, and the WAV's audio there exactly what our decoder
    makes of those blocks."""
    segs = re.findall(r"^segment \d+: at \S+ \(frame (\d+)\), stream position \S+ \((\d+)\), "
                      r"(\d+) blocks", out, re.M)
    if report.check(len(segs) == 1, "one stream segment", str(segs)):
        frame, position, blocks = (int(x) for x in segs[0])
        channels, pcm = wav_bytes(wav)
        _, want = wav_bytes(decoded)
        n = blocks * BLOCK * 4
        want = want[position * 4:position * 4 + n]
        report.check(channels == 2 and len(want) == n and pcm[frame * 4:frame * 4 + n] == want,
                     "its WAV holds exactly what our decoder makes of Track Two's blocks",
                     "%d channels, %d bytes, from position %d" % (channels, len(pcm), position))


# In this order: each begins where the one before left the player and the
# client; one that cannot go on ends the run.
SCENARIOS = (a_16_bit_stream, status_then_folder, periodic_statuses_and_track_one,
             next_starts_track_two, pause_stops_the_audio, pause_again_resumes, remote_listens)


def sources(tmp):
    """Two sources, what our encoder makes of them, and a playlist of three
    entries (the first source twice): (state fields, playlist)."""
    src1, src2 = os.path.join(tmp, "one.wav"), os.path.join(tmp, "two.wav")
    # The host reads 3 s ahead of the stream (the rings), and a track's
    # stream ends when the host closes it: give each track room.
    e2e.make_source(src1, 20, "150-4000")
    e2e.make_source(src2, 24, "3000-200")
    exp1, _ = e2e.expected_blocks(src1, tmp, "one")
    exp2, dec2 = e2e.expected_blocks(src2, tmp, "two")
    playlist = os.path.join(tmp, "playlist.txt")
    with open(playlist, "w", encoding="latin-1") as f:
        f.write("20\tTrack One\t%s\n" % e2e.winpath(src1))
        f.write("24\tTrack Two\t%s\n" % e2e.winpath(src2))
        f.write("20\tTrack Three\t%s\n" % e2e.winpath(src1))
    return dict(exp1=exp1, exp2=exp2, dec2=dec2), playlist


def run(report, tmp):
    expected, playlist = sources(tmp)
    started = e2e.play_playlist(report, tmp, playlist, "--stdin", "--seconds", "150")
    if not started:
        return
    log, host = started
    s = SimpleNamespace(report=report, tmp=tmp, log=log, host=host, client=None, **expected)
    try:
        e2e.run_scenarios(SCENARIOS, s)
    finally:
        if s.client:
            s.client.close()
        e2e.quit_hostsim(report, host, log)


def main():
    return e2e.test_main(run, (e2e.DLL, e2e.HOSTSIM, BLOCKS_TOOL, REMOTE))


if __name__ == "__main__":
    sys.exit(main())
