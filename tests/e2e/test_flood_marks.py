#!/usr/bin/env python3
"""The player's window thread under a flood of datagrams.

hostsim plays a looping tone through the real DLL under Wine, its stream
going to a client on 127.0.0.1, and posts a mark to its own main window
every 10 ms (--marks), logging how long the marks waited. Three floods of
FLOOD_RATE datagrams a second for FLOOD_S seconds each (udp_flood):
  A. from the public address 198.51.100.7, in a second network namespace
     joined by a veth pair: "next" commands, which that sender may not give;
  B. from 127.0.0.1: a reply that echoes a folder datagram's first bytes and
     adds an error text (what a reflecting service sends back), which reads
     as prev: pressed within that sender's own budget, taking the stream;
  C. from 127.0.0.1, once the client has asked for the stream again:
     command 0, which asks for nothing and takes nothing from the client.
It requires, for each flood: the rate was reached; no mark waited 50 ms or
more; nothing was pressed (B: no more than its sender's press budget);
through A and C the client's audio went on, in consistent left/right
pairs; after C the client's ask is answered at once and its audio goes on. The longest waits and the rates are noted
(./run bench flood prints them). Skips (exit 77), saying why, where the
namespace cannot be made.
"""
import json
import os
import subprocess
import sys
import time

import e2e_util as e2e
import netns

PLUGIN_ADDRESS = "198.51.100.1"
SENDER_ADDRESS = "198.51.100.7"
# ORV_FLOOD_RATE and ORV_FLOOD_SECONDS change the floods for the benchmark
# (bench/flood.sh); the checks stay the same.
FLOOD_RATE = int(os.environ.get("ORV_FLOOD_RATE") or 120000)
LEAST_RATE = 100000
FLOOD_S = float(os.environ.get("ORV_FLOOD_SECONDS") or 3.0)
MARK_MS = 10
LONGEST_WAIT_MS = 50
FLOOD = e2e.NATIVE / "tests" / "e2e" / "udp_flood"

NEXT = e2e.transport_command(e2e.TRANSPORT_NEXT).hex()
REFLECTED = (bytes([1, 0, 0, 0x40, 0, 0, 0, 0]) + b"SERVER_ERROR unknown command\r\n").hex()
NOTHING = e2e.transport_command(0).hex()


