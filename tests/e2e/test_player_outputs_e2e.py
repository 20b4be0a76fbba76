#!/usr/bin/env python3
"""A pass-through the player loaded too, end to end.

The player loads every out_*.dll of its Plugins folder at its start
(out_ds, out_wave and out_disk first), gives each record the DLL's
instance, Inits it before its main window exists, hands every record the
window afterwards, and Quits them all at exit. hostsim does the same with
a Plugins folder of the test's own: a copy of the DLL as out_orvanta.dll
and two copies of out_probe, as out_wave.dll (loaded before us) and
out_zprobe.dll (after us), in strict mode: each copy logs an error for a
second Init, a Quit without an Init, and any call but Init made without a
window. With each copy as the pass-through in turn, and with a probe
outside the folder, which only we load, it requires:
  - every probe copy had exactly one Init and one Quit, and no error;
  - the pass-through got the whole track (its bytes are hostsim's);
  - the probe outside the folder got its instance before its Init.
"""
import re
import shutil
import sys
from pathlib import Path

import e2e_util as e2e
import player_run

COPIES = ("out_wave.dll", "out_zprobe.dll")


def counts(lines, dll):
    mine = [line for line in lines if line.endswith(" dll=" + dll)]
    return (sum(1 for line in mine if line.startswith("Init ")),
            sum(1 for line in mine if line.startswith("Quit")))


def scenario(report, tmp, folder, wav, name, pass_through, outside):
    if not report.check(player_run.set_pass_through(e2e.winpath(pass_through)),
                        "%s: PassThru names %s" % (name, pass_through.name)):
        return
    got = player_run.play(tmp, name, wav, [], listen_seconds=8, quit_after=20,
                          probe_env={"ORV_PROBE_STRICT": "1"},
                          plugin=folder / "out_orvanta.dll")
    inits = [e.text for e in got.events if e.name == "output-init"]
    report.check(sorted(i.lower() for i in inits) == sorted(["out_orvanta.dll"] + list(COPIES))
                 and inits[0].lower() == "out_wave.dll",
                 "%s: hostsim loaded every out_*.dll of the folder, out_wave.dll first" % name,
                 str(inits))
    errors = [line for line in got.probe_lines if line.startswith("error")]
    report.check(not errors, "%s: no probe saw a second Init or Quit, or a call without a window"
                 % name, "; ".join(errors[:4]))
    for dll in COPIES + ((pass_through.name,) if outside else ()):
        report.check(counts(got.probe_lines, dll) == (1, 1),
                     "%s: %s had one Init and one Quit" % (name, dll),
                     "Init, Quit: %s" % (counts(got.probe_lines, dll),))
    end = got.last("decode-end")
    written = end.int("bytes", -1) if end is not None else -1
    report.check(len(got.probe_bytes) == written > 0,
                 "%s: the pass-through got the whole track" % name,
                 "%d bytes of %d" % (len(got.probe_bytes), written))
    if outside:
        init = [line for line in got.probe_lines
                if line.startswith("Init ") and line.endswith(" dll=" + pass_through.name)]
        report.check(init and not re.search(r"instance=0+ ", init[0] + " "),
                     "%s: our own pass-through got its instance before its Init" % name,
                     str(init[:1]))


def run(report, tmp):
    folder = Path(tmp) / "Plugins"
    folder.mkdir()
    shutil.copy(e2e.DLL, folder / "out_orvanta.dll")
    for copy in COPIES:
        shutil.copy(player_run.PROBE, folder / copy)
    wav = Path(tmp) / "tone.wav"
    e2e.write_tone_wav(wav, 2.0)
    scenario(report, tmp, folder, wav, "player-loaded-before", folder / "out_wave.dll", False)
    scenario(report, tmp, folder, wav, "player-loaded-after", folder / "out_zprobe.dll", False)
    scenario(report, tmp, folder, wav, "ours-alone", player_run.PROBE, True)


def main():
    return e2e.test_main(e2e.keeping_setting("PassThru", run),
                         (e2e.DLL, e2e.HOSTSIM, player_run.REMOTE, player_run.PROBE),
                         "e2e-player-outputs-")


if __name__ == "__main__":
    sys.exit(main())
