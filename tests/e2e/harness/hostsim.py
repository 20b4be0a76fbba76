"""hostsim, the simulated player, as a child process under Wine with its
live event log; the sources it plays. Every wait is bounded and returns as
soon as its event is seen."""
import math
import os
import struct
import subprocess
import time
import wave
from pathlib import Path

from harness.client import wait_port_free
from harness.wine import DLL, HOSTSIM, NATIVE, winpath
from harness.wire import DATAGRAM_BYTES, REMOTE_PORT


# Our own encoder and decoder, run over a WAV: what the plugin must send.
BLOCKS_TOOL = NATIVE / "client/orvanta-blocks"


def make_source(path, seconds, sweep):
    """A stereo test signal: a sweep on the left, noise on the right."""
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", str(path),
                    "synth", str(seconds), "sine", sweep, "brownnoise", "vol", "0.6"],
                   check=True)


def expected_blocks(source, tmp, name):
    """[(left datagram, right datagram)] by block index, and the WAV of those
    blocks decoded, both from our own encoder and decoder."""
    out, decoded = os.path.join(tmp, name + ".bin"), os.path.join(tmp, name + ".dec.wav")
    subprocess.run([str(BLOCKS_TOOL), str(source), out, decoded], check=True,
                   stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        raw = f.read()
    size = DATAGRAM_BYTES
    pairs = [(raw[i:i + size], raw[i + size:i + 2 * size]) for i in range(0, len(raw), 2 * size)]
    return pairs, decoded


def write_tone_wav(path, seconds, rate=44100, left_hz=440.0, right_hz=660.0, amplitude=8000):
    """16-bit stereo PCM: a different sine on each channel."""
    frames = int(seconds * rate)
    data = bytearray(frames * 4)
    wl = 2.0 * math.pi * left_hz / rate
    wr = 2.0 * math.pi * right_hz / rate
    for i in range(frames):
        struct.pack_into("<hh", data, i * 4, int(amplitude * math.sin(wl * i)),
                         int(amplitude * math.sin(wr * i)))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(data))


class Event:
    """One log line: ms, name, key=value fields, free text, and when the test read it."""

    def __init__(self, line, seen):
        self.line = line
        self.seen = seen
        parts = line.split(" ")
        self.ms = int(parts[0]) if parts and parts[0].lstrip("-").isdigit() else -1
        self.name = parts[1] if len(parts) > 1 else ""
        self.fields = {}
        rest = parts[2:]
        i = 0
        while i < len(rest) and "=" in rest[i]:
            key, _, value = rest[i].partition("=")
            self.fields[key] = value
            i += 1
        self.text = " ".join(rest[i:])

    def int(self, key, default=None):
        try:
            return int(self.fields[key])
        except (KeyError, ValueError):
            return default

    def __repr__(self):
        return self.line


class EventLog:
    """Reads hostsim's log while it is being written."""

    def __init__(self, path):
        self.path = Path(path)
        self.offset = 0
        self.partial = b""
        self.events = []

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except FileNotFoundError:
            return
        self.offset += len(chunk)
        data = self.partial + chunk
        lines = data.split(b"\n")
        self.partial = lines.pop()
        now = time.monotonic()
        for raw in lines:
            self.events.append(Event(raw.decode("latin-1").rstrip("\r"), now))

    def wait_for(self, match, timeout, start=0, alive=None):
        """First event from index start on that match(event) accepts, or None.

        alive: optional callable; the wait ends early when it answers False.
        """
        deadline = time.monotonic() + timeout
        index = start
        while True:
            self.poll()
            while index < len(self.events):
                if match(self.events[index]):
                    return self.events[index]
                index += 1
            if time.monotonic() >= deadline or (alive is not None and not alive()):
                self.poll()
                for e in self.events[index:]:
                    if match(e):
                        return e
                return None
            time.sleep(0.01)

    def named(self, name):
        self.poll()
        return [e for e in self.events if e.name == name]


