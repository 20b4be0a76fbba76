#!/usr/bin/env python3
"""A flood of datagrams at the plugin while hostsim plays.

hostsim plays a looping three-entry playlist through the real DLL under
Wine. Four sockets on 127.0.0.1 send 100,000 datagrams in 10 s between
them, sizes 0 to 2000 bytes: valid transport and browse commands, random
bytes (a command whenever they are 4 bytes or more and not one of the
plugin's own datagrams: bits 0-4 of byte 0 press) and datagrams of the
plugin's own size, in one random mix.
The last datagram is a play command from a fifth socket (the flood's may
be held as reflectors: their datagrams keep arriving right after the
plugin's). It requires:
  - hostsim runs on and quits cleanly: nothing crashed or hung;
  - the decode thread's Write and CanWrite never took 50 ms or more
    (hostsim's slow events);
  - every press in hostsim's button log was asked for by a command of the
    flood, in the order they were sent (none invented, none reordered),
    and no more of them than the command budget lets through;
  - everything the plugin sent was one of its own kinds;
  - afterwards the last sender gets audio in consistent left/right pairs.
"""
import os
import random
import struct
import sys
import time
from types import SimpleNamespace

import e2e_util as e2e

DATAGRAMS = 100000
SECONDS = 10.0
SENDERS = 4
SLOW_MS = 50
SEED = 11
BUTTONS = [e2e.BUTTON_PREV, e2e.BUTTON_PLAY, e2e.BUTTON_PAUSE, e2e.BUTTON_STOP, e2e.BUTTON_NEXT]


def flood(rng):
    """(sender, bytes) for every datagram, in sending order."""
    out = []
    for _ in range(DATAGRAMS):
        sender = rng.randrange(SENDERS)
        r = rng.random()
        if r < 0.3:  # a valid button press, one button or several
            flags = 1 << rng.randrange(5) if rng.random() < 0.7 else rng.randrange(32)
            data = e2e.transport_command(flags)
        elif r < 0.4:  # a valid browse command (no folder tree: it changes nothing)
            data = e2e.browse_command(rng.choice([e2e.BROWSE_ENTER, e2e.BROWSE_PLAY, 3]),
                                      rng.randrange(4))
        elif r < 0.5:  # the plugin's own size: never a command
            data = os.urandom(e2e.DATAGRAM_BYTES)
        else:  # anything, 0 to 2000 bytes
            data = os.urandom(rng.randrange(2001))
        out.append((sender, data))
    return out


def is_own(data):
    """One of the plugin's own datagrams at its own size (status, folder, an
    audio block's first bytes): no command."""
    if len(data) != e2e.DATAGRAM_BYTES:
        return False
    if data[3] == e2e.CONTROL_MARK:
        return data[0] in (e2e.KIND_STATUS, e2e.KIND_FOLDER)
    return (not data[3] & e2e.CONTROL_MARK and data[0] == 0 and not data[1] & 7
            and data[6] <= 88 and data[7] == 0)


def pressed_by(data):
    """The buttons the plugin presses for this datagram, when it runs it: a
    transport word (any word but the browse mark, 4 bytes at least) presses
    bits 0-4 of byte 0, whatever follows."""
    if len(data) < 4 or is_own(data):
        return []
    if struct.unpack_from("<I", data)[0] == e2e.BROWSE_MARK:
        return []
    return [BUTTONS[b] for b in range(5) if data[0] & (1 << b)]


def is_subsequence(seen, asked):
    it = iter(asked)
    return all(any(a == s for a in it) for s in seen)


def hostsim_streams(s):
    """hostsim opens a stream of the looping playlist."""
    return e2e.stream_opened(s.report, s.log, s.host)


def the_flood(s):
    """Four sockets send the flood, spread evenly over 10 s; hostsim
    survives it."""
    s.senders = senders = [e2e.Client() for _ in range(SENDERS)]
    s.datagrams = datagrams = flood(random.Random(SEED))
    s.mark = len(s.log.events)
    s.slow_mark = len(s.log.named("slow"))
    s.t0 = t0 = time.monotonic()
    batch = 500
    for i in range(0, DATAGRAMS, batch):
        # Spread evenly over SECONDS, as fast as the loop allows within.
        due = t0 + SECONDS * i / DATAGRAMS
        while time.monotonic() < due:
            time.sleep(0.001)
        for sender, data in datagrams[i:i + batch]:
            try:
                senders[sender].sock.sendto(data, senders[sender].target)
            except OSError:
                pass  # a full socket buffer: the datagram is lost, as on a network
    sent_s = time.monotonic() - t0
    s.report.note("%d datagrams sent in %.1f s from %d sockets" % (DATAGRAMS, sent_s, SENDERS))
    s.report.check(s.host.running(), "hostsim survived the flood")
    return True


