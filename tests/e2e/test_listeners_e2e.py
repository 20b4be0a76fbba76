#!/usr/bin/env python3
"""Several clients of one plugin, and the player's state as orvanta-remote
tells it, against the real plugin in hostsim under Wine on 127.0.0.1. It
requires:
  - two listens: the one that came second says once that another listener
    keeps taking the stream and what to do, and leaves it; the first keeps
    nearly every block and says the stream was taken no more than twice;
  - orvanta-remote web and a listen: the listen leaves the stream to the
    bridge, and the bridge logs losing the stream and asking for it back;
  - a one-shot status from elsewhere costs a listen at most half a second;
  - status prints the playlist in its order, whatever window the plugin
    sends; send next prints the next entry playing (not the moment between
    the tracks), send pause and send stop print paused and stopped;
  - listen's transcript prints the folder once, and --json each status once;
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
import socket
import struct
import subprocess
import sys
import termios
import time
import urllib.request

import e2e_util as e2e

REMOTE = e2e.NATIVE / "client/orvanta-remote"
BLOCKS_PER_SECOND = 44100 / e2e.BLOCK_SAMPLES
SUMMARY = re.compile(r"^summary: (\d+) blocks received, (\d+) lost", re.M)
TITLES = ("Track One", "Track Two", "Track Three")
KEEPS_TAKING = "another listener keeps taking the stream"
TAKEN = "another client took the stream"


def remote(*args, timeout=30):
    return subprocess.run([str(REMOTE)] + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)


def text(b):
    return b.decode("latin-1", "replace")


class Listen:
    """orvanta-remote listen in the background, its transcript in a file."""

    def __init__(self, tmp, name, *args):
        self.path = os.path.join(tmp, name + ".txt")
        self.file = open(self.path, "wb")
        self.proc = subprocess.Popen([str(REMOTE)] + list(args), stdin=subprocess.DEVNULL,
                                     stdout=self.file, stderr=subprocess.STDOUT)

    def says(self, pattern, timeout, count=1):
        """Whether the transcript shows pattern (count times) within timeout seconds."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with open(self.path, "rb") as f:
                if len(re.findall(pattern, f.read().decode("latin-1"), re.M)) >= count:
                    return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def finish(self, timeout=30):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait(10)
        self.file.close()
        return code, open(self.path, "rb").read().decode("latin-1")


def notices(out):
    return "; ".join(line for line in out.splitlines() if "another" in line or "back" in line)


