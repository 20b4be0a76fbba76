#!/usr/bin/env python3
"""The page's CPU (run by bench/listening.sh cpu): hostsim plays a looped
tune through the real DLL under Wine, orvanta-remote web is its client, and
headless Chromium (tests/web/drive.mjs) opens the page, which plays into a
PulseAudio null sink of the bench's own. Three ways of reaching it:

  - its worklet over https, with a certificate the bench makes (as
    tests/web does), from an address that is not loopback;
  - its scheduled path over plain http from that address (no secure
    context there, so no AudioWorklet);
  - its worklet over plain http on 127.0.0.1 (a secure context): the
    first less this is what TLS costs.

For each, ORV_PAGE_CPU_SECONDS (15) with the page open and silent, then as
long listening, ORV_BENCH_ROUNDS (3) times: the CPU of Chromium's processes
(utime + stime of /proc/PID/stat, each process of the driver's tree by its
--type: the renderers, where the page's script and its worklet run; the
audio service, which feeds the sound server; the GPU process; the browser
and the rest), in per cent of one core, medians of the rounds.
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "web"))
import test_web_lan_e2e as lan  # noqa: E402
import web_util as web  # noqa: E402
from web_util import e2e  # noqa: E402

SECONDS = float(os.environ.get("ORV_PAGE_CPU_SECONDS", "15"))
ROUNDS = int(os.environ.get("ORV_BENCH_ROUNDS", "3"))
CLK_TCK = os.sysconf("SC_CLK_TCK")
KINDS = ("renderer", "audio", "gpu", "other")
STATUS = "window.orvanta.state && window.orvanta.state.status"


def process_table():
    """pid -> (parent pid, ticks of CPU, kind) of every process."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().decode("latin-1")
        except OSError:
            continue
        if "--type=renderer" in cmdline:
            kind = "renderer"
        elif "audio.mojom.AudioService" in cmdline:
            kind = "audio"
        elif "--type=gpu-process" in cmdline:
            kind = "gpu"
        else:
            kind = "other"
        table[int(name)] = (int(fields[1]), int(fields[11]) + int(fields[12]), kind)
    return table


def browser_ticks(root):
    """kind -> CPU ticks so far of the processes below root (the driver's
    node, whose own ticks are left out), and their pids."""
    table = process_table()
    tree, grew = {root}, True
    while grew:
        more = {pid for pid, (parent, _, _) in table.items() if parent in tree} - tree
        grew = bool(more)
        tree |= more
    ticks = dict.fromkeys(KINDS, 0)
    for pid in tree - {root}:
        if pid in table:
            ticks[table[pid][2]] += table[pid][1]
    return ticks


def window_share(root):
    """kind -> per cent of one core over SECONDS."""
    before, t0 = browser_ticks(root), time.monotonic()
    time.sleep(SECONDS)
    after, t1 = browser_ticks(root), time.monotonic()
    return {k: 100 * (after[k] - before[k]) / CLK_TCK / (t1 - t0) for k in KINDS}


def median(values):
    v = sorted(values)
    return v[len(v) // 2]


def print_row(what, shares):
    row = {k: median([s[k] for s in shares]) for k in KINDS}
    print("%-44s %8.1f%% %8.1f%% %8.1f%% %8.1f%% %8.1f%%" % (
        what, row["renderer"], row["audio"], row["gpu"], row["other"], sum(row.values())))
    sys.stdout.flush()


def page_cpu(s, url, what, path):
    driver = web.Driver(s.tmp / ("driver-%s.log" % path), env=s.pulse.env)
    try:
        ok, status = driver.call("open", page="p", url=url)
        ok2, _ = driver.wait("p", STATUS, 20000)
        if not (ok and status == 200 and ok2):
            print("  %s: the page did not open (%s)" % (what, status))
            return
        time.sleep(2)
        print_row(what + ", open", [window_share(driver.proc.pid) for _ in range(ROUNDS)])
        driver.call("click", page="p", selector="#listen")
        ok, _ = driver.wait("p", "window.orvanta.audioOn && window.orvanta.fill > 0", 15000)
        got = driver.value("p", "window.orvanta.path")
        if not ok or got != path:
            print("  %s: the page did not listen by its %s path (%s)" % (what, path, got))
            return
        time.sleep(3)
        print_row(what + ", listening", [window_share(driver.proc.pid) for _ in range(ROUNDS)])
    finally:
        driver.stop()


def through_bridge(s, args, what, path):
    bridge = web.Bridge(args, s.tmp / ("bridge-%s.log" % path))
    try:
        m = bridge.wait_line(r"open (https?://\S+)", 20)
        if m is None:
            print("  %s: the bridge printed no URL" % what)
            return
        page_cpu(s, m.group(1), what, path)
    finally:
        bridge.stop()


def scenes(s):
    cert, key = lan.make_certificate(s.tmp)
    key.chmod(0o600)
    address = lan.LAN_ADDRESS
    through_bridge(s, ["--listen", "%s:%d" % (address, web.free_tcp_port(address)),
                       "--tls-cert", str(cert), "--tls-key", str(key)],
                   "worklet, https from %s" % address, "worklet")
    through_bridge(s, ["--listen", "%s:%d" % (address, web.free_tcp_port(address))],
                   "scheduled, http from %s" % address, "scheduled")
    through_bridge(s, ["--listen", "127.0.0.1:%d" % web.free_tcp_port()],
                   "worklet, http on 127.0.0.1", "worklet")


def run(s):
    r = subprocess.run(["ip", "addr", "add", lan.LAN_ADDRESS + "/32", "dev", "lo"],
                       capture_output=True, text=True)
    if r.returncode != 0 and "exists" not in r.stderr:
        print("bench page CPU: no address of its own to serve from: %s" % r.stderr.strip())
        return 1
    tune = s.tmp / "tune.wav"
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", str(tune), "synth",
                    "30", "sine", "300-900", "sine", "500", "vol", "0.5"], check=True)
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(tune), "--loop",
                        "--log", e2e.winpath(s.tmp / "host.log"), "--stdin"], s.tmp / "host.out")
    s.pulse = web.Pulse(s.tmp / "pulse")
    try:
        if not s.pulse.ready:
            print("bench page CPU: the sound server did not start")
            return 1
        print("Chromium's CPU with the page, per cent of one core, median of %d windows of "
              "%g s" % (ROUNDS, SECONDS))
        print("%-44s %9s %9s %9s %9s %9s" % ("", "renderer", "audio", "GPU", "browser", "all"))
        scenes(s)
        return 0
    finally:
        s.pulse.stop()
        e2e.hostsim_quit_code(host)


def main():
    for p in (e2e.DLL, e2e.HOSTSIM, web.REMOTE, web.HERE / "node_modules"):
        if not p.exists():
            print("bench page CPU: %s is not there (./run build; tests/web/npm-ci.sh)" % p)
            return 1
    netns = e2e.enter_wine_environment()
    if not netns:
        print("bench page CPU: needs a network namespace of its own (unshare)")
        return 1
    with tempfile.TemporaryDirectory(prefix="bench-page-cpu-") as tmp:
        with e2e.WineSession():
            s = type("Scene", (), {})()
            s.tmp = Path(tmp)
            return run(s)


if __name__ == "__main__":
    sys.exit(main())
