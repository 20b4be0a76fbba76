"""Pieces of the web tests: the bridge (orvanta-remote web) as a child
process, the Playwright driver (drive.mjs) as another, and plain HTTP and
WebSocket requests made by hand, so that what a request without the token
or from another site gets is seen as it is sent. Every wait is bounded."""
import base64
import json
import os
import re
import socket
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


def checksums_match(report, driver, page, base, source, what, need=40):
    """The page's worklet reports against the bridge's /blocks.json, and both
    against source (position -> FNV-1a of the block that belongs there, as
    the bridge lays it out: 16-bit stereo)."""
    ok, _ = driver.wait(page, "window.orvanta.received.length >= %d" % need, 30000)
    received = driver.value(page, "window.orvanta.received") or []
    blocks = (json_get(base + "/blocks.json") or {}).get("blocks", [])
    bridge = {b["sequence"]: b for b in blocks}
    matched = [r for r in received if r["sequence"] in bridge]
    wrong = [r for r in matched if "%08x" % r["fnv"] != bridge[r["sequence"]]["fnv"] or
             r["position"] != bridge[r["sequence"]]["position"]]
    unlike_source = [r for r in matched if source.get(r["position"]) != "%08x" % r["fnv"]]
    sequences = [r["sequence"] for r in received]
    holes = sum(1 for a, b in zip(sequences, sequences[1:]) if b != a + 1)
    report.check(ok and len(matched) >= need and not wrong and not unlike_source and holes == 0,
                 what, "%d blocks in the worklet, %d found in /blocks.json, %d differ from it, "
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

    def __init__(self, log_path):
        self.log = open(log_path, "w")
        env = dict(os.environ)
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


def http_get(url, headers=None, timeout=10):
    """(status, body bytes) of a GET; status None when nothing answered."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except OSError:
        return None, b""


def json_get(url, timeout=10):
    status, body = http_get(url, timeout=timeout)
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
