#!/usr/bin/env python3
"""Sources of other formats than 44.1 kHz 16-bit stereo, end to end.

hostsim plays a playlist of WAV files through build/win32/Out_Orvanta.dll
under Wine, announcing each file's format to Open as a player does: 44.1 kHz
16-bit stereo (the reference), 48 kHz stereo and 22.05 kHz mono, then a
12-bit file, which Open must refuse. Beside it, each in a slot of its own,
the reference and 8-bit and 24-bit stereo (test_formats_depth_e2e.py), a
20 kHz tone at 48 kHz and 96 kHz 24-bit stereo (_high_e2e.py), 48 kHz 5.1
(_surround_e2e.py), with the same checks. orvanta-remote listens
throughout. It requires, for each playable source:
  - the host fed at the file's own rate, within 0.5% (from hostsim's timing
    lines, after the rings' first fill and before the end of the file);
  - the remote's decoded stream against sox's own conversion of the file to
    44.1 kHz 16-bit stereo: an SNR within 3 dB of the reference track's
    (which measures the ADPCM alone); for 5.1, whose mix to stereo is the
    plugin's own, audio heard for the whole track;
  - the status datagrams showing it playing;
  - for a 20 kHz tone from a 48 kHz source, the level sox's conversion has,
    within 1 dB (the top of the band is kept, not rolled off);
and for the 12-bit file a failed Open in hostsim's log.
Waits on events with bounds, never on fixed sleeps; stops hostsim itself.
"""
import math
import os
import re
import struct
import subprocess
import sys
from types import SimpleNamespace

import e2e_util as e2e

sys.path.insert(0, str(e2e.ROOT / "tools"))
import stream_snr  # noqa: E402

REMOTE = e2e.NATIVE / "client/orvanta-remote"
# Each track; the host runs 3 s ahead of the stream. Its feeding rate is
# measured over the host's timing lines, one a second: at 16 s, eleven of
# them put it within about 0.2%; at 10 s six left it within 0.45%.
SECONDS = 16
RATE_TOLERANCE = 0.005
SNR_SLACK_DB = 3.0
FILL_MS = 1500        # the rings' first fill, at the host's full speed

# (title, rate, channels, bits). The reference plays first in each run (its
# SNR is what the ADPCM alone gives); the other sources play in groups, a
# test a group, each in a slot of its own, so the groups play at once:
# test_formats_e2e.py the rates (and a 12-bit file, which Open must refuse),
# test_formats_depth_e2e.py, _high_e2e.py and _surround_e2e.py the others.
REFERENCE = ("ref-44k-16-stereo", 44100, 2, 16)
GROUPS = {
    "rates": [("48k-16-stereo", 48000, 2, 16), ("22k-16-mono", 22050, 1, 16)],
    "depth": [("44k-8-stereo", 44100, 2, 8), ("44k-24-stereo", 44100, 2, 24)],
    "high": [("48k-20k-tone", 48000, 2, 16), ("96k-24-stereo", 96000, 2, 24)],
    "surround": [("48k-16-5.1", 48000, 6, 16)],
}
SOURCES = [REFERENCE] + GROUPS["rates"]
# Tones in place of the sweep and noise, by title: their level is checked,
# not their SNR (ADPCM's figure for a lone tone near the band's top is its own).
TONES = {"48k-20k-tone": 20000}
# Sources mixed down to stereo by the plugin's own rule (centre and backs at
# -3 dB, no LFE), which sox's conversion does not follow: heard, not compared.
OWN_MIX = {"48k-16-5.1"}
LEVEL_TOLERANCE_DB = 1.0


def playing_seconds(sources):
    return SECONDS * len(sources)


def make_source(path, rate, channels, bits, tone=None):
    """A sweep and brown noise (one per channel in stereo, mixed in mono), or
    a tone of `tone` Hz."""
    if tone:
        subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits),
                        str(path), "synth", str(SECONDS), "sine", str(tone), "vol", "0.3"],
                       check=True)
        return
    synth = ["synth", str(SECONDS), "sine", "150-4000", "brownnoise"] if channels == 2 else \
        ["synth", str(SECONDS), "sine", "150-4000", "synth", str(SECONDS), "brownnoise", "mix"]
    subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits),
                    str(path)] + synth + ["vol", "0.6"], check=True)


def sox_reference(src, out):
    """sox's conversion to what the handheld hears: 44.1 kHz 16-bit stereo."""
    subprocess.run(["sox", "-R", "-D", str(src), "-r", "44100", "-c", "2", "-b", "16",
                    "-e", "signed-integer", str(out)], check=True)


