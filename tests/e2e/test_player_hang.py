#!/usr/bin/env python3
"""The player hangs: the real DLL hosted by hostsim under Wine, a client on
127.0.0.1 that makes the plugin refresh from the decode thread.

1. The client sends a command; status and audio flow; an unforced refresh
   (which asks the host window from the decode thread) is seen.
2. Right after such a refresh, hostsim blocks its main thread for 3 s without
   pumping, so the next refresh falls inside the block. The decode thread goes
   on calling Write and CanWrite; no call may take 300 ms or more, and audio
   keeps arriving, during the block and after it, without a gap in positions.
3. Again right after a refresh: block 3 s and then, with no message answered
   in between, stop the way players do (wait for the decode thread without
   pumping, then Close on the main thread). The stop must complete.
"""
import sys
import tempfile
import time

import e2e_util as e2e

BLOCK_MS = 3000
LONGEST_CALL_US = 300000
REFRESH_PERIOD_S = e2e.REFRESH_INTERVAL_MS / 1000


def is_status(d):
    return d.kind == "status"


def last_command(client):
    return client.commands[-1] if client.commands else 0.0


def become_client(client, report):
    """Sends a command that asks for nothing until a status answers (bounded)."""
    for _ in range(10):
        client.send_command(0)
        sent = last_command(client)
        status = client.wait_for(lambda d: is_status(d) and d.when >= sent, 1.0)
        if status is not None:
            return report.check(True, "a command from 127.0.0.1 brings a status datagram",
                                "title %r, %d entries" % (status.title, status.count))
    return report.check(False, "a command from 127.0.0.1 brings a status datagram",
                        "none in 10 tries; is UDP port %d held by another program?"
                        % e2e.REMOTE_PORT)


def wait_unforced_status(client, after, timeout):
    """A status datagram that no command asked for, received after `after`."""
    cmd = last_command(client)
    return client.wait_for(
        lambda d: is_status(d) and d.when > after and d.when - cmd >= REFRESH_PERIOD_S / 2, timeout)


def audio_between(datagrams, start, end):
    return [d for d in datagrams if d.kind == "audio" and start < d.when <= end]


def positions_gaps(datagrams):
    """Pairs of consecutive first-channel positions that are not a block apart."""
    firsts = [d.position for d in datagrams if d.kind == "audio" and d.first]
    return [(a, b) for a, b in zip(firsts, firsts[1:]) if b - a != e2e.BLOCK_SAMPLES]


def began_block_met_refresh(report, refresh, begin):
    """The block must begin before the refresh after `refresh` is due, or the
    test would not put that refresh against the blocked window. (The log line
    is read after it was written: the real start was no later.)"""
    after = begin.seen - refresh.when
    report.check(after < REFRESH_PERIOD_S, "the next refresh came due while the main thread was blocked",
                 "block began %.0f ms after a refresh" % (after * 1000))


def longest_calls(events):
    """Longest Write and CanWrite over every timing and decode-end line."""
    w = c = 0
    for e in events:
        if e.name in ("timing", "decode-end"):
            w = max(w, e.int("max_write_us", 0))
            c = max(c, e.int("max_canwrite_us", 0))
    return w, c


