#!/usr/bin/env python3
"""Play and stop, 1000 times, the way a player stops.

hostsim holds a playlist of 5,000 titles and plays through the real DLL
under Wine; each stop tells the decode thread to end, waits for it without
pumping messages, then calls Close on the main thread. Meanwhile a remote
asks for a refresh every 20 ms, so status datagrams (each reading titles
from the host) are built all along, and every hundredth cycle plays long
enough for the decode thread's own periodic refresh. It requires:
  - every cycle ends: its play opens the output and its stop is joined
    within the bound (no hang), the longest reported;
  - hostsim's handles and committed private bytes, measured by hostsim
    through the Windows API after the first 100 cycles and after the last,
    do not grow;
  - the remote was answered throughout, and hostsim quits cleanly.
"""
import sys
import threading
import time

import e2e_util as e2e

CYCLES = 1000
WARM_UP = 100
TITLES = 5000
CYCLE_BOUND_S = 5.0
LONG_PLAY_S = 2.2  # beyond the refresh interval: the decode thread refreshes too
HANDLE_GROWTH = 10  # one handle kept per cycle would be 900
BYTE_GROWTH = 1 << 20  # 4 KB kept per cycle would be 3.6 MB


class Remote:
    """A client that asks for a refresh every 20 ms until stopped."""

    def __init__(self):
        self.client = e2e.Client()
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            self.client.send_command(0)
            time.sleep(0.02)

    def close(self):
        self.running = False
        self.thread.join(2)
        self.client.close()


def usage(log, host, mark):
    host.send("usage")
    e = log.wait_for(lambda e: e.name == "usage", 10, start=mark, alive=host.running)
    return (e.int("handles", 0), e.int("private_bytes", 0)) if e else None


def run(report, tmp):
    wav = tmp + "/tone.wav"
    e2e.write_tone_wav(wav, 3.0)
    playlist = tmp + "/playlist.txt"
    with open(playlist, "w", encoding="latin-1") as f:
        for i in range(TITLES):
            f.write("3\tTitle number %d of the long playlist%s\n" % (i, "!" * (i % 13)))
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    log = e2e.EventLog(tmp + "/hostsim.log")
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(wav), "--loop",
                        "--playlist", e2e.winpath(playlist), "--no-play",
                        "--log", e2e.winpath(log.path), "--stdin", "--seconds", "280"],
                       tmp + "/hostsim.out")
    remote = None
    try:
        if not report.check(log.wait_for(lambda e: e.name == "init", 60, alive=host.running),
                            "hostsim started the plugin"):
            return
        remote = Remote()
        longest = 0.0
        longest_join = 0
        warm = None
        hung = None
        t_start = time.monotonic()
        for cycle in range(CYCLES):
            if cycle == WARM_UP:
                warm = usage(log, host, len(log.events))
            mark = len(log.events)
            t0 = time.monotonic()
            host.send("play")
            if not log.wait_for(lambda e: e.name == "open", CYCLE_BOUND_S, start=mark,
                                alive=host.running):
                hung = "cycle %d: no Open after play" % cycle
                break
            if cycle % 100 == 99:
                time.sleep(LONG_PLAY_S)
                t0 += LONG_PLAY_S
            else:
                time.sleep((cycle % 4) * 0.005)  # into the middle of the writing
            mark = len(log.events)
            host.send("stop")
            end = log.wait_for(lambda e: e.name == "stop-end", CYCLE_BOUND_S, start=mark,
                               alive=host.running)
            if not end:
                hung = "cycle %d: the stop did not end" % cycle
                break
            joined = [e.int("wait_ms", 0) for e in log.events[mark:] if e.name == "stop-joined"]
            longest_join = max([longest_join] + joined)
            longest = max(longest, time.monotonic() - t0)
        total = time.monotonic() - t_start
        report.check(hung is None, "%d play/stop cycles, none hung" % CYCLES,
                     hung or "%.0f s in all, the longest cycle %.0f ms, the longest join %d ms"
                     % (total, longest * 1000, longest_join))
        if hung:
            return
        last = usage(log, host, len(log.events))
        if report.check(warm is not None and last is not None, "hostsim measured its usage"):
            report.check(last[0] - warm[0] <= HANDLE_GROWTH,
                         "no handle growth over %d cycles" % (CYCLES - WARM_UP),
                         "%d handles after %d cycles, %d after %d"
                         % (warm[0], WARM_UP, last[0], CYCLES))
            report.check(last[1] - warm[1] <= BYTE_GROWTH,
                         "no private-bytes growth over %d cycles" % (CYCLES - WARM_UP),
                         "%d bytes after %d cycles, %d after %d"
                         % (warm[1], WARM_UP, last[1], CYCLES))
        t = time.monotonic()
        report.check(remote.client.wait_for(lambda d: d.kind == "status" and d.when >= t, 2),
                     "the remote is still answered")
        statuses = sum(d.kind == "status" for d in remote.client.snapshot())
        report.note("the remote got %d status datagrams" % statuses)
    finally:
        if remote:
            remote.close()
        e2e.quit_hostsim(report, host)


def main():
    return e2e.test_main(run, prefix="e2e-stop-")


if __name__ == "__main__":
    sys.exit(main())
