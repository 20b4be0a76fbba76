#!/usr/bin/env python3
"""orvanta-remote as people use it, against the real plugin in hostsim
under Wine on 127.0.0.1. It requires:
  - status: the title and entry hostsim plays, as text and as JSON;
  - send next / pause: hostsim's log has the button and its effect, and the
    state printed is the one after it (next: the next entry; pause: paused,
    then playing again);
  - listen --wav - piped into sox: what sox reads is exactly what our
    decoder makes of the blocks, the transcript on standard error;
  - a second client that only polls (ping) while listen runs is answered
    and takes nothing: listen keeps the stream and says nothing of it;
  - a listen ended by SIGHUP leaves a complete WAV, one killed outright a
    WAV of what it had heard up to its last second, both read by sox;
  - listen --play against a PulseAudio null sink of the test's own for
    10 s: blocks played, none late or concealed; without a sound server, a
    clear error and exit 1 within bounds;
  - an address where nothing answers: exit 1 with a message, in bounds.
Every wait is bounded; hostsim and the sound server are stopped here.
"""
import fcntl
import json
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import wave

import e2e_util as e2e

BLOCKS_TOOL = e2e.NATIVE / "client/orvanta-blocks"
REMOTE = e2e.NATIVE / "client/orvanta-remote"
REMOTE_EXE = e2e.BUILD / "orvanta-remote.exe"
BLOCK = e2e.BLOCK_SAMPLES
SEGMENT = re.compile(r"^segment \d+: at \S+ \(frame (\d+)\), stream position \S+ \((\d+)\), "
                     r"(\d+) blocks", re.M)
SUMMARY = re.compile(r"^summary: (\d+) blocks received, (\d+) lost, (\d+) late", re.M)


class Remote:
    """The program under test: the native orvanta-remote, or (windows=True,
    test_remote_win32_e2e.py) orvanta-remote.exe under Wine."""

    def __init__(self, windows=False):
        self.windows = windows
        self.path = REMOTE_EXE if windows else REMOTE
        self.command = ["wine", str(REMOTE_EXE)] if windows else [str(REMOTE)]

    def run(self, *args, timeout=30, env=None, **kw):
        return subprocess.run(self.command + list(args), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout, env=env, **kw)

    def start(self, *args, **kw):
        return subprocess.Popen(self.command + list(args), stdin=subprocess.DEVNULL, **kw)


def text(b):
    return b.decode("latin-1", "replace")


def pcm_of(path):
    with wave.open(str(path), "rb") as w:
        return w.getnchannels(), w.readframes(w.getnframes())


