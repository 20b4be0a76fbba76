"""Shared pieces of the end-to-end tests: the Wine session, hostsim as a child
process with its live event log, a client socket on 127.0.0.1 that collects
what the plugin sends, and PASS/FAIL reporting. Python standard library only.

Every wait here is bounded and returns as soon as its event is seen.
"""
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build" / "win32"
DLL = BUILD / "Out_Orvanta.dll"
HOSTSIM = BUILD / "hostsim.exe"
PLUGIN_PORT = 9883
LOOPBACK = "127.0.0.1"
DATAGRAM_BYTES = 1032


# ---------------------------------------------------------------- reporting

class Report:
    """Prints one PASS or FAIL line per check; finish() gives the exit code."""

    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, ok, what, detail=""):
        line = ("PASS: " if ok else "FAIL: ") + what
        if detail:
            line += " (" + detail + ")"
        print(line, flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return bool(ok)

    def note(self, text):
        print("  " + text, flush=True)

    def finish(self):
        print("%d checks passed, %d failed" % (self.passed, self.failed), flush=True)
        return 1 if self.failed or not self.passed else 0


def end_on_sigterm():
    """A time bound's SIGTERM ends the test through its finally blocks, so
    hostsim is stopped and the temporary files go with it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


# ---------------------------------------------------------------- Wine

def winpath(path):
    """Windows path of a Unix path under Wine's Z: drive."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine_env():
    env = os.environ.copy()
    env.setdefault("WINEPREFIX", str(ROOT / "build" / "wineprefix"))
    env["WINEARCH"] = "win32"
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    return env


NETNS_MARKS = ("ORV_WINE_NETNS", "ORV_E2E_NETNS")


def private_network():
    """Runs the calling script again in a network namespace of its own, with
    only a loopback, when the machine allows it: the plugin's port is fixed,
    and another program or a parallel run holding it would disturb the test.
    Answers True inside such a namespace, False when there is none to enter.
    The Wine session must start inside, because wineserver makes the sockets.
    """
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if any(os.environ.get(v) for v in NETNS_MARKS):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=False, **quiet)
        print("  a private network namespace: port %d is ours alone" % PLUGIN_PORT, flush=True)
        return True
    if shutil.which("unshare") is None or shutil.which("ip") is None:
        return False
    ns = ["unshare", "-n"] if os.getuid() == 0 else ["unshare", "-rn"]
    probe = subprocess.run(ns + ["ip", "link", "set", "lo", "up"], check=False, **quiet)
    if probe.returncode != 0:
        return False
    # A session of this prefix left outside would take our programs.
    subprocess.run(["wineserver", "-k"], env=wine_env(), check=False, timeout=60, **quiet)
    env = os.environ.copy()
    env["ORV_E2E_NETNS"] = "1"
    sys.stdout.flush()
    os.execvpe(ns[0], ns + [sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)
    return False  # not reached


class WineSession:
    """Starts and warms the prefix's wineserver; stops that one server at the end.

    Wine's background services inherit the output of the first program of a
    session, so the warming program gets /dev/null, never a pipe.
    """

    def __init__(self):
        self.env = wine_env()

    def _run(self, args, timeout):
        return subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout, check=False)

    def __enter__(self):
        prefix = Path(self.env["WINEPREFIX"])
        prefix.mkdir(parents=True, exist_ok=True)
        self._run(["wineserver", "-p"], 60)
        if not (prefix / "system.reg").exists():
            self._run(["wineboot", "-i"], 300)
        self._run(["wine", "cmd", "/c", "exit"], 120)
        return self

    def __exit__(self, *exc):
        self._run(["wineserver", "-k"], 60)
        return False


# ---------------------------------------------------------------- audio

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


# ---------------------------------------------------------------- hostsim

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

    def __init__(self, args, output_path):
        self.output = open(output_path, "wb")
        self.proc = subprocess.Popen(["wine", str(HOSTSIM)] + list(args), env=wine_env(),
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


# ---------------------------------------------------------------- client

class Datagram:
    def __init__(self, data, when):
        self.data = data
        self.when = when
        b3 = data[3] if len(data) > 3 else 0
        if len(data) != DATAGRAM_BYTES:
            self.kind = "other"
        elif b3 & 0x40:
            self.kind = {0: "status", 1: "folder"}.get(data[0], "other")
        else:
            self.kind = "audio"
        if self.kind == "audio":
            word = struct.unpack_from("<I", data, 0)[0]
            self.first = bool(word & 0x80000000)
            self.position = word & 0x7FFFFFFF
        if self.kind == "status":
            self.flags = data[1]
            self.position_ms, self.length_ms, self.count = struct.unpack_from("<iii", data, 4)
            self.index, self.window = struct.unpack_from("<HH", data, 16)
            n = data[20]
            self.title = data[21:21 + n].decode("latin-1")


class Client:
    """A client on 127.0.0.1: sends commands to the plugin and keeps every datagram."""

    def __init__(self, port=PLUGIN_PORT):
        self.target = (LOOPBACK, port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        self.sock.bind((LOOPBACK, 0))
        self.sock.settimeout(0.1)
        self.received = []
        self.commands = []  # monotonic times of the commands sent
        self.cond = threading.Condition()
        self.running = True
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def _receive(self):
        while self.running:
            try:
                data, _ = self.sock.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                break
            d = Datagram(data, time.monotonic())
            with self.cond:
                self.received.append(d)
                self.cond.notify_all()

    def send_command(self, word=0):
        self.commands.append(time.monotonic())
        self.sock.sendto(struct.pack("<I", word), self.target)

    def wait_for(self, match, timeout):
        """First datagram that match(d) accepts, received before the bound, or None."""
        deadline = time.monotonic() + timeout
        with self.cond:
            index = 0
            while True:
                while index < len(self.received):
                    if match(self.received[index]):
                        return self.received[index]
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def snapshot(self):
        with self.cond:
            return list(self.received)

    def close(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


def udp_port_free(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("0.0.0.0", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def wait_port_free(port, timeout):
    """The plugin binds a fixed port: wait (bounded) while another program holds it."""
    deadline = time.monotonic() + timeout
    while True:
        if udp_port_free(port):
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.2)
