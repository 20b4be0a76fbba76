#!/usr/bin/env python3
"""orvanta-remote icecast against an Icecast server that takes the source
and then stops reading (all on 127.0.0.1, bounded in time):

  - with --seconds N the command ends near N s all the same;
  - SIGINT ends it within a second, the server still not reading;
  - it says the server stopped taking the stream;
  - ffmpeg, its encoder, runs without the password in its environment;
  - a password in the URL brings a warning;
  - its "title:" line shows a title's escape sequences, never runs them.

  icecast_stall_test.py PROGRAM [--measure]
--measure prints the end times only and checks nothing (for a build that
may still hang). Ends with "N passed, N failed"."""
import os
import signal
import socket
import subprocess
import sys
import threading
import time

PASSWORD = "stall-secret-4b1d"
STATUS_BYTES = 1032
BLOCK = 2048  # samples of a block
SPEED = 30
SECONDS = 15  # the socket is full well before


# A title as anyone with a file in the library can make it.
HOSTILE = b"T\x1b]0;PWNED\x07\x1b[2J\x1b[1;31mRED\r\nforged line"


def status_datagram(title=HOSTILE):
    d = bytearray(STATUS_BYTES)
    d[3] = 0x40  # a control datagram: the status
    d[20] = len(title)
    d[21:21 + len(title)] = title
    return bytes(d)


def audio_datagram(position, first):
    """Silence, as ADPCM: a position, the first channel's mark, no header."""
    d = bytearray(STATUS_BYTES)
    d[0:4] = (position % (1 << 30)).to_bytes(4, "little")
    if first:
        d[3] |= 0x80
    return bytes(d)


class FakePlugin:
    """Answers every command with a status, and streams silence at
    SPEED times the pace of play: the source's encoder turns out MP3 as
    fast, so a server that stops reading fills the socket's buffers
    within seconds instead of minutes."""

    def __init__(self, seconds):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.end = time.time() + seconds
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        peer, position, started = None, 0, None
        self.sock.settimeout(0.005)
        while time.time() < self.end:
            try:
                _, peer = self.sock.recvfrom(2048)
                self.sock.sendto(status_datagram(), peer)
                started = started or time.time()
            except socket.timeout:
                pass
            except OSError:
                return
            if not started:
                continue
            due = int((time.time() - started) * SPEED * 44100 / BLOCK)
            try:
                while position < due * BLOCK:
                    self.sock.sendto(audio_datagram(position, True), peer)
                    self.sock.sendto(audio_datagram(position, False), peer)
                    position += BLOCK
            except OSError:
                pass


class StalledServer:
    """Takes the source's request, answers 200 and never reads again."""

    def __init__(self, seconds):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.end = time.time() + seconds
        self.held = []
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        while time.time() < self.end and len(self.held) < 50:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(2)
            head = b""
            try:
                while b"\r\n\r\n" not in head and len(head) < 65536:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    head += chunk
                conn.sendall(b"HTTP/1.0 200 OK\r\n\r\n")
            except OSError:
                pass
            self.held.append(conn)  # open, and never read again


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def environ_of(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return f.read()
    except OSError:
        return None


def run(program, extra, interrupt_at=None, bound=60, in_url=False):
    plugin, server = FakePlugin(bound), StalledServer(bound)
    env = dict(os.environ, ORVANTA_ICECAST_PASSWORD=PASSWORD)
    credentials = ""
    if in_url:
        env.pop("ORVANTA_ICECAST_PASSWORD")
        credentials = "source:%s@" % PASSWORD
    args = [program, "icecast", "http://%s127.0.0.1:%d/stall.mp3" % (credentials, server.port),
            "--host", "127.0.0.1", "--port", str(plugin.port)] + extra
    start = time.time()
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    encoder_env = None
    interrupted = None
    while p.poll() is None and time.time() - start < bound:
        if encoder_env is None:
            for c in children(p.pid):
                encoder_env = environ_of(c)
        if interrupt_at is not None and interrupted is None and time.time() - start >= interrupt_at:
            p.send_signal(signal.SIGINT)
            interrupted = time.time()
        time.sleep(0.02)
    ended = time.time()
    hung = p.poll() is None
    if hung:
        p.kill()
    out = p.communicate()[0].decode("utf-8", "replace")
    return {"hung": hung, "total": ended - start,
            "after_sigint": ended - interrupted if interrupted else None,
            "out": out, "encoder_env": encoder_env}


def main():
    program = sys.argv[1]
    measure = "--measure" in sys.argv
    passed = failed = 0

    def check(ok, what, detail=""):
        nonlocal passed, failed
        print(("PASS: " if ok else "FAIL: ") + what + ("" if ok else " (%s)" % detail))
        passed, failed = passed + ok, failed + (not ok)

    timed = run(program, ["--seconds", str(SECONDS)], bound=60 if measure else 40)
    print("--seconds %d: %s after %.1f s" % (
        SECONDS, "still running, killed" if timed["hung"] else "ended", timed["total"]))
    stopped = run(program, [], interrupt_at=SECONDS, bound=40 if measure else 30)
    print("SIGINT at %d s: %s %s" % (SECONDS,
        "still running, killed" if stopped["hung"] else "ended",
        "%.2f s after it" % stopped["after_sigint"] if stopped["after_sigint"] else ""))
    if measure:
        return 0
    check(not timed["hung"] and timed["total"] < SECONDS + 8, "--seconds ends within its bound",
          "%.1f s" % timed["total"])
    check(not stopped["hung"] and stopped["after_sigint"] < 1.0, "SIGINT ends it within a second",
          "%s" % stopped["after_sigint"])
    check("stopped taking the stream" in timed["out"] + stopped["out"],
          "it says the server stopped taking the stream", timed["out"][-400:])
    env = timed["encoder_env"] or stopped["encoder_env"]
    check(env is not None, "the encoder's environment was read")
    check(env is not None and PASSWORD.encode() not in env and b"ORVANTA_ICECAST" not in env,
          "ffmpeg's environment has no password")
    check(PASSWORD not in timed["out"] + stopped["out"], "no output shows the password")
    in_url = run(program, ["--seconds", "1"], bound=15, in_url=True)
    check("warning: the password in the URL" in in_url["out"], "a password in the URL is warned of",
          in_url["out"][-300:])
    both = timed["out"] + stopped["out"]
    check("title: T\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[1;31mRED\\r\\nforged line" in both
          and "\x1b" not in both and "\nforged" not in both,
          "the title: line shows the escapes, as text", both[-400:])
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
