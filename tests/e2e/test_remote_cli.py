#!/usr/bin/env python3
"""orvanta-remote as a command-line tool, the real binary against a
stand-in plugin on 127.0.0.1 (fake_plugin.py). It requires:
  - a reader that goes away (`listen | head -2`, `listen --wav - | head -c`)
    or an output that is full (/dev/full) ends the command within a second
    or so, exit 1, saying why on standard error;
  - a word that names no command is named, exit 2; the common options work
    before the command's name too, an option given beating the environment;
  - datagrams that leap ahead again and again never make the WAV file
    outgrow twice the audio that came;
  - web: exit 1 when no plugin answers within its 5 s; -q prints only the
    page's address, --json only JSON objects; a favicon; Ctrl-C ends it
    within 200 ms;
  - listen --play into a PulseAudio null sink of the test's own ends within
    200 ms of its --seconds, and of Ctrl-C.
Every wait is bounded; the stand-in stops with the test.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import wave
from pathlib import Path

import e2e_util as e2e
from fake_plugin import FakePlugin, audio_datagram
from test_remote_e2e import PulseServer

REMOTE = str(e2e.NATIVE / "client/orvanta-remote")


def text(b):
    return b.decode("latin-1", "replace")


def piped(report, plugin, args, reader, what):
    """orvanta-remote args | reader: both end, and soon."""
    start = time.monotonic()
    remote = subprocess.Popen([REMOTE, "-p", str(plugin.port)] + args, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    head = subprocess.Popen(reader, stdin=remote.stdout, stdout=subprocess.DEVNULL)
    remote.stdout.close()
    head.wait(10)
    closed = time.monotonic()
    try:
        err = remote.communicate(timeout=5)[1]
        took = time.monotonic() - closed
        code = remote.returncode
    except subprocess.TimeoutExpired:
        remote.kill()
        err = remote.communicate()[1]
        took, code = None, None
    said = b"cannot write" in err or b"write failed" in err
    report.check(took is not None and took < 1.5 and code == 1 and said,
                 what + " ends within a second of its reader, exit 1",
                 "exit %s, %s s after the reader, %.1f s in all: %s" % (
                     code, "%.2f" % took if took is not None else "not ended",
                     time.monotonic() - start, text(err).strip()[-200:]))


def full_output(report, plugin, args, what):
    start = time.monotonic()
    with open("/dev/full", "wb") as full:
        try:
            r = subprocess.run([REMOTE, "-p", str(plugin.port)] + args, stdin=subprocess.DEVNULL,
                               stdout=full, stderr=subprocess.PIPE, timeout=10)
            code, err = r.returncode, r.stderr
        except subprocess.TimeoutExpired as e:
            code, err = None, e.stderr or b""
    took = time.monotonic() - start
    report.check(code == 1 and took < 2.5 and b"cannot write" in err,
                 what + " into a full output: exit 1, soon",
                 "exit %s after %.1f s: %s" % (code, took, text(err).strip()[-200:]))


def outputs_gone(report, plugin):
    piped(report, plugin, ["listen"], ["head", "-2"], "listen | head -2")
    piped(report, plugin, ["listen", "--json"], ["head", "-1"], "listen --json | head -1")
    feeding = True

    def feed():
        block = 0
        while feeding and block < 400:
            if plugin.peer:
                plugin.send([audio_datagram(block, True), audio_datagram(block, False)])
                block += 1
            time.sleep(0.02)

    t = threading.Thread(target=feed, daemon=True)
    t.start()
    piped(report, plugin, ["listen", "--wav", "-"], ["head", "-c", "5000"], "listen --wav - | head -c")
    feeding = False
    t.join(10)
    full_output(report, plugin, ["status"], "status")
    full_output(report, plugin, ["listen", "--seconds", "5"], "listen")


def command_line(report, plugin):
    def run(args, env=None):
        r = subprocess.run([REMOTE] + args, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=20, env=env)
        return r.returncode, text(r.stdout), text(r.stderr)

    code, out, err = run(["frob"])
    report.check(code == 2 and "unknown command 'frob'" in err and "subcommand is required" not in err,
                 "an unknown command is named, exit 2", "exit %d: %s" % (code, err.strip()))
    port = str(plugin.port)
    code, out, err = run(["--host", "127.0.0.1", "--port", port, "status"])
    report.check(code == 0 and '"Track' in out, "options before the command: status answered",
                 "exit %d: %s%s" % (code, out.strip(), err.strip()))
    env = dict(os.environ, ORVANTA_PORT="1", ORVANTA_HOST="192.0.2.1")
    code, out, err = run(["-H", "127.0.0.1", "-p", port, "status"], env)
    report.check(code == 0 and '"Track' in out, "options given beat ORVANTA_HOST and ORVANTA_PORT",
                 "exit %d: %s%s" % (code, out.strip(), err.strip()))
    code, out, err = run(["status"], dict(os.environ, ORVANTA_PORT="70000"))
    report.check(code == 2 and "70000" in err, "a bad ORVANTA_PORT is a bad command line",
                 "exit %d: %s" % (code, err.strip()))
    code, out, err = run(["status", "--port", "0"])
    report.check(code == 2 and "--port" in err, "--port 0: exit 2", "exit %d: %s" % (code, err.strip()))


def leaps(report, plugin, tmp):
    """64 blocks, then 235 pairs each 65 blocks past the last: 598 datagrams."""
    wav_path = tmp / "leaps.wav"
    listen = subprocess.Popen([REMOTE, "listen", "-p", str(plugin.port), "--wav", str(wav_path),
                               "--seconds", "3", "-q"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 5
    while plugin.peer is None and time.monotonic() < deadline:
        time.sleep(0.01)
    blocks = list(range(64)) + [128 + 65 * k for k in range(235)]
    for b in blocks:
        plugin.send([audio_datagram(b, True), audio_datagram(b, False)])
        time.sleep(0.001)
    out, err = listen.communicate(timeout=20)
    size = wav_path.stat().st_size if wav_path.exists() else -1
    frames = -1
    if size > 0:
        with wave.open(str(wav_path)) as w:
            frames = w.getnframes()
    bound = 2 * len(blocks) * e2e.BLOCK_SAMPLES
    report.check(listen.returncode == 0 and 0 < frames <= bound,
                 "%d datagrams leaping ahead: the WAV at most twice what came" % (2 * len(blocks)),
                 "exit %d, %d bytes, %d frames, bound %d: %s" % (
                     listen.returncode, size, frames, bound, text(out + err).strip()[-200:]))


def free_tcp_port():
    s = socket.socket()
    s.bind((e2e.LOOPBACK, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def read_line(proc, pattern, timeout):
    """The first line of proc's standard output matching pattern (bounded)."""
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        seen.append(line)
        if re.search(pattern, line):
            return line, seen
    return None, seen


