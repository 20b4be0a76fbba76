"""Pieces of the web tests: the bridge (orvanta-remote web) as a child
process, the Playwright driver (drive.mjs) as another, and plain HTTP and
WebSocket requests made by hand, so that what a request without the token
or from another site gets is seen as it is sent. Every wait is bounded."""
import base64
import json
import math
import os
import re
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
import e2e_util as e2e  # noqa: E402
import engines_util as eng  # noqa: E402

HERE = Path(__file__).resolve().parent
REMOTE = e2e.NATIVE / "client/orvanta-remote"
DRIVER = HERE / "drive.mjs"
# The bridge's audio frame: kind, shape, segment, sequence, position, then
# BLOCK_SAMPLES stereo 16-bit frames (client/web/audio_frame.h).
FRAME_HEADER_BYTES = 16
# What tests/web/npm-ci.sh made of installing playwright-core.
NPM_NOTE = HERE.parents[1] / "build/test-logs/web-npm.txt"


def npm_unreachable():
    """Why the suite cannot run here, when npm-ci.sh found the registry out
    of reach and playwright-core is not installed; else None."""
    if (HERE / "node_modules/playwright-core").exists():
        return None
    try:
        note = NPM_NOTE.read_text().strip()
    except OSError:
        return None
    return note if note.startswith("SKIPPED") else None