def run(report, tmp):
    wav = tmp + "/tone.wav"
    log_path = tmp + "/hostsim.log"
    e2e.write_tone_wav(wav, 4.0)

    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    client = e2e.Client()
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(wav), "--loop",
                        "--entry", "4:Hang test tone", "--entry", "4:Second entry",
                        "--log", e2e.winpath(log_path), "--stdin", "--seconds", "120"],
                       tmp + "/hostsim.out")
    log = e2e.EventLog(log_path)
    try:
        if phases(report, host, client, log):
            host.send("quit")
            code = host.wait(20)
            report.check(code == 0, "hostsim calls Quit and exits cleanly", "exit code %s" % code)
    finally:
        host.stop()
        client.close()
    # Whatever phase was reached: every call measured so far.
    timings = log.named("timing") + log.named("decode-end")
    if timings:
        w, c = longest_calls(timings)
        report.check(w < LONGEST_CALL_US, "no Write took %d ms or more" % (LONGEST_CALL_US // 1000),
                     "longest %.1f ms" % (w / 1000))
        report.check(c < LONGEST_CALL_US, "no CanWrite took %d ms or more" % (LONGEST_CALL_US // 1000),
                     "longest %.1f ms" % (c / 1000))
    for e in log.named("slow"):
        report.note("slow call: " + e.line)


def phases(report, host, client, log):
    """The three phases; False as soon as one cannot go on."""
    if not report.check(log.wait_for(lambda e: e.name == "init", 60, alive=host.running),
                        "hostsim loads the DLL and calls Init"):
        return False
    if not become_client(client, report):
        return False
    report.check(client.wait_for(lambda d: d.kind == "audio", 5) is not None, "audio datagrams arrive")
    refresh = wait_unforced_status(client, last_command(client), 3 * REFRESH_PERIOD_S)
    if not report.check(refresh is not None,
                        "an unforced refresh (a status no command asked for) arrives"):
        return False
    queried = log.wait_for(lambda e: e.name == "timing" and e.int("queries_other", 0) > 0, 3)
    report.check(queried is not None, "the refresh asked the host window from another thread")

    # Phase 2: block the main thread across the next refresh.
    refresh = wait_unforced_status(client, time.monotonic(), 3 * REFRESH_PERIOD_S) or refresh
    host.send("block %d" % BLOCK_MS)
    begin = log.wait_for(lambda e: e.name == "block-begin", 5, alive=host.running)
    end = log.wait_for(lambda e: e.name == "block-end", BLOCK_MS / 1000 + 10, alive=host.running)
    if not report.check(begin is not None and end is not None,
                        "hostsim blocks its main thread for %d ms" % BLOCK_MS,
                        "slept %s ms" % (end.fields.get("slept_ms") if end else "?")):
        return False
    began_block_met_refresh(report, refresh, begin)
    calls = end.int("decode_calls", 0)
    report.check(calls >= 20, "the decode thread keeps calling Write/CanWrite during the block",
                 "%d calls began during it" % calls)
    during = len(audio_between(client.snapshot(), begin.seen, end.seen))
    report.check(during > 0, "audio datagrams arrive while the main thread is blocked", "%d" % during)
    after = client.wait_for(lambda d: d.kind == "audio" and d.when > end.seen + 1.0, 5)
    count = len(audio_between(client.snapshot(), end.seen, after.when)) if after else 0
    report.check(count >= 20, "audio streaming carries on after the block",
                 "%d datagrams in the first second" % count)
    report.check(wait_unforced_status(client, end.seen, 3 * REFRESH_PERIOD_S) is not None,
                 "status datagrams resume after the block")
    gaps = positions_gaps(client.snapshot())
    report.check(not gaps, "audio positions run on in steps of %d across the block"
                 % e2e.BLOCK_SAMPLES,
                 "gaps %s" % gaps[:5] if gaps else "")

    # Phase 3: a stop that meets a refresh waiting on the blocked window.
    refresh = wait_unforced_status(client, time.monotonic(), 3 * REFRESH_PERIOD_S)
    report.check(refresh is not None, "a refresh precedes the blocked stop")
    mark = len(log.events)
    host.send("block %d; stop" % BLOCK_MS)
    begin = log.wait_for(lambda e: e.name == "block-begin", 5, start=mark, alive=host.running)
    if refresh is not None and begin is not None:
        began_block_met_refresh(report, refresh, begin)
    stopped = log.wait_for(lambda e: e.name == "stop-end", BLOCK_MS / 1000 + 15, start=mark,
                           alive=host.running)
    joined = log.wait_for(lambda e: e.name == "stop-joined", 0, start=mark)
    if not report.check(stopped is not None,
                        "a player-like stop right after the block completes (no deadlock)",
                        "decode thread joined after %s ms" % (joined.fields.get("wait_ms") if joined else "?")):
        return False
    closed = log.wait_for(lambda e: e.name == "close", 0, start=mark)
    report.check(closed is not None, "Close is called on the main thread after the join")
    return True


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    report = e2e.Report()
    missing = [p for p in (e2e.DLL, e2e.HOSTSIM) if not p.exists()]
    if missing:
        report.check(False, "built files present", "missing %s; run ./run build" % ", ".join(map(str, missing)))
        return report.finish()
    (e2e.ROOT / "build").mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="e2e-hang-", dir=str(e2e.ROOT / "build")) as tmp:
        with e2e.WineSession():
            run(report, tmp)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
