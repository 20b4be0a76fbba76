#!/usr/bin/env python3
"""Runs in the peer namespace of tests/e2e/netns.py, beside the second
player: its client on 127.0.0.1, and a forger on the link to the first
player. Reports one JSON line.

  netns_player.py OWN_ADDRESS OTHER_ADDRESS SECONDS MISDIRECT_AT FORGE_AT

The client asks the player here for its stream and keeps it. At
MISDIRECT_AT seconds a datagram of the plugins' own size (an audio
datagram gone astray) is sent from this player's address and port 9883 to
the other player's port 9883; at FORGE_AT a 4-byte command with the same
forged source. The report: the client's audio checked for consistency,
how long the longest gap between its audio datagrams was, and its
status datagrams.
"""
import json
import socket
import sys
import time

import e2e_util as e2e


def main():
    own, other = sys.argv[1], sys.argv[2]
    seconds, misdirect_at, forge_at = (float(v) for v in sys.argv[3:6])
    client = e2e.Client()
    forger = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    client.send_command(0)
    start = time.monotonic()
    misdirected = forged = False
    while time.monotonic() - start < seconds:
        t = time.monotonic() - start
        if not misdirected and t >= misdirect_at:
            astray = bytes([0, 8, 0, 0x80]) + bytes(e2e.DATAGRAM_BYTES - 4)
            forger.sendto(e2e.udp_packet(e2e.REMOTE_PORT, e2e.REMOTE_PORT, astray, own, other),
                          (other, 0))
            misdirected = True
        if not forged and t >= forge_at:
            forger.sendto(e2e.udp_packet(e2e.REMOTE_PORT, e2e.REMOTE_PORT,
                                         e2e.transport_command(0), own, other), (other, 0))
            forged = True
        time.sleep(0.01)
    got = client.snapshot()
    client.close()
    audio = [d for d in got if d.kind == "audio"]
    # From the first whole pair on: the stream had begun before the client asked.
    while audio and not audio[0].first:
        audio.pop(0)
    gaps = [b.when - a.when for a, b in zip(audio, audio[1:])]
    print(json.dumps({"audio": len(audio), "problem": e2e.consistent_pairs(audio),
                      "longest_gap_ms": int(max(gaps or [0]) * 1000),
                      "status": sum(d.kind == "status" for d in got),
                      "other": sum(d.kind == "other" for d in got),
                      "first_audio_s": (audio[0].when - start) if audio else None}), flush=True)


if __name__ == "__main__":
    main()
