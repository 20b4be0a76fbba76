#!/usr/bin/env python3
"""A command forged with the plugin's own address and port as its source.

hostsim plays a looping tone through the real DLL under Wine. A raw socket
forges a 4-byte "next" command from 127.0.0.1:9883 to 127.0.0.1:9883: the
plugin may take it as a command from itself, and then its answers (status,
folder, audio) go to itself. None of those may be taken as a command in
turn. It requires:
  - first, a forged command from a socket of the test's own reaches the
    plugin and is answered there (else the forging proves nothing);
  - after the forgery from the plugin's own port: at most one press in the
    host's button log (the forged next), and of the control datagrams the
    plugin sends to itself (seen by a raw capture) no more than one refresh
    pair per command and per refresh interval, however long it is watched;
  - then a real client's command is answered at once, and its audio comes
    in left/right pairs with consecutive positions, nothing of any other
    kind.
Needs a raw socket (CAP_NET_RAW, which the private network namespace of
tests/wine-env.sh gives); without one it cannot run and says so (exit 77).
"""
import socket
import sys
import tempfile
import time

import e2e_util as e2e

WATCH_S = 3.0  # how long the forged loop is watched for
PORT = e2e.REMOTE_PORT


class Forger:
    """Sends IPv4 packets as they are, source included."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)

    def send(self, src_port, dst_port, payload):
        self.sock.sendto(e2e.udp_packet(src_port, dst_port, payload), (e2e.LOOPBACK, 0))

    def close(self):
        self.sock.close()


def Capture(port):
    """Every UDP datagram from port to port on the loopback, as the plugin
    receives it, with its arrival time."""
    return e2e.PortCapture(port, port)


def nth(match, n):
    """A matcher that accepts the n-th item match accepts."""
    seen = [0]

    def m(item):
        if match(item):
            seen[0] += 1
            return seen[0] >= n
        return False
    return m


def presses(log, start):
    log.poll()
    return [e for e in log.events[start:] if e.name == "command"]


def run(report, tmp, forger, capture):
    wav = tmp + "/tone.wav"
    e2e.write_tone_wav(wav, 3.0)
    if not report.check(e2e.wait_port_free(PORT, 60), "UDP port %d is free for the plugin" % PORT):
        return
    log = e2e.EventLog(tmp + "/hostsim.log")
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(wav), "--loop",
                        "--entry", "3:Forged one", "--entry", "3:Forged two",
                        "--log", e2e.winpath(log.path), "--stdin", "--seconds", "120"],
                       tmp + "/hostsim.out")
    client = witness = None
    try:
        if not report.check(log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0,
                                         60, alive=host.running), "hostsim opened a stream"):
            return
        client = e2e.Client()
        client.send_command(0)
        if not report.check(client.wait_for(lambda d: d.kind == "audio", 5),
                            "a real client gets audio"):
            return

        # The forging works: a command forged from a socket of ours is
        # answered to that socket.
        witness = e2e.Client()
        forger.send(witness.port, PORT, e2e.transport_command(0))
        got = witness.wait_for(lambda d: d.kind == "status", 3)
        if not report.check(got is not None, "a forged command reaches the plugin",
                            "from 127.0.0.1:%d" % witness.port):
            return

        mark = len(log.events)
        t0 = time.monotonic()
        forger.send(PORT, PORT, e2e.transport_command(e2e.TRANSPORT_NEXT))
        # Watch the host for a second press: a loop would bring many.
        log.wait_for(nth(lambda e: e.name == "command", 2), WATCH_S, start=mark)
        elapsed = time.monotonic() - t0
        pressed = presses(log, mark)
        report.check(len(pressed) <= 1 and all(e.int("id") == e2e.BUTTON_NEXT for e in pressed),
                     "at most one press, the forged next, in %.1f s" % elapsed,
                     ", ".join(e.line for e in pressed[:6]))
        own = capture.since(t0)
        control = [d for d in own if d.kind in ("status", "folder")]
        # The forged command's pair, the pair of the Close of the track its
        # next stops, one pair per refresh interval, and one of slack for an
        # interval that began before the forgery.
        allowed = 2 * (2 + int(elapsed * 1000 / e2e.REFRESH_INTERVAL_MS) + 1)
        report.check(len(control) <= allowed,
                     "the plugin's datagrams to itself bring no more of them",
                     "%d status/folder and %d audio to port %d in %.1f s, at most %d allowed"
                     % (len(control), sum(d.kind == "audio" for d in own), PORT, elapsed,
                        allowed))
        report.note("the plugin sent %d datagrams to itself" % len(own))

        # A real client takes over again and gets a consistent stream.
        mark = len(log.events)
        client.send_command(0)
        tc = client.commands[-1]
        status = client.wait_for(lambda d: d.kind == "status" and d.when >= tc, 2)
        report.check(status is not None and status.when - tc < 0.5,
                     "the real client's command is answered at once",
                     "%.0f ms" % ((status.when - tc) * 1000) if status else "no status")
        enough = client.wait_for(nth(lambda d: d.kind == "audio" and d.when >= tc, 60), 10)
        after = [d for d in client.snapshot() if d.when >= tc]
        audio = [d for d in after if d.kind == "audio"]
        problem = e2e.consistent_pairs(audio) if enough else "too little audio"
        report.check(problem is None and all(d.kind != "other" for d in after),
                     "then its audio comes in consistent left/right pairs",
                     problem or "%d audio datagrams" % len(audio))
        report.check(not presses(log, mark), "the real client's command pressed nothing")
    finally:
        for c in (client, witness):
            if c:
                c.close()
        host.send("quit")
        host.stop()
    report.check(log.wait_for(lambda e: e.name == "exit" and e.int("code") == 0, 5),
                 "hostsim quit cleanly")


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    report = e2e.Report()
    try:
        forger, capture = Forger(), Capture(PORT)
    except PermissionError as e:
        print("SKIPPED: no raw socket here (%s); run as root or where a private network "
              "namespace can be made (unshare -rn)" % e, flush=True)
        return e2e.SKIPPED
    missing = [str(p) for p in (e2e.DLL, e2e.HOSTSIM) if not p.exists()]
    try:
        if missing:
            report.check(False, "built files present", ", ".join(missing))
        else:
            with tempfile.TemporaryDirectory(prefix="e2e-forged-") as tmp:
                with e2e.WineSession():
                    run(report, tmp, forger, capture)
    finally:
        forger.close()
        capture.close()
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