def make_12bit(path, seconds=2):
    """A WAV that says 12 bits a sample (2 bytes a sample, as WAV stores it)."""

    frames = 44100 * seconds
    data = bytes(frames * 4)
    fmt = struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 12)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def minutes(text):
    """Seconds of a "M:SS.s" position."""
    m, _, sec = text.partition(":")
    return int(m) * 60 + float(sec)


def feeding_rate(events, start, end):
    """Frames a second the host wrote from `start` to `end` ms (least squares
    over its timing lines), or None with too few lines."""
    pts = [(e.ms, e.int("frames")) for e in events
           if e.name == "timing" and start <= e.ms <= end and e.int("frames") is not None]
    if len(pts) < 4:
        return None, len(pts)
    n = len(pts)
    mt = sum(t for t, _ in pts) / n
    mf = sum(f for _, f in pts) / n
    num = sum((t - mt) * (f - mf) for t, f in pts)
    den = sum((t - mt) ** 2 for t, _ in pts)
    return num / den * 1000.0, n


def tracks(events):
    """[(open event, end-of-stream event or None)] in play order."""
    out = []
    for e in events:
        if e.name == "open":
            out.append([e, None])
        elif e.name == "end-of-stream" and out and out[-1][1] is None:
            out[-1][1] = e
    return out


def the_whole_playlist(s):
    """hostsim plays the whole playlist while orvanta-remote listens."""
    wav = s.wav
    transcript = open(s.transcript, "w")
    s.remote = subprocess.Popen([str(REMOTE), "listen", "--seconds",
                                 str(playing_seconds(s.sources) + 10), "--wav", wav],
                                stdout=transcript, stderr=subprocess.STDOUT)
    ended = s.log.wait_for(lambda e: e.name == "playlist-end", playing_seconds(s.sources) + 40,
                           alive=s.host.running)
    s.report.check(ended is not None, "hostsim played the whole playlist")
    s.remote.terminate()  # it writes its summary and the WAV on SIGTERM
    s.remote.wait(20)
    transcript.close()
    s.remote = None
    return True


def every_track_opened_and_fed(s):
    """Each track opened with its file's format and fed at the file's rate;
    the 12-bit file fails Open."""
    report, log, sources = s.report, s.log, s.sources
    log.poll()
    played = tracks(log.events)
    report.check(len(played) == len(sources) + s.twelve, "every track opened",
                 "%d opens" % len(played))
    for (title, rate, channels, bits), (op, eos) in zip(sources, played):
        announced = (op.int("rate"), op.int("channels"), op.int("bits"))
        report.check(announced == (rate, channels, bits) and op.int("result", -1) >= 0,
                     "%s: Open with the file's format answered a latency" % title, op.line)
        if eos is None:
            report.check(False, "%s: the host wrote the whole file" % title)
            continue
        got, n = feeding_rate(log.events, op.ms + FILL_MS, eos.ms)
        ok = got is not None and abs(got / rate - 1) <= RATE_TOLERANCE
        report.check(ok, "%s: the host was fed at %d frames a second within 0.5%%"
                     % (title, rate), "%s frames/s over %d timing lines"
                     % ("%.1f" % got if got else "no figure", n))
    if s.twelve and len(played) > len(sources):
        op = played[len(sources)][0]
        report.check(op.int("bits") == 12 and op.int("result", 0) < 0,
                     "a 12-bit file fails Open", op.line)
    return True


def one_segment_a_track(s):
    """The remote's transcript: one stream segment a track."""
    with open(s.transcript) as f:
        s.out = f.read()
    s.segs = stream_snr.segments(s.out.splitlines())
    return s.report.check(len(s.segs) == len(s.sources), "one stream segment a track",
                          "%d: %s" % (len(s.segs), s.segs))


