#!/usr/bin/env python3
"""The handheld is heard: its polls cost it no press, and another LAN
sender's flood leaves it every press.

hostsim plays a looping tone through the real DLL under Wine; the handheld
is a socket on 127.0.0.1.
  - Polls: the handheld sends command 0 each frame, at 60 and at 100 Hz,
    and a press (prev) every sixth frame right after the poll, 100 presses
    each: every press lands in hostsim's button log.
  - Floods: from another LAN address (10.77.0.2, a second network
    namespace joined by a veth pair), udp_flood sends command 0 and then
    next, at 500 and at 100,000 a second, 3 s each, while the handheld
    presses prev every 250 ms: every one of its presses lands, at 100,000
    a second too, far more than Wine's receive path reads (the kernel's
    drops for the plugin's sockets are noted; ORV_FLOOD_RATES=500,10000,...
    tries other rates). Through the floods of command 0 the handheld stays
    the client (its audio goes on).
The figures are noted. Skips (exit 77), saying why, where the namespace
cannot be made; the polls need no namespace but run in the same player.
"""
import os
import sys
import time

import e2e_util as e2e
import netns

PLUGIN_ADDRESS = "10.77.0.1"
SENDER_ADDRESS = "10.77.0.2"
FLOOD = e2e.NATIVE / "tests" / "e2e" / "udp_flood"
FLOOD_S = 3.0
PRESS_EVERY_S = 0.25
RATES = [int(r) for r in os.environ.get("ORV_FLOOD_RATES", "500,100000").split(",")]
POLL = e2e.transport_command(0)
PREV = e2e.transport_command(e2e.TRANSPORT_PREV)


def prevs(log, start):
    log.poll()
    return sum(1 for e in log.events[start:] if e.name == "command"
               and e.int("id") == e2e.BUTTON_PREV)


def socket_drops(port):
    """Datagrams the kernel dropped for the plugin's sockets on port (their
    receive queues full), from /proc/net/udp of this namespace; None if
    unknown. A socket closed since takes its count with it."""
    try:
        with open("/proc/net/udp") as f:
            rows = [line.split() for line in f.readlines()[1:]]
        return sum(int(r[-1]) for r in rows if int(r[1].split(":")[1], 16) == port)
    except (OSError, ValueError, IndexError):
        return None


def settle(log, start, expected, bound=3.0):
    """The presses counted once they stop coming (bounded)."""
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline and prevs(log, start) < expected:
        time.sleep(0.05)
    return prevs(log, start)


def polls_cost_no_press(report, log, handheld, hz, figures):
    mark = len(log.events)
    period = 1.0 / hz
    t0 = time.monotonic()
    sent = 0
    for frame in range(600):
        due = t0 + frame * period
        while time.monotonic() < due:
            time.sleep(0.0005)
        handheld.send(POLL)
        if frame % 6 == 0:
            handheld.send(PREV)
            sent += 1
    landed = settle(log, mark, sent)
    figures.append("%d Hz poll, a press every sixth frame: %d of %d presses landed"
                   % (hz, landed, sent))
    report.check(landed == sent, "a %d Hz poll: every press lands" % hz,
                 "%d of %d" % (landed, sent))


def one_flood(report, log, peer, handheld, name, payload, rate, figures):
    import subprocess
    import json
    mark = len(log.events)
    drops_before = socket_drops(e2e.REMOTE_PORT)
    t0 = time.monotonic()
    proc = subprocess.Popen(peer.command([str(FLOOD), PLUGIN_ADDRESS, str(e2e.REMOTE_PORT),
                                          str(rate), str(FLOOD_S), SENDER_ADDRESS,
                                          payload.hex()]),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    sent = 0
    time.sleep(PRESS_EVERY_S / 2)
    while time.monotonic() - t0 < FLOOD_S - PRESS_EVERY_S / 2:
        handheld.send(PREV)
        sent += 1
        time.sleep(PRESS_EVERY_S)
    out, _ = proc.communicate(timeout=FLOOD_S + 30)
    t1 = time.monotonic()
    try:
        seen = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        seen = None
    landed = settle(log, mark, sent)
    drops_after = socket_drops(e2e.REMOTE_PORT)
    dropped = (drops_after - drops_before) if None not in (drops_before, drops_after) else "?"
    audio = [d for d in handheld.snapshot() if d.kind == "audio" and t0 + 0.5 <= d.when <= t1]
    figures.append("%s at %s a second: %d of %d presses landed, %d audio datagrams to the "
                   "handheld in %.1f s, %s datagrams dropped by the kernel for a full socket"
                   % (name, seen and "%.0f" % seen["rate"] or "?", landed, sent, len(audio),
                      t1 - t0 - 0.5, dropped))
    report.check(seen is not None and seen["sent"] > 0, "%s at %d/s: the flood ran" % (name, rate))
    report.check(landed == sent, "%s at %d/s: every press of the handheld lands"
                 % (name, rate), "%d of %d" % (landed, sent))
    if payload == POLL:
        # 43 a second when the stream is its own all along (less a little
        # at each prev, which restarts the track); a flood that took it
        # would leave next to nothing.
        report.check(len(audio) >= (t1 - t0 - 0.5) * 43 * 0.5,
                     "%s at %d/s: the handheld stays the client" % (name, rate),
                     "%d audio datagrams" % len(audio))


def run(report, tmp, peer):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    if not report.check(FLOOD.exists(), "udp_flood is built", str(FLOOD)):
        return
    log, host = e2e.tone_player(tmp, ["Heard one", "Heard two"], log_name="hostsim.log")
    handheld = None
    figures = []
    try:
        if not e2e.stream_opened(report, log, host):
            return
        handheld = e2e.listening_client(report, "the handheld on 127.0.0.1 gets audio")
        if not handheld:
            return
        for hz in (60, 100):
            polls_cost_no_press(report, log, handheld, hz, figures)
        for name, payload in (("command 0", POLL), ("next", e2e.transport_command(
                e2e.TRANSPORT_NEXT))):
            for rate in RATES:
                one_flood(report, log, peer, handheld, name, payload, rate, figures)
        for f in figures:
            report.note(f)
    finally:
        if handheld:
            handheld.close()
        e2e.quit_hostsim(report, host, log)


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    return netns.run_with_peer(PLUGIN_ADDRESS, SENDER_ADDRESS,
                               lambda peer: e2e.run_in_wine("e2e-heard-", run, peer))


if __name__ == "__main__":
    sys.exit(main())
