#!/usr/bin/env python3
"""The player's inputs as they write, end to end: nothing they give is lost.

The player's inputs do not offer a Write again: in_wave (and in_flac and
in_mp4 through their output helper) wait for CanWrite to exceed one
576-frame chunk, let the user's DSP plugins make up to twice as many
samples of it, and write it all; in_mp3 waits for room for a frame (twice
that with a DSP active) and writes it in two Writes; neither looks at
Write's answer. hostsim plays an 8 s track in each style through the real
DLL, with a DSP stage that doubles (a tempo halved) or halves it, and with
in_vorbis's end of stream, Write(buffer, 0). For each it requires:
  - the track played out, and no Write was refused;
  - the pass-through (out_probe) got every Write whole and once: the same
    number of Writes with data, and exactly the bytes hostsim wrote;
  - orvanta-remote listen heard the whole of it: the blocks of the DSP's
    output length, none lost, none half.
"""
import sys
import wave
from pathlib import Path

import e2e_util as e2e
import player_run

TRACK_SECONDS = 8.0

# (name, hostsim's arguments, rate, how the DSP stage scales the length)
CASES = [
    ("wave-double", ["--input", "wave", "--dsp", "double"], 44100, 2.0),
    ("mp3-halve-48k", ["--input", "mp3", "--dsp", "halve"], 48000, 0.5),
    ("mp3-double-48k", ["--input", "mp3", "--dsp", "double"], 48000, 2.0),
    ("wave-vorbis-end", ["--input", "wave", "--end-with-buffer"], 44100, 1.0),
]


def check_case(report, tmp, name, args, rate, scale):
    wav = Path(tmp) / ("%s.wav" % name)
    e2e.write_tone_wav(wav, TRACK_SECONDS, rate=rate)
    with wave.open(str(wav), "rb") as w:
        frames = w.getnframes()
    heard_seconds = frames * scale / rate
    got = player_run.play(tmp, name, wav, args,
                          listen_seconds=heard_seconds + 8, quit_after=heard_seconds + 20)
    end = got.last("decode-end")
    report.check(end is not None and end.fields.get("reason") == "played-out"
                 and end.int("refused") == 0,
                 "%s: the track played out, no Write refused" % name, repr(end))
    written = end.int("bytes", -1) if end is not None else -1
    writes_with_data = [w for w in got.probe_writes() if " fnv=" in w]
    host_writes = end.int("writes", 0) - 1 if end is not None else -1  # less the end's
    report.check(len(got.probe_bytes) == written and len(writes_with_data) == host_writes,
                 "%s: the pass-through got every Write whole and once" % name,
                 "%d bytes of %d written, %d Writes of %d" % (len(got.probe_bytes), written,
                                                             len(writes_with_data), host_writes))
    want_blocks = int(frames * scale * 44100 / rate) // 2048
    s = got.summary
    report.check(s is not None and s[0] >= want_blocks - 2 and s[1] == 0 and s[3] == 0,
                 "%s: the client heard all of it (%d blocks), none lost or half" % (name, want_blocks),
                 str(s) if s else got.listen_text[-300:])


def run(report, tmp):
    if not report.check(player_run.set_pass_through(e2e.winpath(player_run.PROBE)),
                        "PassThru names the probe"):
        return
    for name, args, rate, scale in CASES:
        check_case(report, tmp, name, args, rate, scale)


def main():
    return e2e.test_main(e2e.keeping_setting("PassThru", run),
                         (e2e.DLL, e2e.HOSTSIM, player_run.REMOTE, player_run.PROBE),
                         "e2e-player-inputs-")


if __name__ == "__main__":
    sys.exit(main())
