#!/usr/bin/env python3
"""A service that answers every datagram, made the plugin's client.

hostsim plays a looping tone through the real DLL under Wine, its stream
going to a client on 127.0.0.1. A UDP service on a high port of 127.0.0.1
answers every datagram it gets, in turn: with the request's first 8 bytes
and an error text (as memcached's UDP frame header does), with only its
first 3 bytes, and with an empty datagram. Each time, one datagram with the
service's address and port as its source (what a forger would send) makes
the service the client: from then on the plugin's status, folder and audio
datagrams reach it, and it answers each. For each answer it requires:
  - the service got the one refresh pair that datagram brings, and from
    then on no more control datagrams than the refresh interval brings
    (a loop would bring one pair per answer, hundreds a second);
  - nothing was pressed in the host.
Then the real client's command is answered at once, and its audio comes in
consistent left/right pairs.
"""
import socket
import sys
import threading
import time

import e2e_util as e2e

SERVICE_PORT = 11211
WATCH_S = 4.0
ERROR = b"SERVER_ERROR unknown command\r\n"
# How the service answers a datagram, in the order tried.
REPLIES = (("its first 8 bytes and an error text", lambda data: data[:8] + ERROR),
           ("its first 3 bytes", lambda data: data[:3]),
           ("an empty datagram", lambda data: b""))


class ReflectingService:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((e2e.LOOPBACK, SERVICE_PORT))
        self.sock.settimeout(0.1)
        self.got = []
        self.answered = 0
        self.reply = REPLIES[0][1]
        self.lock = threading.Lock()
        self.running = True
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while self.running:
            try:
                data, sender = self.sock.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                break
            with self.lock:
                self.sock.sendto(self.reply(data), sender)
                self.got.append(e2e.Datagram(data, time.monotonic()))
                self.answered += 1

    def answer_with(self, reply):
        """From now on answers with reply(data), its record begun afresh."""
        with self.lock:
            self.reply = reply
            self.got = []
            self.answered = 0

    def snapshot(self):
        with self.lock:
            return list(self.got), self.answered

    def close(self):
        self.running = False
        self.thread.join(2)
        self.sock.close()


def answers_end(report, log, service, name, reply):
    """The service, answering with reply, made the client: it gets its
    datagram's refresh pair and no more than the refresh interval brings,
    and nothing is pressed."""
    service.answer_with(reply)
    mark = len(log.events)
    t0 = time.monotonic()
    service.sock.sendto(e2e.transport_command(0), (e2e.LOOPBACK, e2e.REMOTE_PORT))
    time.sleep(WATCH_S)
    elapsed = time.monotonic() - t0
    got, answered = service.snapshot()
    control = [d for d in got if d.kind in ("status", "folder")]
    audio = [d for d in got if d.kind == "audio"]
    # The datagram's own pair, one pair per refresh interval while audio
    # flows, one of slack for an interval that began before.
    allowed = 2 * (1 + int(elapsed * 1000 / e2e.REFRESH_INTERVAL_MS) + 1)
    report.check(control[:2] and control[0].kind == "status" and control[1].kind == "folder",
                 "answering with %s: the service got the refresh pair its datagram brings" % name)
    report.check(len(control) <= allowed, "answering with %s: its answers brought no more" % name,
                 "%d status/folder and %d audio in %.1f s, %d answered, at most %d allowed"
                 % (len(control), len(audio), elapsed, answered, allowed))
    log.poll()
    pressed = [e.line for e in log.events[mark:] if e.name == "command"]
    report.check(not pressed, "answering with %s: nothing was pressed" % name,
                 "; ".join(pressed[:5]))


def run(report, tmp):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    log = e2e.EventLog(tmp + "/hostsim.log")
    host = e2e.Hostsim(e2e.tone_player_args(tmp, log, ["Reflected one", "Reflected two"]),
                       tmp + "/hostsim.out")
    client = service = None
    try:
        if not e2e.stream_opened(report, log, host):
            return
        client = e2e.listening_client(report)
        if not client:
            return
        service = ReflectingService()
        for name, reply in REPLIES:
            answers_end(report, log, service, name, reply)

        client.send_command(0)
        tc = client.commands[-1]
        status = client.wait_for(lambda d: d.kind == "status" and d.when >= tc, 2)
        report.check(status is not None and status.when - tc < 0.5,
                     "the real client's command is answered at once",
                     "%.0f ms" % ((status.when - tc) * 1000) if status else "no status")
        client.wait_for(lambda d: d.kind == "audio" and d.when >= tc + 1.5, 5)
        after = [d for d in client.snapshot() if d.kind == "audio" and d.when >= tc + 0.1]
        problem = e2e.consistent_pairs(after)
        report.check(problem is None and len(after) >= 40,
                     "then its audio comes in consistent left/right pairs",
                     problem or "%d audio datagrams" % len(after))
    finally:
        for c in (client, service):
            if c:
                c.close()
        e2e.quit_hostsim(report, host, log)


def main():
    return e2e.test_main(run, prefix="e2e-reflect-")


if __name__ == "__main__":
    sys.exit(main())