def the_last_word(s):
    """The last word: a play from a fifth socket, once the plugin has
    answered what it takes of the flood (nothing more arrives) and its
    command budget has refilled, one command each interval. It is answered,
    restarts the track, and its sender gets consistent pairs."""
    report, senders, log = s.report, s.senders, s.log
    last = e2e.Client()
    senders.append(last)
    def quiet():  # the audio goes on to whichever socket spoke last
        answers = [d.when for c in senders for d in c.snapshot() if d.kind != "audio"]
        return time.monotonic() - max(answers, default=0.0) > 0.1
    report.check(e2e.wait_until(quiet, 10), "the plugin's answers to the flood end")
    # The budget's refill shows nowhere outside the plugin: its length.
    time.sleep(e2e.COMMAND_BURST * e2e.COMMAND_INTERVAL_MS / 1000.0)
    s.final = e2e.transport_command(e2e.TRANSPORT_PLAY)
    last.send(s.final)
    tf = last.commands[-1]
    s.elapsed_ms = (tf - s.t0) * 1000
    got = last.wait_for(lambda d: d.kind == "status" and d.when >= tf, 3)
    report.check(got is not None, "the last sender's command is answered")
    # The play it asks for restarts the track: hostsim opens the output again.
    report.check(log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0 and
                              e.seen >= tf, 5, start=s.mark, alive=s.host.running),
                 "the play restarts the track")
    t_after = time.monotonic()
    enough = last.wait_for(lambda d: d.kind == "audio" and d.when >= t_after + 1.5, 6)
    audio = [d for d in last.snapshot() if d.kind == "audio" and d.when >= t_after]
    problem = e2e.consistent_pairs(audio) if enough else "too little audio"
    report.check(problem is None, "then the last sender gets consistent left/right pairs",
                 problem or "%d audio datagrams" % len(audio))
    return True


def every_press_asked_for(s):
    """Every press in hostsim's button log asked for by the flood, in order,
    and no more of them than the command budget lets through."""
    report, elapsed_ms = s.report, s.elapsed_ms
    s.log.poll()
    presses = [e.int("id") for e in s.log.events[s.mark:] if e.name == "command"]
    asked = [b for _, data in s.datagrams for b in pressed_by(data)] + pressed_by(s.final)
    report.check(is_subsequence(presses, asked),
                 "every press was asked for by the flood, in order",
                 "%d presses of %d asked" % (len(presses), len(asked)))
    # Each command presses at most five buttons; commands run 16 back
    # to back, then one per interval.
    allowed = 5 * (e2e.COMMAND_BURST + int(elapsed_ms / e2e.COMMAND_INTERVAL_MS) + 1)
    report.check(len(presses) <= allowed, "no more presses than the command budget allows",
                 "%d presses in %.0f ms, at most %d" % (len(presses), elapsed_ms, allowed))
    return True


def only_its_own_kinds(s):
    """Everything the plugin sent was one of its own kinds."""
    kinds = {}
    for c in s.senders:
        for d in c.snapshot():
            kinds[d.kind] = kinds.get(d.kind, 0) + 1
    s.report.check(kinds.get("other", 0) == 0, "the plugin sent nothing but its own kinds",
                   ", ".join("%s %d" % kv for kv in sorted(kinds.items())))
    return True


def the_decode_thread_never_waited(s):
    """The decode thread's Write and CanWrite never took 50 ms or more."""
    slow = s.log.named("slow")[s.slow_mark:]
    timing = [e for e in s.log.events[s.mark:] if e.name == "timing"]
    worst = max([max(e.int("max_write_us", 0), e.int("max_canwrite_us", 0)) for e in timing]
                or [0])
    s.report.check(not slow, "the decode thread never waited %d ms in Write or CanWrite"
                   % SLOW_MS, "; ".join(e.line for e in slow[:5]) or
                   "longest call %.1f ms" % (worst / 1000.0))
    return True


# In this order: each begins where the one before left the player and the
# senders; one that cannot go on ends the run.
SCENARIOS = (hostsim_streams, the_flood, the_last_word, every_press_asked_for,
             only_its_own_kinds, the_decode_thread_never_waited)


def run(report, tmp):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    log, host = e2e.tone_player(tmp, ["Flood one", "Flood two", "Flood three"],
                                ["--slow-ms", str(SLOW_MS)], log_name="hostsim.log")
    s = SimpleNamespace(report=report, log=log, host=host, senders=[])
    try:
        e2e.run_scenarios(SCENARIOS, s)
    finally:
        for c in s.senders:
            c.close()
        e2e.quit_hostsim(report, host, log)


def main():
    return e2e.test_main(run, prefix="e2e-flood-")


if __name__ == "__main__":
    sys.exit(main())