def sox_seconds(path):
    """Duration sox reads from the file, or None when it cannot read it."""
    r = subprocess.run(["sox", "--i", "-D", str(path)], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        return None
    try:
        return float(r.stdout.strip())
    except ValueError:
        return None


def matches_decoded(report, wav_pcm, channels, transcript, decoded, what):
    segs = SEGMENT.findall(transcript)
    if not report.check(len(segs) == 1, what + ": one stream segment", str(segs)):
        return
    frame, position, blocks = (int(x) for x in segs[0])
    _, want = pcm_of(decoded)
    n = blocks * BLOCK * 4
    want = want[position * 4:position * 4 + n]
    report.check(channels == 2 and len(want) == n and wav_pcm[frame * 4:frame * 4 + n] == want,
                 what + ": exactly what our decoder makes of the blocks",
                 "%d channels, %d bytes, %d blocks from position %d" % (channels, len(wav_pcm),
                                                                       blocks, position))


class PulseServer:
    """A PulseAudio server of the test's own, with a null sink as its only
    device, on a socket in the test's folder."""

    def __init__(self, folder):
        self.folder = folder
        self.socket = os.path.join(folder, "pulse.sock")
        env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder)
        self.log = open(os.path.join(folder, "pulse.log"), "wb")
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm", "--log-target=stderr",
             "-L", "module-null-sink sink_name=orvanta_null",
             "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=env)

    def ready(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.proc.poll() is None:
            if os.path.exists(self.socket):
                return True
            time.sleep(0.05)
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.log.close()


def check_played(report, r, device):
    """listen --play --seconds 10 played into device: blocks played (or, the
    ones still buffered at the end, cut off then, or trimmed to bring the
    buffer back to its target when the sound server took less than came),
    none late, concealed or dropped."""
    out = text(r.stdout)
    m = SUMMARY.search(out)
    p = re.search(r"^played: (\d+) blocks, (\d+) concealed, (\d+) underruns, (\d+) dropped, "
                  r"(\d+) cut off at the end, (\d+) trimmed", out, re.M)
    accounted = int(p.group(1)) + int(p.group(5)) + int(p.group(6)) if p else 0
    report.check(r.returncode == 0 and m and p and accounted >= 180
                 and m.group(3) == "0" and p.group(2) == "0" and p.group(4) == "0",
                 "listen --play for 10 s into %s: blocks played, none late, concealed or dropped "
                 "(10 s is 215 blocks)" % device,
                 "%s | %s | %s" % (m.group(0) if m else "-", p.group(0) if p else "-",
                                   text(r.stderr).strip()[-300:]))


def check_terminal(report, log):
    """listen on a terminal of 60 columns: the live line redrawn in place and
    never wider, n presses next, q quits, and the terminal's mode is put
    back."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(str(REMOTE), [str(REMOTE), "listen"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 60, 0, 0))
    before = termios.tcgetattr(fd)
    seen = b""
    code = None

    def read_until(pattern, timeout):
        nonlocal seen
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, seen):
                return True
            ready, _, _ = select.select([fd], [], [], 0.1)
            if ready:
                try:
                    seen += os.read(fd, 4096)
                except OSError:
                    break
        return bool(re.search(pattern, seen))

    try:
        live = read_until(rb"\r> .*late 0", 10)
        # The live line is what each carriage return redraws; the
        # transcript's lines above it may be longer.
        drawn = [re.sub(rb"\x1b\[K", b"", part) for part in re.split(rb"[\r\n]", seen)]
        lines = [x for x in drawn if x.startswith((b"> ", b"||", b"waiting"))]
        widest = max((len(x) for x in lines), default=0)
        report.check(live and widest < 60, "listen on a terminal: the live line, redrawn in place "
                     "within 60 columns", "widest %d: %r" % (widest, seen[-200:]))
        mark = len(log.events)
        os.write(fd, b"n")
        report.check(log.wait_for(lambda e: e.name == "command" and e.int("id") == e2e.BUTTON_NEXT,
                                  5, start=mark), "the n key pressed next in hostsim")
        os.write(fd, b"q")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and code is None:
            read_until(rb"^$", 0.1)
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                code = os.waitstatus_to_exitcode(status)
        after = termios.tcgetattr(fd)
        report.check(code == 0 and b"summary:" in seen, "q quit listen with its summary",
                     "exit %s" % code)
        report.check(after[3] == before[3] and after[3] & termios.ECHO and after[3] & termios.ICANON,
                     "the terminal's mode is put back (echo, line editing)")
    finally:
        if code is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)


class Scene:
    """What every scenario works with: the checks, the folder, the program
    under test, and hostsim playing the three-entry playlist, its log."""

    def __init__(self, report, tmp, program, decoded):
        self.report, self.tmp, self.program, self.decoded = report, tmp, program, decoded
        self.log = self.host = None


def make_playlist(tmp):
    """Three entries of a 2-minute sweep over noise: (playlist, the decoded
    blocks our own encoder makes of it)."""
    src = os.path.join(tmp, "long.wav")
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", src, "synth", "120",
                    "sine", "200-3000", "brownnoise", "vol", "0.6"], check=True)
    decoded = os.path.join(tmp, "long.dec.wav")
    subprocess.run([str(BLOCKS_TOOL), src, os.path.join(tmp, "long.bin"), decoded], check=True,
                   stdout=subprocess.DEVNULL)
    playlist = os.path.join(tmp, "playlist.txt")
    with open(playlist, "w", encoding="latin-1") as f:
        for title in ("Track One", "Track Two", "Track Three"):
            f.write("120\t%s\t%s\n" % (title, e2e.winpath(src)))
    return playlist, decoded


def nothing_at_the_port(report, program):
    """Nothing answers on the port: a message and exit 1, in bounds."""
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free" % e2e.REMOTE_PORT):
        return False
    for args, bound in ((["status"], 5), (["listen", "--port", "9884"], 8)):
        t = time.monotonic()
        r = program.run(*args)
        took = time.monotonic() - t
        report.check(r.returncode == 1 and b"127.0.0.1" in r.stderr and took < bound,
                     "%s with nothing at the port: exit 1 with a message within %d s" % (args[0], bound),
                     "exit %d after %.1f s: %s" % (r.returncode, took, text(r.stderr).strip()))
    return True


def status_as_text_and_json(s):
    """status, as text and as JSON."""
    r = s.program.run("status")
    out = text(r.stdout)
    s.report.check(r.returncode == 0 and '"Track One"' in out and "entry 1 of 3" in out
                   and " playing " in out, "status: Track One, entry 1 of 3, playing", out.strip())
    r = s.program.run("status", "--json")
    try:
        j = json.loads(text(r.stdout))
    except ValueError:
        j = {}
    s.report.check(r.returncode == 0 and j.get("title") == "Track One" and j.get("entry") == 1
                   and j.get("entries") == 3 and j.get("paused") is False,
                   "status --json: the same as one object", text(r.stdout).strip())


def send_next_and_pause(s):
    """send next: the button in hostsim's log, the next entry printed; send
    pause: printed once the pause has taken effect."""
    mark = len(s.log.events)
    r = s.program.run("send", "next")
    out = text(r.stdout)
    pressed = s.log.wait_for(lambda e: e.name == "command" and e.int("id") == e2e.BUTTON_NEXT, 3,
                             start=mark)
    played = s.log.wait_for(lambda e: e.name == "play" and e.int("index") == 1, 3, start=mark)
    s.report.check(r.returncode == 0 and pressed and played and '"Track Two"' in out
                   and "entry 2 of 3" in out,
                   "send next: hostsim pressed next and plays entry 2; the state printed says so",
                   out.strip())
    # send pause: printed once the pause has taken effect.
    for value, state in ((1, "paused"), (0, "playing")):
        mark = len(s.log.events)
        r = s.program.run("send", "pause")
        out = text(r.stdout)
        applied = s.log.wait_for(lambda e: e.name == "pause" and e.int("value") == value, 3,
                                 start=mark)
        s.report.check(r.returncode == 0 and applied and state in out,
                       "send pause: hostsim's output paused=%d, and the state printed is %s"
                       % (value, state), out.strip())


def listen_into_sox(s):
    """listen --wav - into sox: the WAV on standard output, the transcript
    on standard error."""
    piped = os.path.join(s.tmp, "piped.wav")
    listen = s.program.start("listen", "--wav", "-", "--seconds", "4", stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE)
    sox = subprocess.run(["sox", "-t", "wav", "-", piped], stdin=listen.stdout,
                         capture_output=True, timeout=30)
    listen.stdout.close()
    err = text(listen.stderr.read())
    code = listen.wait(30)
    m = SUMMARY.search(err)
    s.report.check(code == 0 and sox.returncode == 0 and m and int(m.group(1)) >= 60
                   and m.group(2) == "0" and m.group(3) == "0",
                   "listen --wav - | sox: both ended well, the summary on standard error",
                   "listen %d, sox %d %s; %s" % (code, sox.returncode, text(sox.stderr).strip(),
                                                m.group(0) if m else err[-300:]))
    channels, pcm = pcm_of(piped)
    matches_decoded(s.report, pcm, channels, err, s.decoded, "what sox read from the pipe")


def a_second_client_that_polls_takes_nothing(s):
    """A second client that only polls (ping) while listen runs is answered
    there, and takes nothing: listen keeps the stream and says nothing of
    another client."""
    out_path = os.path.join(s.tmp, "taken.txt")
    with open(out_path, "wb") as out_file:
        listen = s.program.start("listen", "--seconds", "8", stdout=out_file, stderr=subprocess.STDOUT)
        # listen has the stream (and the player's state) before another asks.
        s.report.check(e2e.wait_until(lambda: b"playlist: " in open(out_path, "rb").read(), 15),
                       "listen has the stream before the second client asks")
        ping = s.program.run("ping", "--count", "10")
        code = listen.wait(30)
    out = open(out_path, "rb").read().decode("latin-1")
    said = re.findall(r"another client (took|has) the stream", out)
    m = SUMMARY.search(out)
    s.report.check(ping.returncode == 0 and "10 answered" in text(ping.stdout),
                   "the second client (ping) was answered", text(ping.stdout).strip())
    s.report.check(code == 0 and not said, "listen kept the stream and said nothing of another "
                   "client", out[-800:])
    s.report.check(m is not None and int(m.group(1)) >= 160,
                   "listen kept receiving (8 s is 172 blocks)", m.group(0) if m else out[-300:])


def signals_leave_a_wav(s):
    """Hung up, and killed: a WAV that sox reads either way (Unix signals:
    the native program only)."""
    for how, sig, at_least in (("SIGHUP", signal.SIGHUP, 2.5), ("SIGKILL", signal.SIGKILL, 1.5)):
        path = os.path.join(s.tmp, how + ".wav")
        listen = s.program.start("listen", "--wav", path, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
        # A second more than the check asks for is in the file's header.
        e2e.wait_until(lambda: (sox_seconds(path) or 0) >= at_least + 1.0, 20, step=0.2)
        listen.send_signal(sig)
        code = listen.wait(20)
        secs = sox_seconds(path)
        s.report.check((code == 0 if sig == signal.SIGHUP else True) and secs is not None
                       and secs >= at_least,
                       "listen ended by %s leaves a WAV sox reads, %.1f s or more" % (how, at_least),
                       "exit %s, sox: %s s" % (code, secs))
        if sig == signal.SIGHUP:
            stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, timeout=30)
            s.report.check(stat.returncode == 0, "sox decodes all of it", text(stat.stderr)[-200:])


def play_without_and_with_a_sound_device(s):
    """listen --play: no sound server and no sound card at all, ALSA's null
    device (Linux), then a PulseAudio null sink."""
    no_card = os.path.join(s.tmp, "no-card.conf")
    with open(no_card, "w") as f:
        f.write("pcm.!default { type hw card 9 }\n")
    no_server = dict(os.environ, PULSE_SERVER="unix:" + os.path.join(s.tmp, "none.sock"),
                     ALSA_CONFIG_PATH=no_card)
    t = time.monotonic()
    r = s.program.run("listen", "--play", "--seconds", "3", env=no_server)
    took = time.monotonic() - t
    s.report.check(r.returncode == 1 and b"no sound device" in r.stderr and took < 10,
                   "listen --play without a sound device: a clear error, exit 1, in bounds",
                   "exit %d after %.1f s: %s" % (r.returncode, took, text(r.stderr).strip()[-300:]))
    if not s.program.windows:
        null_card = os.path.join(s.tmp, "null-card.conf")
        with open(null_card, "w") as f:
            f.write("pcm.!default { type null }\n")
        alsa_null = dict(no_server, ALSA_CONFIG_PATH=null_card)
        check_played(s.report, s.program.run("listen", "--play", "--seconds", "10", env=alsa_null,
                                      timeout=40), "ALSA's null device")
    if shutil.which("pulseaudio") is None:
        s.report.check(False, "pulseaudio is installed (./run setup test)")
        return
    pulse = PulseServer(s.tmp)
    try:
        if not s.report.check(pulse.ready(20), "the test's PulseAudio server with a null sink is up"):
            return
        with_sink = dict(os.environ, PULSE_SERVER="unix:" + pulse.socket)
        check_played(s.report, s.program.run("listen", "--play", "--seconds", "10", env=with_sink,
                                               timeout=40), "a PulseAudio null sink")
    finally:
        pulse.stop()


def run(report, tmp, program):
    playlist, decoded = make_playlist(tmp)
    if not nothing_at_the_port(report, program):
        return
    s = Scene(report, tmp, program, decoded)
    s.log, s.host = e2e.hostsim_playing(tmp, playlist, 200)
    try:
        if not report.check(s.log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0,
                                             60, alive=s.host.running), "hostsim opened a stream"):
            return
        status_as_text_and_json(s)
        send_next_and_pause(s)
        listen_into_sox(s)
        a_second_client_that_polls_takes_nothing(s)
        if not program.windows:
            signals_leave_a_wav(s)
            check_terminal(report, s.log)
        play_without_and_with_a_sound_device(s)
    finally:
        s.host.send("quit")
        s.host.stop()


def main(windows=False):
    program = Remote(windows)
    return e2e.test_main(lambda report, tmp: run(report, tmp, program),
                         (e2e.DLL, e2e.HOSTSIM, BLOCKS_TOOL, program.path), "orvanta-remote-e2e-")


if __name__ == "__main__":
    sys.exit(main())
