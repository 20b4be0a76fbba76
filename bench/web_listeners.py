#!/usr/bin/env python3
"""Listeners of orvanta-remote web (run by bench/web.sh): hostsim plays a
looped tune through the real DLL, the bridge listens, and for each count
of listeners (ORV_WEB_LISTENERS, default "0 50 100 200") the Beast client
bench/web_listeners.cpp opens that many WebSockets that read every block,
plus one that never reads, for ORV_WEB_SECONDS (20). Reported per count:
listeners that stayed, the blocks each got (against the 21.5 a second the
plugin sends), the blocks they missed, whether the stalled one was dropped,
and the bridge's CPU over the window (utime + stime of /proc/PID/stat).
Then how soon a press from a page shows on the pages (bench/web_press.py).
"""
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "web"))
import web_util as web  # noqa: E402
from web_util import e2e  # noqa: E402
from web_press import PRESSES, press_latency  # noqa: E402

LOADER = e2e.NATIVE / "bench" / "orvanta-web-listeners"
COUNTS = [int(n) for n in os.environ.get("ORV_WEB_LISTENERS", "0 50 100 200").split()]
SECONDS = float(os.environ.get("ORV_WEB_SECONDS", "20"))
CLK_TCK = os.sysconf("SC_CLK_TCK")
BLOCKS_PER_SECOND = 44100 / e2e.BLOCK_SAMPLES


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def main():
    for p in (e2e.DLL, e2e.HOSTSIM, web.REMOTE, LOADER):
        if not p.exists():
            print("bench web: %s is not built" % p)
            return 1
    with tempfile.TemporaryDirectory(prefix="bench-web-") as tmp:
        tmp = Path(tmp)
        tune = tmp / "tune.wav"
        subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", str(tune), "synth",
                        "30", "sine", "300-900", "sine", "500", "vol", "0.5"], check=True)
        host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(tune), "--loop",
                            "--log", e2e.winpath(tmp / "host.log"), "--stdin"], tmp / "host.out")
        port = web.free_tcp_port()
        bridge = web.Bridge(["--listen", "127.0.0.1:%d" % port], tmp / "bridge.log")
        base = "http://127.0.0.1:%d" % port
        try:
            bridge.wait_line(r"open http", 20)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                s = web.json_get(base + "/status.json") or {}
                if (s.get("stream") or {}).get("blocks", 0) > 20:
                    break
                time.sleep(0.5)
            else:
                print("bench web: no audio reached the bridge")
                return 1
            print("orvanta-remote web, %g s per run, one stalled listener each run; the plugin "
                  "sends %.1f blocks a second" % (SECONDS, BLOCKS_PER_SECOND))
            print("%10s %10s %14s %8s %16s %12s %10s" % ("listeners", "stayed", "blocks each",
                                                         "missed", "stalled dropped",
                                                         "bridge CPU", "lost (UDP)"))
            for n in COUNTS:
                before = web.json_get(base + "/status.json") or {}
                cpu0, t0 = cpu_seconds(bridge.proc.pid), time.monotonic()
                r = subprocess.run([str(LOADER), "127.0.0.1", str(port), str(n), str(SECONDS), "1"],
                                   capture_output=True, text=True, timeout=SECONDS + 60)
                cpu1, t1 = cpu_seconds(bridge.proc.pid), time.monotonic()
                after = web.json_get(base + "/status.json") or {}
                try:
                    got = json.loads(r.stdout.strip().splitlines()[-1])
                except (IndexError, ValueError):
                    print("bench web: the listeners said %r %r" % (r.stdout, r.stderr))
                    return 1
                dropped = after.get("dropped", 0) - before.get("dropped", 0)
                lost = (after.get("stream") or {}).get("lost", 0) - (before.get("stream") or {}).get("lost", 0)
                print("%10d %10d %14s %8d %16s %11.1f%% %10d" % (
                    n, got["connected"] - got["closed"],
                    "%d-%d" % (got["min_blocks"], got["max_blocks"]) if n else "-", got["gaps"],
                    "yes" if dropped == 1 and got["stalled_closed"] == 1 else
                    "no (%d, closed %d)" % (dropped, got["stalled_closed"]),
                    100 * (cpu1 - cpu0) / (t1 - t0), lost))
                sys.stdout.flush()
            latency = press_latency(port)
            if latency is None:
                return 1
            print("a press on a page to the state that shows it, on the pages: median %.0f ms "
                  "(%.0f to %.0f ms, %d presses of pause)" % tuple([1000 * t for t in latency] + [PRESSES]))
        finally:
            bridge.stop()
            host.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