def what_the_handheld_hears(s):
    """Each track's segment against sox's conversion of its file: the tone at
    sox's level, the others within 3 dB of the reference track's SNR."""
    report = s.report
    channels, decoded = stream_snr.read_wav(s.wav)
    figures = []
    for (title, *_), ref, (frame, position, frames) in zip(s.sources, s.refs, s.segs):
        ref_channels, want = stream_snr.read_wav(ref)
        sig, n, k = stream_snr.energies(decoded, want, channels, frame, position, frames)
        if title in OWN_MIX:
            heard = sum(v * v for v in decoded[frame * channels:(frame + frames) * channels])
            report.check(frames / 44100 > 5 and heard > 0,
                         "%s: the handheld hears the whole track" % title,
                         "%.1f s, %.3g of energy" % (frames / 44100, heard))
            continue
        if title in TONES:
            heard = sum(v * v for v in decoded[frame * channels:(frame + k) * channels])
            level = stream_snr.db(heard, sig) if sig > 0 else -math.inf
            report.check(k / 44100 > 5 and abs(level) <= LEVEL_TOLERANCE_DB,
                         "%s: the handheld hears it at sox's level, within %.0f dB"
                         % (title, LEVEL_TOLERANCE_DB), "%+.2f dB over %.1f s" % (level, k / 44100))
            continue
        figures.append((title, stream_snr.db(sig, n), k / 44100))
    reference = figures[0][1]
    report.check(reference > 15, "the reference track's SNR", "%.1f dB over %.1f s"
                 % (reference, figures[0][2]))
    for title, snr, secs in figures[1:]:
        report.check(secs > 5 and snr >= reference - SNR_SLACK_DB,
                     "%s: the handheld hears sox's conversion of it (SNR within %.0f dB of "
                     "the reference)" % (title, SNR_SLACK_DB),
                     "%.1f dB over %.1f s, reference %.1f dB" % (snr, secs, reference))
    return True


def the_status_says_playing(s):
    """The status shows each of them playing (not the idle flag of no
    stream or a pause), while the track is well under way."""
    out = s.out
    for title, *_ in s.sources:
        mid = [m.group(2) for m in re.finditer(
            r'^\[ *[\d.]+\] status "%s" (\d+:\d+\.\d) / \S+ (playing|paused|stopped) ' %
            re.escape(title), out, re.M) if 1.0 <= minutes(m.group(1)) <= SECONDS - 4]
        s.report.check(len(mid) >= 3 and all(w == "playing" for w in mid),
                       "%s: the status says playing" % title, ", ".join(mid))
    m = re.search(r"^summary: .*$", out, re.M)
    print("   " + (m.group(0) if m else "no summary from orvanta-remote"))
    return True


# In this order: each reads what the ones before gathered; one that cannot
# go on ends the run.
SCENARIOS = (the_whole_playlist, every_track_opened_and_fed, one_segment_a_track,
             what_the_handheld_hears, the_status_says_playing)


def the_playlist(tmp, sources, twelve):
    """Every source, sox's conversion of each, the 12-bit file (twelve) and
    the playlist of them: (playlist, sox's conversions)."""
    refs = []
    playlist = os.path.join(tmp, "playlist.txt")
    with open(playlist, "w", encoding="latin-1") as f:
        for title, rate, channels, bits in sources:
            src = os.path.join(tmp, title + ".wav")
            ref = os.path.join(tmp, title + ".ref.wav")
            make_source(src, rate, channels, bits, TONES.get(title))
            sox_reference(src, ref)
            refs.append(ref)
            f.write("%d\t%s\t%s\n" % (SECONDS, title, e2e.winpath(src)))
        if twelve:
            bad = os.path.join(tmp, "twelve.wav")
            make_12bit(bad)
            f.write("2\t12-bit\t%s\n" % e2e.winpath(bad))
    return playlist, refs


def run(report, tmp, sources=SOURCES, twelve=True):
    """The sources played and checked (and the 12-bit file refused, twelve)."""
    playlist, refs = the_playlist(tmp, sources, twelve)
    started = e2e.play_playlist(report, tmp, playlist, "--stdin", "--quit-on-stop",
                                "--seconds", str(playing_seconds(sources) + 60))
    if not started:
        return
    log, host = started
    s = SimpleNamespace(report=report, log=log, host=host, refs=refs, remote=None,
                        sources=sources, twelve=twelve,
                        wav=os.path.join(tmp, "remote.wav"),
                        transcript=os.path.join(tmp, "listen.txt"))
    try:
        e2e.run_scenarios(SCENARIOS, s)
    finally:
        if s.remote is not None:
            s.remote.kill()
            s.remote.wait(10)
        host.send("quit")
        host.stop()


def main(group="rates"):
    """One group's run after the reference (the rates' with the 12-bit file)."""
    sources, twelve = [REFERENCE] + GROUPS[group], group == "rates"
    return e2e.test_main(lambda report, tmp: run(report, tmp, sources, twelve),
                         (e2e.DLL, e2e.HOSTSIM, REMOTE))


if __name__ == "__main__":
    sys.exit(main())
