#!/usr/bin/env python3
"""The player's state as orvanta-remote tells it, against the real plugin
in hostsim under Wine on 127.0.0.1 (listeners_util.py). It requires:
  - listen's transcript prints the folder once, and --json each status once;
  - status prints the playlist in its order, whatever window the plugin
    sends; send next prints the next entry playing (not the moment between
    the tracks), send pause and send stop print paused and stopped;
  - on a terminal, space pauses and resumes with pause (never play), and
    plays once the player is stopped; the live line shows each state.
Every wait is bounded; hostsim and every client are stopped here.
"""
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time

import e2e_util as e2e
import listeners_util as lu
from listeners_util import Listen, REMOTE, remote, text


def transcript(report, tmp):
    listen = Listen(tmp, "transcript", "listen", "--seconds", "7")
    code, out = listen.finish()
    folders = re.findall(r"^\[ *[\d.]+\] folder .*$", out, re.M)
    report.check(code == 0 and len(folders) == 1 and folders[0].endswith("folder 2 entries | 0. Jazz | 1. Rock"),
                 "listen's transcript prints the folder once, in its order",
                 "\n".join(folders[:4]))
    r = remote("listen", "--json", "--seconds", "5")
    statuses = [line for line in text(r.stdout).splitlines() if '"type":"status"' in line]
    repeated = [a for a, b in zip(statuses, statuses[1:])
                if json.loads(a).get("position_ms") == json.loads(b).get("position_ms")]
    report.check(r.returncode == 0 and statuses and not repeated,
                 "listen --json prints each status once, the first too", "\n".join(statuses[:3]))


def states(report, log):
    for _ in range(3):  # the plugin's window of titles starts elsewhere each time
        r = remote("status")
        out = text(r.stdout)
        report.check(r.returncode == 0 and out.rstrip().endswith(
            "playlist: 1. Track One | 2. Track Two | 3. Track Three"),
            "status: the playlist in its order", out.strip())
    mark = len(log.events)
    r = remote("send", "next")
    out = text(r.stdout)
    played = log.wait_for(lambda e: e.name == "play" and e.int("index") == 1, 3, start=mark)
    report.check(r.returncode == 0 and played and '"Track Two"' in out and " playing " in out
                 and "entry 2 of 3" in out,
                 "send next: the state printed is entry 2 playing", out.strip())
    for button, word in (("pause", " paused "), ("pause", " playing "), ("stop", " stopped ")):
        r = remote("send", button)
        out = text(r.stdout)
        report.check(r.returncode == 0 and word in out,
                     "send %s: the state printed says%s" % (button, word.rstrip()), out.strip())
    r = remote("status", "--json")
    try:
        j = json.loads(text(r.stdout))
    except ValueError:
        j = {}
    report.check(j.get("state") == "stopped" and j.get("paused") is False,
                 "status --json while stopped: stopped, not paused", text(r.stdout).strip())
    remote("send", "play")


def keys(report, log):
    """listen on a terminal: space pauses and resumes (pause both times,
    never play), s stops, space then plays; the live line shows each state."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(str(REMOTE), [str(REMOTE), "listen"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    seen = b""

    def read_until(pattern, timeout):
        nonlocal seen
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            # The live line as last drawn: after the last carriage return.
            if re.search(pattern, seen.rsplit(b"\r", 1)[-1]):
                return True
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    seen += os.read(fd, 4096)
                except OSError:
                    break
        return False

    try:
        report.check(read_until(rb"^> ", 10), "listen on a terminal shows the player playing")
        log.poll()
        scanned = len(log.events)  # the player's buttons from here on, each taken once

        def next_button():
            nonlocal scanned
            e = log.wait_for(lambda e: e.name == "command" and 40044 <= e.int("id") <= 40048, 5,
                             start=scanned)
            if e is not None:
                scanned = log.events.index(e) + 1
            return e
        for key, button, line in ((b" ", e2e.BUTTON_PAUSE, rb"^\|\|"), (b" ", e2e.BUTTON_PAUSE, rb"^> "),
                                  (b"s", e2e.BUTTON_STOP, rb"^\[\]"), (b" ", e2e.BUTTON_PLAY, rb"^> ")):
            os.write(fd, key)
            pressed = next_button()
            shown = read_until(line, 3)
            report.check(pressed is not None and pressed.int("id") == button and shown,
                         "the %r key pressed %d, and the live line then shows %s"
                         % (key.decode(), button, line.decode()),
                         "%s; %r" % (pressed, seen.rsplit(b"\r", 1)[-1][:60]))
        os.write(fd, b"q")
    finally:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            read_until(rb"^$", 0.1)
        else:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)


def state_told(report, tmp, log):
    transcript(report, tmp)
    states(report, log)
    keys(report, log)


def main():
    return lu.main(state_told, "orvanta-remote-state-e2e-")


if __name__ == "__main__":
    sys.exit(main())