def ended_within(proc, seconds):
    """Seconds from now until proc ended, None past 10 s."""
    start = time.monotonic()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)
        return None
    return time.monotonic() - start


def web_checks(report):
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)  # takes commands, answers none
    silent.bind((e2e.LOOPBACK, 0))
    try:
        start = time.monotonic()
        try:
            r = subprocess.run([REMOTE, "web", "-p", str(silent.getsockname()[1]), "--listen",
                                "127.0.0.1:%d" % free_tcp_port()], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=15)
            code, err = r.returncode, r.stderr
        except subprocess.TimeoutExpired:
            code, err = None, b"still serving after 15 s"
        took = time.monotonic() - start
        report.check(code == 1 and b"no answer" in err and took < 8,
                     "web with a plugin that never answers: exit 1 after its bound",
                     "exit %s after %.1f s: %s" % (code, took, text(err).strip()))
    finally:
        silent.close()

    plugin = FakePlugin()
    try:
        for form, check in (("-q", lambda lines: len(lines) == 1 and
                             re.fullmatch(r"http://127\.0\.0\.1:\d+/", lines[0])),
                            ("--json", lambda lines: lines and all(
                                isinstance(json.loads(l), dict) and "type" in json.loads(l)
                                for l in lines))):
            port = free_tcp_port()
            r = subprocess.run([REMOTE, "web", form, "-p", str(plugin.port), "--seconds", "1",
                                "--listen", "127.0.0.1:%d" % port], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=30)
            lines = text(r.stdout).splitlines()
            try:
                ok = r.returncode == 0 and check(lines)
            except ValueError:
                ok = False
            report.check(ok, "web %s prints what it says" % form, "exit %d: %r" % (r.returncode, lines))

        port = free_tcp_port()
        web = subprocess.Popen([REMOTE, "web", "-p", str(plugin.port), "--listen",
                                "127.0.0.1:%d" % port], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line, seen = read_line(web, r"open http://", 20)
        import urllib.request
        icon_type, page = None, b""
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/favicon.ico" % port, timeout=5) as f:
                icon_type = f.headers.get("Content-Type")
            with urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=5) as f:
                page = f.read()
        except OSError as e:
            icon_type = str(e)
        report.check(line is not None and icon_type == "image/svg+xml" and b'rel="icon"' in page,
                     "web serves a favicon, and the page names it", str(icon_type))
        time.sleep(0.5)
        web.send_signal(signal.SIGINT)
        took = ended_within(web, 10)
        report.check(took is not None and took < 0.2 and web.returncode == 0,
                     "web ends within 200 ms of Ctrl-C, exit 0",
                     "exit %s after %s s" % (web.returncode, "%.3f" % took if took else "-"))
    finally:
        plugin.stop()


