#!/usr/bin/env python3
"""Runs in the peer namespace of tests/e2e/netns.py: sends commands to the
plugin from this namespace's address and reports, as one JSON line, every
UDP byte and every IPv4 packet from the plugin's address that reached it.

  netns_sender.py LINK PLUGIN_ADDRESS CONTROL_PORT COUNT

First a control: a datagram to CONTROL_PORT at the plugin's address, which
the test answers, so that the path is known to work both ways. Then COUNT
commands (transport words and browse commands) to port 9883 from four
source ports, 20 ms apart, and 2 s more of listening.
"""
import json
import socket
import struct
import sys
import time

ETH_P_ALL = 3


def main():
    link, plugin, control_port, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    capture = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    capture.bind((link, 0))
    capture.setblocking(False)
    plugin_ip = socket.inet_aton(plugin)
    senders = []
    for _ in range(4):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("0.0.0.0", 0))
        s.setblocking(False)
        senders.append(s)

    senders[0].sendto(b"control", (plugin, control_port))
    control = None
    deadline = time.monotonic() + 3
    while control is None and time.monotonic() < deadline:
        try:
            control = senders[0].recv(100)
        except BlockingIOError:
            time.sleep(0.01)

    # The control's answer came from the plugin's address too: not counted.
    try:
        while True:
            capture.recv(65535)
    except BlockingIOError:
        pass

    words = [struct.pack("<I", 0), struct.pack("<I", 16), struct.pack("<I", 2),
             struct.pack("<I", 0x1F), struct.pack("<II", 0xFFFFFFFF, 1 << 24),
             struct.pack("<II", 0xFFFFFFFF, 2 << 24), b"", b"x" * 200]
    udp_bytes = 0
    packets = 0
    start = time.monotonic()
    sent = 0
    while True:
        now = time.monotonic()
        if sent < count and now >= start + sent * 0.02:
            senders[sent % 4].sendto(words[sent % len(words)], (plugin, 9883))
            sent += 1
        if sent >= count and now > start + count * 0.02 + 2.0:
            break
        for s in senders:
            try:
                while True:
                    udp_bytes += len(s.recv(65535))
            except BlockingIOError:
                pass
        try:
            while True:
                frame = capture.recv(65535)
                # Ethernet, then IPv4 from the plugin's address.
                if len(frame) >= 34 and frame[12:14] == b"\x08\x00" and frame[26:30] == plugin_ip:
                    packets += 1
        except BlockingIOError:
            pass
        time.sleep(0.002)
    print(json.dumps({"control": control == b"answer", "sent": sent, "udp_bytes": udp_bytes,
                      "packets_from_plugin": packets}), flush=True)


if __name__ == "__main__":
    main()