FRAME_BYTES = FRAME_HEADER_BYTES + e2e.BLOCK_SAMPLES * 4


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def block_checksums(pcm):
    """position -> FNV-1a of each whole block of 16-bit stereo pcm bytes, as
    the bridge lays a block out."""
    size = e2e.BLOCK_SAMPLES * 4
    return {k * e2e.BLOCK_SAMPLES: "%08x" % fnv1a(pcm[k * size:(k + 1) * size])
            for k in range(len(pcm) // size)}


def checksums_match(report, driver, page, base, source, what, need=40, query="", fetch=None):
    """The page's player's reports (the worklet's or the scheduled path's)
    against the bridge's /blocks.json, and both against source (position ->
    FNV-1a of the block that belongs there, as the bridge lays it out:
    16-bit stereo). query: the token's, for a bridge that wants it; fetch:
    how /blocks.json is read, json_get unless given."""
    ok, _ = driver.wait(page, "window.orvanta.received.length >= %d" % need, 30000)
    received = driver.value(page, "window.orvanta.received") or []
    blocks = ((fetch or json_get)(base + "/blocks.json" + query) or {}).get("blocks", [])
    bridge = {b["sequence"]: b for b in blocks}
    matched = [r for r in received if r["sequence"] in bridge]
    wrong = [r for r in matched if "%08x" % r["fnv"] != bridge[r["sequence"]]["fnv"] or
             r["position"] != bridge[r["sequence"]]["position"]]
    unlike_source = [r for r in matched if source.get(r["position"]) != "%08x" % r["fnv"]]
    sequences = [r["sequence"] for r in received]
    holes = sum(1 for a, b in zip(sequences, sequences[1:]) if b != a + 1)
    report.check(ok and len(matched) >= need and not wrong and not unlike_source and holes == 0,
                 what, "%d blocks in the player, %d found in /blocks.json, %d differ from it, "
                 "%d from the source, %d holes"
                 % (len(received), len(matched), len(wrong), len(unlike_source), holes))
    return received


def free_tcp_port(address="127.0.0.1"):
    s = socket.socket()
    s.bind((address, 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Bridge(eng.Child):
    """orvanta-remote web, its output read line by line as it comes."""

    def __init__(self, args, log_path):
        super().__init__([REMOTE, "web"] + list(args), log_path)


class Driver:
    """drive.mjs: headless Chromium through Playwright."""

    def __init__(self, log_path, env=None):
        self.log = open(log_path, "w")
        env = dict(env or os.environ)
        env["NODE_PATH"] = str(HERE / "node_modules")
        self.proc = subprocess.Popen(["node", str(DRIVER)], cwd=str(HERE), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.log, text=True, env=env)

    def call(self, op, bound=60, **args):
        """Answers (ok, value or error text)."""
        args["op"] = op
        self.proc.stdin.write(json.dumps(args) + "\n")
        self.proc.stdin.flush()
        answer = [None]

        def read():
            answer[0] = self.proc.stdout.readline()
        t = threading.Thread(target=read, daemon=True)
        t.start()
        t.join(bound)
        if not answer[0]:
            return False, "no answer from the driver in %d s" % bound
        a = json.loads(answer[0])
        return (True, a.get("value")) if a.get("ok") else (False, a.get("error"))

    def value(self, page, expr, timeout=30):
        ok, v = self.call("eval", bound=timeout, page=page, expr=expr)
        return v if ok else None

    def wait(self, page, expr, timeout_ms):
        return self.call("wait", bound=timeout_ms / 1000 + 30, page=page, expr=expr,
                         timeout=timeout_ms)

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(json.dumps({"op": "quit"}) + "\n")
                self.proc.stdin.flush()
            except OSError:
                pass
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.log.close()


# For the https tests' own certificate, which no authority signed.
UNCHECKED_TLS = ssl.create_default_context()
UNCHECKED_TLS.check_hostname = False
UNCHECKED_TLS.verify_mode = ssl.CERT_NONE


def http_get(url, headers=None, timeout=10, context=None):
    """(status, body bytes) of a GET; status None when nothing answered."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout, context=context) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except OSError:
        return None, b""


def json_get(url, timeout=10, context=None):
    status, body = http_get(url, timeout=timeout, context=context)
    return json.loads(body) if status == 200 else None


class RawWebSocket:
    """A WebSocket client by hand: the upgrade request exactly as given, and
    frames sent masked as a browser sends them. Used where the test needs a
    request no browser would send, or a listener that stops reading."""

    def __init__(self, address, port, path, headers, receive_buffer=None):
        self.sock = socket.socket()
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(10)
        self.sock.connect((address, port))
        key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET %s HTTP/1.1" % path, "Upgrade: websocket", "Connection: Upgrade",
                 "Sec-WebSocket-Key: " + key, "Sec-WebSocket-Version: 13"]
        lines += ["%s: %s" % kv for kv in headers.items()]
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 8192:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        first = head.split(b"\r\n", 1)[0].decode("latin-1")
        m = re.match(r"HTTP/1\.[01] (\d+)", first)
        self.status = int(m.group(1)) if m else None

    def send_text(self, text):
        data = text.encode()
        mask = os.urandom(4)
        assert len(data) < 126
        frame = bytes([0x81, 0x80 | len(data)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(frame)

    def read_message(self, timeout):
        """(opcode, payload) of the next whole frame from the bridge (which
        sends unmasked and unfragmented), or None by timeout or a close."""
        deadline = time.monotonic() + timeout

        def take(n):
            data = b""
            while len(data) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.sock.settimeout(left)
                try:
                    chunk = self.sock.recv(n - len(data))
                except (socket.timeout, OSError):
                    return None
                if not chunk:
                    return None
                data += chunk
            return data
        head = take(2)
        if head is None:
            return None
        length = head[1] & 0x7F
        if length in (126, 127):
            more = take(2 if length == 126 else 8)
            if more is None:
                return None
            length = int.from_bytes(more, "big")
        payload = take(length) if length else b""
        return None if payload is None else (head[0] & 0x0F, payload)

    def closed_by_peer(self, timeout):
        """Reads (and throws away) until the peer closes; True if it did within timeout."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                if not self.sock.recv(65536):
                    return True
            except socket.timeout:
                return False
            except OSError:
                return True
        return False

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Pulse:
    """A PulseAudio server of the test's own with one null sink, which the
    driver's Chromium plays into; record() takes what it played from the
    sink's monitor. Its socket, state and runtime live in folder, so it
    meets no other test's sound server."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.socket = self.folder / "native"
        self.env = dict(os.environ, HOME=str(self.folder), XDG_RUNTIME_DIR=str(self.folder),
                        PULSE_RUNTIME_PATH=str(self.folder / "rt"),
                        PULSE_STATE_PATH=str(self.folder / "st"))
        self.log = open(self.folder / "pulse.log", "w")
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--disallow-exit",
             "--use-pid-file=no",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "--load=module-null-sink sink_name=orv rate=44100"],
            stdout=self.log, stderr=self.log, env=self.env)
        self.env["PULSE_SERVER"] = "unix:%s" % self.socket
        self.ready = e2e.wait_until(lambda: self._sinks() is not None, 10, step=0.2)

    def _sinks(self):
        r = subprocess.run(["pactl", "list", "short", "sinks"], capture_output=True, text=True,
                           env=self.env, timeout=5)
        return r.stdout if r.returncode == 0 and "orv" in r.stdout else None

    def record(self, seconds):
        """The sink's sound for that long: 16-bit stereo 44100 Hz samples,
        as a list of (left, right)."""
        try:
            r = subprocess.run(["parec", "--device=orv.monitor", "--format=s16le",
                                "--rate=44100", "--channels=2"], capture_output=True,
                               env=self.env, timeout=seconds)
            raw = r.stdout
        except subprocess.TimeoutExpired as e:
            raw = e.stdout or b""
        raw = raw[:len(raw) // 4 * 4]
        values = memoryview(raw).cast("h") if raw else []
        return list(zip(values[0::2], values[1::2]))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.log.close()


def tone_found(samples, channel, hertz, rate=44100):
    """(rms, strength of hertz over the strength off it) of one channel of
    the last second of samples, by the Goertzel filter; (0, 0) when silent."""
    x = [s[channel] for s in samples[-rate:]]
    if not x:
        return 0.0, 0.0
    rms = (sum(v * v for v in x) / len(x)) ** 0.5

    def power(f):
        w = 2 * math.cos(2 * math.pi * f / rate)
        s1 = s2 = 0.0
        for v in x:
            s1, s2 = v + w * s1 - s2, s1
        return s1 * s1 + s2 * s2 - w * s1 * s2
    off = max(power(hertz * 2.7), power(hertz * 0.55), 1.0)
    return rms, power(hertz) / off