def play_checks(report, tmp):
    pulse = PulseServer(str(tmp))
    plugin = FakePlugin()
    feeding = threading.Event()

    def feed():
        # A stream at the plugin's pace: one block every 46 ms.
        block, start = 0, time.monotonic()
        while not feeding.is_set():
            if plugin.peer:
                plugin.send([audio_datagram(block, True), audio_datagram(block, False)])
                block += 1
            time.sleep(max(0, start + block * e2e.BLOCK_SAMPLES / 44100.0 - time.monotonic()))

    thread = threading.Thread(target=feed, daemon=True)
    thread.start()
    try:
        if not report.check(pulse.ready(20), "the test's PulseAudio server with a null sink is up"):
            return
        env = dict(os.environ, PULSE_SERVER="unix:" + pulse.socket)
        for how in ("--seconds", "Ctrl-C"):
            args = [REMOTE, "listen", "--play", "-p", str(plugin.port)]
            if how == "--seconds":
                args += ["--seconds", "3"]
            listen = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, env=env)
            line, seen = read_line(listen, r"listening to", 20)
            began = time.monotonic()
            if how == "--seconds":
                took = ended_within(listen, 10)
                over = took - 3 if took is not None else None
            else:
                time.sleep(3)
                listen.send_signal(signal.SIGINT)
                over = ended_within(listen, 10)
            rest = listen.stdout.read()
            report.check(line is not None and over is not None and over < 0.2 and
                         listen.returncode == 0 and "played:" in rest,
                         "listen --play ends within 200 ms of %s" % how,
                         "exit %s, %s s late: %s" % (listen.returncode,
                                                     "%.3f" % over if over is not None else "-",
                                                     ("".join(seen) + rest).strip()[-300:]))
    finally:
        feeding.set()
        thread.join(5)
        plugin.stop()
        pulse.stop()


def main():
    e2e.end_on_sigterm()
    report = e2e.Report()
    with tempfile.TemporaryDirectory(prefix="orvanta-cli-") as d:
        plugin = FakePlugin()
        try:
            outputs_gone(report, plugin)
            command_line(report, plugin)
        finally:
            plugin.stop()
        plugin = FakePlugin()
        try:
            leaps(report, plugin, Path(d))
        finally:
            plugin.stop()
        web_checks(report)
        play_checks(report, Path(d))
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