def flood(command, to, source):
    """Runs udp_flood (command: a launcher prefix); its report, or None."""
    r = subprocess.run(command + [str(FLOOD), to, str(e2e.REMOTE_PORT), str(FLOOD_RATE),
                                  str(FLOOD_S), source[0], source[1]],
                       stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=FLOOD_S + 30)
    try:
        return json.loads(r.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def marks_between(log, first, last):
    """The marks lines logged after index first, up to and including the
    first one past index last (it covers the end of the flood)."""
    log.poll()
    out = []
    for i, e in enumerate(log.events[first:], first):
        if e.name == "marks":
            out.append(e)
            if i > last:
                break
    return out


def audio_went_on(report, client, t0, t1, what):
    audio = [d for d in client.snapshot() if d.kind == "audio" and t0 <= d.when <= t1]
    problem = e2e.consistent_pairs(audio)
    expected = (t1 - t0) * 44100 / e2e.BLOCK_SAMPLES * 2 * 0.8
    report.check(problem is None and len(audio) >= expected, what,
                 problem or "%d audio datagrams in %.1f s" % (len(audio), t1 - t0))


def ask_for_the_stream(client):
    """The stream-form command (ADPCM): it takes the stream as a press would."""
    client.send(e2e.browse_command(3, 0))


def one_flood(report, log, host, client, name, command, to, source, client_keeps, figures,
              presses_allowed=0):
    time.sleep(0.5)
    log.poll()
    first = len(log.events)
    presses = len(log.named("command"))
    t0 = time.monotonic()
    seen = flood(command, to, source)
    t1 = time.monotonic()
    if not report.check(seen is not None, "%s: the flood ran" % name):
        return
    report.check(seen["rate"] >= LEAST_RATE, "%s: at least %d datagrams a second"
                 % (name, LEAST_RATE), "%d sent in %.2f s, %.0f a second"
                 % (seen["sent"], seen["seconds"], seen["rate"]))
    report.check(host.running(), "%s: hostsim survived" % name)
    log.poll()
    last = len(log.events)
    log.wait_for(lambda e: e.name == "marks", 5, start=last)
    marks = marks_between(log, first, last)
    longest = max([e.int("max_delay_us", 0) for e in marks] or [0]) / 1000.0
    handled = sum(e.int("count", 0) for e in marks)
    report.check(marks and longest < LONGEST_WAIT_MS and handled >= FLOOD_S * 1000 / MARK_MS * 0.5,
                 "%s: no mark waited %d ms or more" % (name, LONGEST_WAIT_MS),
                 "%d marks, the longest wait %.1f ms" % (handled, longest))
    figures.append("%s: %.0f datagrams a second, longest mark wait %.1f ms"
                   % (name, seen["rate"], longest))
    pressed = [e.line for e in log.named("command")[presses:]]
    if presses_allowed:
        report.check(len(pressed) <= presses_allowed,
                     "%s: no more presses than its sender's budget" % name,
                     "%d presses, at most %d" % (len(pressed), presses_allowed))
    else:
        report.check(not pressed, "%s: nothing was pressed" % name, "; ".join(pressed[:3]))
    if client_keeps:
        audio_went_on(report, client, t0, t1, "%s: the client's audio went on" % name)


def run(report, tmp, peer):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    if not report.check(FLOOD.exists(), "udp_flood is built", str(FLOOD)):
        return
    log = e2e.EventLog(tmp + "/hostsim.log")
    host = e2e.Hostsim(e2e.tone_player_args(tmp, log, ["Marks one", "Marks two"],
                                            ["--marks", str(MARK_MS)]), tmp + "/hostsim.out")
    client = None
    figures = []
    try:
        if not e2e.stream_opened(report, log, host):
            return
        client = e2e.listening_client(report)
        if not client:
            return
        time.sleep(2.0)
        quiet = log.named("marks")[1:]  # the first second holds the start
        figures.append("without a flood: longest mark wait %.1f ms"
                       % (max([e.int("max_delay_us", 0) for e in quiet] or [0]) / 1000.0))
        one_flood(report, log, host, client, "A, a public sender", peer.command([]),
                  PLUGIN_ADDRESS, (SENDER_ADDRESS, NEXT), True, figures)
        budget = e2e.COMMAND_BURST + int((FLOOD_S + 1) * 1000 / e2e.COMMAND_INTERVAL_MS)
        one_flood(report, log, host, client, "B, replies from 127.0.0.1", [], e2e.LOOPBACK,
                  (e2e.LOOPBACK, REFLECTED), False, figures, presses_allowed=budget)
        ask_for_the_stream(client)
        time.sleep(0.5)
        one_flood(report, log, host, client, "C, command 0 from 127.0.0.1", [], e2e.LOOPBACK,
                  (e2e.LOOPBACK, NOTHING), True, figures)

        # Budgets are the sender's own: the client's ask is answered at once.
        # C came from the client's own address, whose refresh budget (one
        # every 100 ms once spent) it shares: a moment for one to come back.
        time.sleep(0.3)
        ask_for_the_stream(client)
        tc = client.commands[-1]
        got = client.wait_for(lambda d: d.kind == "status" and d.when >= tc, 3)
        delay = (got.when - tc) * 1000 if got else None
        report.check(got is not None and delay < 200, "after C the client's ask is answered at once",
                     "status after %.1f ms" % delay if got else "no status")
        if got:
            figures.append("after the floods: the client's command answered in %.1f ms" % delay)
        t_back = time.monotonic()
        client.wait_for(lambda d: d.kind == "audio" and d.when >= t_back + 1.5, 5)
        audio_went_on(report, client, t_back + 0.1, time.monotonic(),
                      "after C the client's audio goes on")
        for f in figures:
            report.note(f)
    finally:
        if client:
            client.close()
        e2e.quit_hostsim(report, host, log)
        end = log.named("marks-end")
        if end:
            report.note("marks over the whole run: %d, the longest wait %.1f ms"
                        % (end[-1].int("count", 0), end[-1].int("max_delay_us", 0) / 1000.0))


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    return netns.run_with_peer(PLUGIN_ADDRESS, SENDER_ADDRESS,
                               lambda peer: e2e.run_in_wine("e2e-marks-", run, peer))


if __name__ == "__main__":
    sys.exit(main())
