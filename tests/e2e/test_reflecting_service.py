#!/usr/bin/env python3
"""A service that answers every datagram, made the plugin's client.

hostsim plays a looping tone through the real DLL under Wine, its stream
going to a client on 127.0.0.1. A UDP service on a high port of 127.0.0.1
answers every datagram it gets, in turn: with the request's first 8 bytes
and an error text (as memcached's UDP frame header does), with only its
first 3 bytes, and with an empty datagram. Each time (a service on a port
of its own), one stream-form command with the service's address and port
as its source (what a forger would send) makes the service the client:
from then on the plugin's status, folder and audio datagrams reach it, and
it answers each. The first 8 bytes of ours read as commands (command 0,
or prev from a folder datagram): the plugin must tell the loop by how the
service answers, right after each datagram it sent. For each way it
requires, over 5 s:
  - the service got the refresh its datagram brings;
  - at most 8 status and folder datagrams in all (a loop would bring one
    pair per answer, hundreds a second);
  - at most 2 presses in the host (the first folder echo may read as prev
    before the plugin can know).
Then the real client asks for the stream again and gets it, in consistent
left/right pairs.
"""
import socket
import sys
import threading
import time

import e2e_util as e2e

SERVICE_PORT = 11211  # the first service's; each way has a port of its own
WATCH_S = 5.0
MAX_CONTROL = 8
MAX_PRESSES = 2
ERROR = b"SERVER_ERROR unknown command\r\n"
# How the service answers a datagram, in the order tried.
REPLIES = (("its first 8 bytes and an error text", lambda data: data[:8] + ERROR),
           ("its first 3 bytes", lambda data: data[:3]),
           ("an empty datagram", lambda data: b""))


class ReflectingService:
    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((e2e.LOOPBACK, port))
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


def stream_form_command():
    """The stream-form command asking for ADPCM: it takes the stream as a press would."""
    return e2e.browse_command(3, 0)


def answers_end(report, log, service, name, reply):
    """The service, answering with reply, made the client: it gets its
    datagram's refresh, at most MAX_CONTROL control datagrams in WATCH_S
    and at most MAX_PRESSES presses."""
    service.answer_with(reply)
    mark = len(log.events)
    t0 = time.monotonic()
    service.sock.sendto(stream_form_command(), (e2e.LOOPBACK, e2e.REMOTE_PORT))
    time.sleep(WATCH_S)
    elapsed = time.monotonic() - t0
    got, answered = service.snapshot()
    control = [d for d in got if d.kind in ("status", "folder")]
    audio = [d for d in got if d.kind == "audio"]
    report.check(control[:1] and control[0].kind == "status",
                 "answering with %s: the service got the refresh its datagram brings" % name)
    log.poll()
    pressed = [e.line for e in log.events[mark:] if e.name == "command"]
    figures = ("%d status/folder, %d audio, %d presses in %.1f s, %d answered"
               % (len(control), len(audio), len(pressed), elapsed, answered))
    print("reflector answering with %s: %s" % (name, figures))
    report.check(len(control) <= MAX_CONTROL,
                 "answering with %s: at most %d status/folder datagrams" % (name, MAX_CONTROL),
                 figures)
    report.check(len(pressed) <= MAX_PRESSES,
                 "answering with %s: at most %d presses" % (name, MAX_PRESSES),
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
        for i, (name, reply) in enumerate(REPLIES):
            service = ReflectingService(SERVICE_PORT + i)
            answers_end(report, log, service, name, reply)
            service.close()
            service = None

        client.send(stream_form_command())
        tc = client.commands[-1]
        status = client.wait_for(lambda d: d.kind == "status" and d.when >= tc, 2)
        report.check(status is not None and status.when - tc < 0.5,
                     "the real client's ask is answered at once",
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