def blocks(out):
    m = SUMMARY.search(out)
    return int(m.group(1)) if m else -1


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def bridge_streams(port, timeout, want=20):
    """Whether the bridge at port has had want blocks within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/status.json" % port, timeout=2) as r:
                if (json.loads(r.read()).get("stream") or {}).get("blocks", 0) > want:
                    return True
        except (OSError, ValueError):
            pass
        time.sleep(0.1)
    return False


def two_listens(report, tmp):
    first = Listen(tmp, "first", "listen", "--seconds", "20")
    # The first has listened for a while (three statuses, 2 s apart) when
    # the second comes.
    report.check(first.says(r'\] status "', 15, count=3),
                 "the first listen has heard the plugin for a while")
    second = Listen(tmp, "second", "listen", "--seconds", "8")
    code2, out2 = second.finish()
    code1, out1 = first.finish()
    report.check(code1 == 0 and code2 == 0, "both listens ended well", "exit %s, %s" % (code1, code2))
    report.check(out2.count(KEEPS_TAKING) == 1 and "orvanta-remote web" in out2
                 and out1.count(KEEPS_TAKING) == 0,
                 "the second listen said once that another listener keeps taking the stream, and "
                 "what to do; the first did not", notices(out1) + " / " + notices(out2))
    got = blocks(out1)
    report.check(got >= 0.85 * 20 * BLOCKS_PER_SECOND and out1.count(TAKEN) <= 2,
                 "the first listen kept the stream (%d blocks in 20 s) and said it was taken at "
                 "most twice" % got, out1[-900:])


def bridge_and_listen(report, tmp):
    port = free_tcp_port()
    log_path = os.path.join(tmp, "bridge.txt")
    with open(log_path, "wb") as log:
        bridge = subprocess.Popen([str(REMOTE), "web", "--listen", "127.0.0.1:%d" % port,
                                   "--seconds", "14"], stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT)
        try:
            # The bridge has had the stream for a while (4 s) when the listen comes.
            report.check(bridge_streams(port, 20, want=4 * BLOCKS_PER_SECOND),
                         "the bridge gets the stream")
            listen = Listen(tmp, "beside-bridge", "listen", "--seconds", "7")
            code, out = listen.finish()
            bridge.wait(30)
        finally:
            if bridge.poll() is None:
                bridge.kill()
                bridge.wait(10)
    said = open(log_path, "rb").read().decode("latin-1")
    report.check(code == 0 and out.count(KEEPS_TAKING) == 1 and KEEPS_TAKING not in said,
                 "a listen beside orvanta-remote web leaves the stream to the bridge, saying so once",
                 notices(out) + " / " + notices(said))
    report.check(re.search(r"^web: %s.*asked for it back" % TAKEN, said, re.M) is not None,
                 "the bridge logged losing the stream and asking for it back", said[-600:])


def one_shot(report, tmp):
    listen = Listen(tmp, "one-shot", "listen", "--seconds", "10")
    report.check(listen.says(r'\] status "', 10), "the listen hears the plugin")
    r = remote("status")
    code, out = listen.finish()
    m = SUMMARY.search(out)
    got, lost = (int(m.group(1)), int(m.group(2))) if m else (-1, -1)
    # What the status cost shows as the slots it left empty: the plugin sent
    # that audio to the status's sender until the listen asked again. The
    # time the listen takes to start (longer on a loaded machine) is not
    # counted against it; 8 of the 10 s heard rule out a stream lost for good.
    report.check(r.returncode == 0 and code == 0 and KEEPS_TAKING not in out and
                 0 <= lost <= 0.5 * BLOCKS_PER_SECOND + 3 and got >= 8 * BLOCKS_PER_SECOND,
                 "a status from elsewhere cost the listen at most half a second (%d blocks "
                 "in 10 s, %d lost)" % (got, lost), out[-600:])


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


def run(report, tmp):
    src = os.path.join(tmp, "long.wav")
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", src, "synth", "120",
                    "sine", "200-3000", "vol", "0.6"], check=True)
    playlist = os.path.join(tmp, "playlist.txt")
    with open(playlist, "w", encoding="latin-1") as f:
        for title in TITLES:
            f.write("120\t%s\t%s\n" % (title, e2e.winpath(src)))
    # A browser root of two folders, so that the folder datagrams hold names.
    music = os.path.join(tmp, "Music")
    for name in ("Jazz", "Rock"):
        os.makedirs(os.path.join(music, name))
    r = e2e.wine(["reg", "add", e2e.SETTINGS_KEY, "/v", "RootBrowser", "/t", "REG_SZ", "/d",
                  e2e.winpath(music) + "\\", "/f"])
    if not report.check(r.returncode == 0, "RootBrowser set before the plugin starts",
                        r.stderr.strip()):
        return
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free" % e2e.REMOTE_PORT):
        return
    log, host = e2e.hostsim_playing(tmp, playlist, 240)
    try:
        if not e2e.stream_opened(report, log, host):
            return
        two_listens(report, tmp)
        bridge_and_listen(report, tmp)
        one_shot(report, tmp)
        transcript(report, tmp)
        states(report, log)
        keys(report, log)
    finally:
        host.send("quit")
        host.stop()


def main():
    return e2e.test_main(e2e.keeping_setting("RootBrowser", run), (e2e.DLL, e2e.HOSTSIM, REMOTE),
                         "orvanta-listeners-e2e-")


if __name__ == "__main__":
    sys.exit(main())
