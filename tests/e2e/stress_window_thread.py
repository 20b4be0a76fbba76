#!/usr/bin/env python3
"""The player's window thread calls the output while its decode thread
writes, for a minute, under Wine.

The player's fade-out stop pauses and flushes on its window thread, in_midi
flushes there as it resumes, in_mp3, in_vorbis and in_mod pause there, and
the volume and pan sliders and the position display call in from there too.
hostsim (--window-stress 1) makes one of those calls every millisecond on
its main thread (Flush, Pause(1), Pause(0), SetVolume, SetPan,
GetOutputTime, GetWrittenTime) while its decode thread plays a 48 kHz
track over and over (so the resampler works under the Writes) in in_mp3's
way, with a doubling DSP stage (Writes beyond CanWrite's answer), for
62 s; then hostsim stops and quits as the player does. It requires:
  - hostsim ran the whole 62 s and exited with code 0: no crash, no hang;
  - the window thread made its calls all along;
  - no Write was refused, and the stop joined the decode thread;
  - the pass-through got every Write whole and once;
  - the client got audio, no block lost or half.
"""
import sys
import wave
from pathlib import Path

import e2e_util as e2e
import player_run

TRACK_SECONDS = 5.0  # played again and again
RUN_SECONDS = 62
RATE = 48000


def run(report, tmp):
    if not report.check(player_run.set_pass_through(e2e.winpath(player_run.PROBE)),
                        "PassThru names the probe"):
        return
    wav = Path(tmp) / "tone48k.wav"
    e2e.write_tone_wav(wav, TRACK_SECONDS, rate=RATE)
    got = player_run.play(tmp, "stress", wav, ["--input", "mp3", "--dsp", "double", "--loop",
                                               "--window-stress", "1"],
                          listen_seconds=RUN_SECONDS + 10, quit_after=RUN_SECONDS)
    exit_event = got.last("exit")
    report.check(exit_event is not None and exit_event.int("code") == 0
                 and exit_event.ms >= RUN_SECONDS * 1000,
                 "hostsim ran %d s and exited with code 0" % RUN_SECONDS, repr(exit_event))
    steps = got.last("stress-end")
    report.check(steps is not None and steps.int("steps", 0) >= 1000,
                 "the window thread called the output all along", repr(steps))
    end = got.last("decode-end")
    joined = got.last("stop-joined")
    report.check(end is not None and end.fields.get("reason") == "stopped"
                 and end.int("refused") == 0 and joined is not None,
                 "no Write refused, the stop joined the decode thread", "%r; %r" % (end, joined))
    written = end.int("bytes", -1) if end is not None else -1
    report.check(len(got.probe_bytes) == written,
                 "the pass-through got every Write whole and once",
                 "%d bytes of %d" % (len(got.probe_bytes), written))
    s = got.summary
    report.check(s is not None and s[0] > 0 and s[1] == 0 and s[3] == 0,
                 "the client got audio, no block lost or half",
                 str(s) if s else got.listen_text[-300:])


def main():
    return e2e.test_main(e2e.keeping_setting("PassThru", run),
                         (e2e.DLL, e2e.HOSTSIM, player_run.REMOTE, player_run.PROBE),
                         "e2e-window-stress-")


if __name__ == "__main__":
    sys.exit(main())
