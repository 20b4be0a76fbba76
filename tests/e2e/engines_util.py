"""Pieces of the tests that put other engines behind the plugin (the
bridge's WebSocket clients, Snapcast, Icecast): child programs whose output
is read line by line, free loopback ports, and a spectral look at PCM.
Every wait is bounded."""
import json
import math
import queue
import re
import shutil
import socket
import struct
import subprocess
import threading
import time
import urllib.request

import e2e_util as e2e

REMOTE = e2e.NATIVE / "client/orvanta-remote"
RATE = 44100
FRAME_BYTES = 4  # s16le stereo


class Skip(Exception):
    """The engine cannot run here; the message says why."""


def engine_test_main(programs, prefix, run):
    """main() of an engine's test: skipped, saying why, when one of programs
    is missing or run raises Skip; else run in the Wine environment."""
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        print("SKIP: %s not installed (./run setup installs %s)" %
              (", ".join(missing), "it" if len(missing) == 1 else "them"))
        return e2e.SKIPPED
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    try:
        return e2e.run_in_wine(prefix, run)
    except Skip as why:
        print("SKIP: %s" % why)
        return e2e.SKIPPED


def free_tcp_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Child:
    """A program whose standard output (and, unless kept apart, its
    standard error) is read line by line into a log file as it comes."""

    def __init__(self, args, log_path, stdout_lines=True, env=None, stdin=subprocess.DEVNULL):
        self.log = open(log_path, "w")
        self.lines = queue.Queue()
        self.all = []
        self.proc = subprocess.Popen([str(a) for a in args], stdin=stdin,
                                     stdout=subprocess.PIPE if stdout_lines else self.log,
                                     stderr=subprocess.STDOUT, text=True, env=env)
        self.thread = None
        if stdout_lines:
            self.thread = threading.Thread(target=self._read, daemon=True)
            self.thread.start()

    def _read(self):
        for line in self.proc.stdout:
            self.log.write(line)
            self.log.flush()
            self.all.append(line.rstrip("\n"))
            self.lines.put(line.rstrip("\n"))

    def wait_line(self, pattern, timeout):
        """The first line (from now on) that matches pattern, or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            m = re.search(pattern, line)
            if m:
                return m

    def running(self):
        return self.proc.poll() is None

    def stop(self, sig=2):
        """Ends the program with sig (SIGINT: as Ctrl-C would); its exit code."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        if self.thread:
            self.thread.join(5)
        self.log.close()
        return self.proc.returncode


def start_bridge(tmp, name="bridge", extra=()):
    """orvanta-remote web on a loopback port of its own: (child, page URL),
    or (child, None) when it printed no URL in bounds."""
    port = free_tcp_port()
    bridge = Child([REMOTE, "web", "--listen", "127.0.0.1:%d" % port] + list(extra),
                   "%s/%s.log" % (tmp, name))
    m = bridge.wait_line(r"web: open (http://\S+)", 10)
    return bridge, m.group(1) if m else None


def tone_player_and_bridge(tmp, titles, entry_seconds, seconds):
    """hostsim playing the looping tone (440 Hz left, 660 Hz right) under an
    entry of entry_seconds per title, quitting after seconds, and
    orvanta-remote web as its client: (log, host, bridge, page URL or None)."""
    log, host = e2e.tone_player(tmp, titles, entry_seconds=entry_seconds, seconds=seconds)
    bridge, url = start_bridge(tmp)
    return log, host, bridge, url


def bridge_serves(report, log, host, bridge, url):
    """Checks (bounded) that hostsim opened a stream and that the bridge
    serves it."""
    return e2e.stream_opened(report, log, host) and \
        report.check(url and bridge.wait_line(r"answers", 15), "the bridge serves", str(url))


def the_player_and_bridge_serve(s):
    """A scenario of the engines' tests (s: their state): hostsim opens a
    stream, and the bridge, its client, serves it."""
    return bridge_serves(s.report, s.log, s.host, s.bridge, s.url)


def bridge_status(url):
    """The bridge's /status.json (url: its page), or {} when it does not answer."""
    try:
        with urllib.request.urlopen(url.rstrip("/") + "/status.json", timeout=2) as r:
            return json.loads(r.read().decode())
    except (OSError, ValueError):
        return {}


def channels(pcm):
    """s16le stereo bytes to (left, right) lists of samples."""
    n = len(pcm) // FRAME_BYTES
    values = struct.unpack("<%dh" % (2 * n), pcm[:n * FRAME_BYTES])
    return list(values[0::2]), list(values[1::2])


def goertzel(samples, hz, rate=RATE):
    """The power of one frequency in samples."""
    w = 2.0 * math.pi * hz / rate
    c = 2.0 * math.cos(w)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


def tone_dominates(samples, hz, others, ratio=100.0):
    """Whether hz carries at least ratio times the power of every other
    frequency in others: (ok, detail)."""
    p = goertzel(samples, hz)
    worst = max(goertzel(samples, o) for o in others)
    return p > ratio * max(worst, 1.0), "%.0f Hz %.3g, strongest other %.3g" % (hz, p, worst)


def aligned_overlap(a, b, step=e2e.BLOCK_SAMPLES * FRAME_BYTES):
    """Where b's first block sits in a (a byte offset, multiple of step), and
    how many bytes from there agree with b: (offset, equal bytes) or None."""
    if len(b) < step:
        return None
    head = b[:step]
    at = 0
    while True:
        at = a.find(head, at)
        if at < 0:
            return None
        if at % FRAME_BYTES == 0:
            n = min(len(a) - at, len(b))
            return at, n if a[at:at + n] == b[:n] else _common_prefix(a[at:at + n], b[:n])
        at += 1


def _common_prefix(x, y):
    n = 0
    while n < len(x) and x[n] == y[n]:
        n += 1
    return n
