#!/usr/bin/env python3
"""orvanta-remote web against connections that trickle a request head and
never finish it (300 of them, reopened as fast as the bridge closes them),
with a stand-in plugin on 127.0.0.1. It requires that meanwhile a page
request and a WebSocket upgrade from the same address are each served
within 1 s, again and again, and that the bridge still answers after.
Every wait is bounded; the bridge, the sockets and the stand-in go with
the test."""
import socket
import sys
import tempfile
import threading
import time
from pathlib import Path

import web_util as web
from fake_plugin import FakePlugin

import e2e_util as e2e

SLOW = 300
ROUNDS = 5


class Trickle:
    """SLOW connections, each with a partial request head; a closed one is
    opened again at once, for as long as the test runs."""

    def __init__(self, port):
        self.port = port
        self.stop = threading.Event()
        self.opened = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.socks = []

    def _open(self):
        s = socket.socket()
        s.settimeout(1)
        try:
            s.connect(("127.0.0.1", self.port))
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-a: " % self.port)
            s.setblocking(False)
            self.opened += 1
            return s
        except OSError:
            s.close()
            return None

    def _run(self):
        self.socks = [self._open() for _ in range(SLOW)]
        while not self.stop.is_set():
            for i, s in enumerate(self.socks):
                alive = False
                if s is not None:
                    try:
                        alive = s.recv(1) != b""
                    except BlockingIOError:
                        alive = True
                    except OSError:
                        alive = False
                if not alive:
                    if s is not None:
                        s.close()
                    self.socks[i] = self._open()
            time.sleep(0.05)
        for s in self.socks:
            if s is not None:
                s.close()

    def held(self):
        return sum(1 for s in self.socks if s is not None)


def run(report, tmp):
    plugin = FakePlugin()
    port = web.free_tcp_port()
    bridge = web.Bridge(["--listen", "127.0.0.1:%d" % port, "--port", str(plugin.port)],
                        tmp / "bridge.log")
    trickle = Trickle(port)
    try:
        url = bridge.wait_line(r"open (http://\S+)", 20)
        report.check(url is not None, "the bridge serves", "\n".join(bridge.all[-5:]))
        if not url:
            return
        trickle.thread.start()
        deadline = time.monotonic() + 10
        while trickle.opened < SLOW and time.monotonic() < deadline:
            time.sleep(0.05)
        report.check(trickle.opened >= SLOW, "%d trickling connections open" % SLOW,
                     "%d opened" % trickle.opened)
        page_times, ws_times = [], []
        for _ in range(ROUNDS):
            start = time.monotonic()
            status, body = web.http_get("http://127.0.0.1:%d/" % port, timeout=1)
            page_times.append(time.monotonic() - start if status == 200 and b"<html" in body.lower()
                              else None)
            start = time.monotonic()
            try:
                ws = web.RawWebSocket("127.0.0.1", port, "/ws",
                                      {"Host": "127.0.0.1:%d" % port,
                                       "Origin": "http://127.0.0.1:%d" % port})
                ok = ws.status == 101
                ws.close()
            except OSError:
                ok = False
            ws_times.append(time.monotonic() - start if ok else None)
            time.sleep(1.5)  # across the bridge's deadline for a request head
        shown = lambda ts: ", ".join("%.3f" % t if t is not None else "refused" for t in ts)
        report.check(all(t is not None and t < 1 for t in page_times),
                     "the page served within 1 s each time", shown(page_times))
        report.check(all(t is not None and t < 1 for t in ws_times),
                     "a WebSocket upgraded within 1 s each time", shown(ws_times))
        report.check(trickle.opened > SLOW, "the bridge closed trickling connections to make room",
                     "%d opened in all" % trickle.opened)
    finally:
        trickle.stop.set()
        if trickle.thread.is_alive():
            trickle.thread.join(10)
        code = bridge.stop()
        plugin.stop()
    status, _ = None, None
    report.check(code == 0, "the bridge ends cleanly on Ctrl-C", "exit %s" % code)


def main():
    e2e.end_on_sigterm()
    report = e2e.Report()
    with tempfile.TemporaryDirectory(prefix="orvanta-slow-") as d:
        run(report, Path(d))
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
