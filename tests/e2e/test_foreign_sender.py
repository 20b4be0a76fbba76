#!/usr/bin/env python3
"""Commands from a public address, over a network the test makes.

hostsim plays through the real DLL under Wine, its stream going to a
client on 127.0.0.1. A second network namespace, joined to the test's by a
veth pair, holds a sender with the public test address 198.51.100.7 (the
plugin's side is 198.51.100.1). The sender proves the path works both ways
(a control datagram the test answers), then sends 200 commands of every
kind to port 9883 from four source ports. It requires:
  - not one byte comes back to the sender: no UDP data on its sockets and
    no IPv4 packet at all from the plugin's address on its link;
  - nothing is pressed in the host;
  - the client on 127.0.0.1 keeps its stream throughout: audio in
    consistent left/right pairs from before the first foreign command to
    after the last.
Skips (exit 77), saying why, where the namespace cannot be made.
"""
import json
import socket
import sys
import threading
import time
from pathlib import Path

import e2e_util as e2e
import netns

PLUGIN_ADDRESS = "198.51.100.1"
SENDER_ADDRESS = "198.51.100.7"
CONTROL_PORT = 47000
COMMANDS = 200


def answer_control(stop):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((PLUGIN_ADDRESS, CONTROL_PORT))
    s.settimeout(0.1)
    while not stop.is_set():
        try:
            data, sender = s.recvfrom(100)
        except socket.timeout:
            continue
        if data == b"control":
            s.sendto(b"answer", sender)
    s.close()


def run(report, tmp, peer):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    log = e2e.EventLog(tmp + "/hostsim.log")
    host = e2e.Hostsim(e2e.tone_player_args(tmp, log, ["Foreign one", "Foreign two"]),
                       tmp + "/hostsim.out")
    client = None
    stop = threading.Event()
    control = threading.Thread(target=answer_control, args=(stop,), daemon=True)
    control.start()
    try:
        if not e2e.stream_opened(report, log, host):
            return
        client = e2e.listening_client(report)
        if not client:
            return
        # Its stream under way: a few blocks in a row before the foreign commands.
        report.check(e2e.wait_until(lambda: sum(d.kind == "audio" for d in client.snapshot()) >= 8,
                                    5), "the client's stream is under way")
        mark = len(log.events)
        t0 = time.monotonic()
        sender = Path(__file__).with_name("netns_sender.py")
        r = peer.run([sys.executable, str(sender), netns.PEER_LINK, PLUGIN_ADDRESS,
                      str(CONTROL_PORT), str(COMMANDS)], timeout=60)
        t1 = time.monotonic()
        try:
            seen = json.loads(r.stdout.strip().splitlines()[-1])
        except (ValueError, IndexError):
            report.check(False, "the sender in the other namespace ran", r.stderr.strip()[-300:])
            return
        if not report.check(seen["control"], "the path works both ways (the control was answered)"):
            return
        report.check(seen["sent"] == COMMANDS and seen["udp_bytes"] == 0
                     and seen["packets_from_plugin"] == 0,
                     "not one byte came back to %s" % SENDER_ADDRESS,
                     "%d commands sent, %d UDP bytes and %d packets from %s back"
                     % (seen["sent"], seen["udp_bytes"], seen["packets_from_plugin"],
                        PLUGIN_ADDRESS))
        log.poll()
        pressed = [e.line for e in log.events[mark:] if e.name == "command"]
        report.check(not pressed, "nothing was pressed in the host", "; ".join(pressed[:5]))
        # The stream up to half a second past the last foreign command.
        client.wait_for(lambda d: d.kind == "audio" and d.when >= t1 + 0.5, 5)
        audio = [d for d in client.snapshot() if d.kind == "audio" and t0 - 0.3 <= d.when]
        problem = e2e.consistent_pairs(audio)
        expected = (t1 - t0) * 44100 / e2e.BLOCK_SAMPLES * 2 * 0.8
        report.check(problem is None and len(audio) >= expected,
                     "the client on 127.0.0.1 kept its stream throughout",
                     problem or "%d audio datagrams in %.1f s" % (len(audio), t1 - t0 + 0.8))
    finally:
        stop.set()
        control.join(2)
        if client:
            client.close()
        e2e.quit_hostsim(report, host)


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    return netns.run_with_peer(PLUGIN_ADDRESS, SENDER_ADDRESS,
                               lambda peer: e2e.run_in_wine("e2e-foreign-", run, peer))


if __name__ == "__main__":
    sys.exit(main())
