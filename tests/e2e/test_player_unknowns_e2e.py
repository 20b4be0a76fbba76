#!/usr/bin/env python3
"""The unknowns the player answers, end to end: the position is -1 while
stopped and the length -1 s for an entry whose length it does not know (a
stream). hostsim answers so; the status datagram carries them as the
player gave them (-1 ms, -1000 ms), and orvanta-remote shows them as
unknown ("-"), never as a negative time:
  - status --json while stopped: position_ms -1, length_ms -1000;
  - status while stopped: " - / - ";
  - status while the stream plays: a position, the length still "-".
"""
import json
import re
import subprocess
import sys
from pathlib import Path

import e2e_util as e2e

REMOTE = e2e.NATIVE / "client/orvanta-remote"


def status(*args):
    p = subprocess.run([str(REMOTE)] + list(args) + ["status"], capture_output=True, text=True,
                       timeout=20)
    return p.returncode, p.stdout.strip()


def run(report, tmp):
    tmp = Path(tmp)
    host_log = tmp / "hostsim.log"
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--entry", "?:A stream",
                        "--log", e2e.winpath(host_log), "--no-play", "--stdin"],
                       tmp / "hostsim.out")
    log = e2e.EventLog(host_log)
    try:
        if not report.check(log.wait_for(lambda e: e.name == "init", 60, alive=host.running),
                            "hostsim ran Init"):
            return
        code, out = status("--json")
        try:
            seen = json.loads(out.splitlines()[-1])
        except (ValueError, IndexError):
            seen = {}
        report.check(code == 0 and seen.get("position_ms") == -1
                     and seen.get("length_ms") == -1000,
                     "stopped: the datagram carries position -1 and length -1000", out[-300:])
        code, out = status()
        report.check(code == 0 and " - / - " in out and not re.search(r"-\d", out),
                     "stopped: both shown as unknown, none negative", out[-300:])
        host.send("play")
        log.wait_for(lambda e: e.name == "open", 20, alive=host.running)
        code, out = status()
        report.check(code == 0 and re.search(r" \d+:\d\d\.\d / - ", out)
                     and not re.search(r"-\d", out),
                     "playing: a position, the length unknown", out[-300:])
    finally:
        host.send("quit")
        host.stop()


def main():
    return e2e.test_main(run, (e2e.DLL, e2e.HOSTSIM, REMOTE), "e2e-player-unknowns-")


if __name__ == "__main__":
    sys.exit(main())