class Hostsim:
    """hostsim.exe under Wine, fed actions on its standard input."""

    def __init__(self, args, output_path, launcher=()):
        """launcher: a command line that runs wine (as in another network
        namespace, with another prefix)."""
        self.output = open(output_path, "wb")
        if os.environ.get("ORV_WINE_ENV") != "1":
            raise RuntimeError("not in the Wine environment: call enter_wine_environment() first")
        self.proc = subprocess.Popen(list(launcher) + ["wine", str(HOSTSIM)] + list(args),
                                     stdin=subprocess.PIPE, stdout=self.output,
                                     stderr=subprocess.STDOUT)

    def running(self):
        return self.proc.poll() is None

    def send(self, line):
        try:
            self.proc.stdin.write(line.encode("latin-1") + b"\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def wait(self, timeout):
        """Exit code, or None if still running after timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends hostsim if it is still running (closing its input asks it to quit)."""
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        if self.wait(5) is None:
            self.proc.kill()
            self.wait(10)
        self.output.close()


def quit_hostsim(report, host, log=None):
    """Asks hostsim to quit, ends it if it does not, and checks its clean
    exit: exit code 0 and, given its event log, the exit logged."""
    code = hostsim_quit_code(host)
    report.check(code == 0 and (log is None or
                                log.wait_for(lambda e: e.name == "exit" and e.int("code") == 0, 5)),
                 "hostsim quit cleanly", "exit code %s" % code)


def play_playlist(report, tmp, playlist, *options):
    """hostsim hosting the real DLL, playing the playlist file, its event
    log and output in tmp, once UDP port 9883 is free: (log, host) once it
    has run Init, or None (a failed check) when the port stays taken or Init
    never comes."""
    if not report.check(wait_port_free(REMOTE_PORT, 60), "UDP port %d is free" % REMOTE_PORT):
        return None
    log = EventLog(os.path.join(tmp, "host.log"))
    host = Hostsim(["--plugin", winpath(DLL), "--playlist", winpath(playlist),
                    "--log", winpath(log.path)] + list(options),
                   os.path.join(tmp, "hostsim.out"))
    if not report.check(log.wait_for(lambda e: e.name == "init", 60, alive=host.running),
                        "hostsim ran Init"):
        host.stop()
        return None
    return log, host


def hostsim_playing(tmp, playlist, seconds):
    """(log, host): hostsim with the real DLL, playing the playlist file,
    actions on its standard input, quitting after seconds, its log in tmp."""
    log = EventLog(os.path.join(tmp, "host.log"))
    host = Hostsim(["--plugin", winpath(DLL), "--playlist", winpath(playlist),
                    "--log", winpath(log.path), "--stdin", "--seconds", str(seconds)],
                   os.path.join(tmp, "hostsim.out"))
    return log, host


def tone_player_args(tmp, log, titles, extra=(), entry_seconds=3, seconds=120):
    """hostsim's arguments for a player of a looping 3 s tone (written into
    tmp; 440 Hz left, 660 Hz right) with one entry of entry_seconds per
    title, actions on its standard input, the event log to log, and a bound
    of seconds on its life."""
    wav = os.path.join(tmp, "tone.wav")
    if not os.path.exists(wav):
        write_tone_wav(wav, 3.0)
    args = ["--plugin", winpath(DLL), "--wav", winpath(wav), "--loop"]
    for title in titles:
        args += ["--entry", "%d:%s" % (entry_seconds, title)]
    return args + list(extra) + ["--log", winpath(log.path), "--stdin", "--seconds", str(seconds)]


def tone_player(tmp, titles, extra=(), entry_seconds=3, seconds=120, log_name="host.log"):
    """(log, host): hostsim with the real DLL as tone_player_args has it,
    its event log and output in tmp."""
    log = EventLog(os.path.join(tmp, log_name))
    host = Hostsim(tone_player_args(tmp, log, titles, extra, entry_seconds, seconds),
                   os.path.join(tmp, "hostsim.out"))
    return log, host


def stream_opened(report, log, host, what="hostsim opened a stream"):
    """Checks (bounded) that hostsim's decode thread opened the output."""
    return report.check(log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0,
                                     60, alive=host.running), what)


def hostsim_quit_code(host):
    """Asks hostsim to quit, ends it if it does not: its exit code, None when ended."""
    host.send("quit")
    code = host.wait(20)
    host.stop()
    return code
