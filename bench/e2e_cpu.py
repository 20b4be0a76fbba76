#!/usr/bin/env python3
"""End-to-end measurements under Wine (run by bench/e2e.sh):

  - CPU of the hostsim process (all its threads: the player, its decode
    thread, the plugin inside it) while it plays through the real DLL, with
    no client and then with orvanta-remote listening;
  - over the same windows, the CPU of the wineserver of our WINEPREFIX,
    which carries every cross-thread message to the host window, and its
    share of the two processes' CPU;
  - the delay from a command datagram to its status datagram on loopback,
    median and worst of 200 (orvanta-remote ping);
  - the two stream forms side by side, each to a bare UDP client that asks
    for it: hostsim's CPU, datagrams and bytes a second, ADPCM against the
    lossless form.

CPU comes from the per-thread scheduler statistics (/proc/PID/task/*/schedstat,
nanoseconds on a CPU), so short windows still give exact figures; the
wineserver's is also given from /proc/PID/stat (utime + stime, in clock
ticks), as a check on the first.

The wineserver is found without touching any: a process whose name begins
with "wineserver" (Debian's is wineserver32 or wineserver64) whose working
directory is the server folder Wine makes for our prefix, named
server-<device>-<inode> of the prefix folder; failing that, one whose
environment holds our WINEPREFIX. Its files are only read.

ORV_BUILD_WIN32 and ORV_BUILD_NATIVE (build/win32, build/native) name the
trees of the DLL and hostsim, and of orvanta-remote.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness.wine import winpath  # noqa: E402
from harness.wire import browse_command, kind_of  # noqa: E402

BROWSE_STREAM_FORM = 3  # the browse operation that asks for a stream form (proto/wire.h)
WIN32_BUILD = os.path.join(ROOT, os.environ.get("ORV_BUILD_WIN32", "build/win32"))
NATIVE_BUILD = os.path.join(ROOT, os.environ.get("ORV_BUILD_NATIVE", "build/native"))
DLL = os.path.join(WIN32_BUILD, "Out_Orvanta.dll")
HOSTSIM = os.path.join(WIN32_BUILD, "hostsim.exe")
REMOTE = os.path.join(NATIVE_BUILD, "client/orvanta-remote")
CLK_TCK = os.sysconf("SC_CLK_TCK")
WINDOW_S = float(os.environ.get("E2E_WINDOW_SECONDS", "10"))
PINGS = int(os.environ.get("E2E_PINGS", "200"))


def cpu_ns(pid):
    """Nanoseconds the process's threads have run (threads that ended are
    not counted: hostsim keeps its threads for the whole track)."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return None
    for t in tasks:
        try:
            with open(f"/proc/{pid}/task/{t}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def stat_ticks(pid):
    """utime + stime of the process, in clock ticks, from /proc/PID/stat."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return int(fields[11]) + int(fields[12])  # fields 14 and 15 of stat(5)


def our_wineserver():
    """The pid of the wineserver of our WINEPREFIX, or None."""
    prefix = os.environ.get("WINEPREFIX", "")
    try:
        st = os.stat(prefix)
        server_dir = f"server-{st.st_dev:x}-{st.st_ino:x}"
    except OSError:
        return None
    by_env = None
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().strip().startswith("wineserver"):
                    continue
            if os.path.basename(os.readlink(f"/proc/{pid}/cwd")) == server_dir:
                return int(pid)
            with open(f"/proc/{pid}/environ", "rb") as f:
                if b"WINEPREFIX=" + prefix.encode() in f.read().split(b"\0"):
                    by_env = by_env or int(pid)
        except (FileNotFoundError, PermissionError, ProcessLookupError):
            continue
    return by_env


def quit_hostsim(proc):
    """Asks hostsim to quit, as its user would, and waits for it (within
    bounds: then it is ended)."""
    try:
        proc.stdin.write(b"quit\n")
        proc.stdin.close()
    except OSError:
        pass
    try:
        proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.terminate()
        proc.wait(10)


def wait_log(path, pattern, timeout, count=1):
    rx = re.compile(pattern)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(path, encoding="latin-1") as f:
                if sum(1 for line in f if rx.search(line)) >= count:
                    return True
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    return False


def host_queries(log):
    """Host-window queries answered so far (for other threads, for the main
    thread), from hostsim's latest timing line."""
    last = (0, 0)
    try:
        with open(log, encoding="latin-1") as f:
            for line in f:
                m = re.search(r" timing .*queries_other=(\d+) queries_own=(\d+)", line)
                if m:
                    last = (int(m.group(1)), int(m.group(2)))
    except FileNotFoundError:
        pass
    return last


def measure(pids, seconds, log):
    """Per pid, ms of CPU per second over the window, from schedstat and from
    utime + stime; the window's length; host-window queries in it."""
    before = {p: (cpu_ns(p), stat_ticks(p)) for p in pids}
    q0 = host_queries(log)
    t0 = time.monotonic()
    time.sleep(seconds)  # a measurement window, not a wait for an event
    wall = time.monotonic() - t0
    after = {p: (cpu_ns(p), stat_ticks(p)) for p in pids}
    q1 = host_queries(log)
    cpu = {p: ((after[p][0] or 0) - (before[p][0] or 0)) / 1e6 / wall for p in pids}
    ticks = {p: ((after[p][1] or 0) - (before[p][1] or 0)) * 1000 / CLK_TCK / wall for p in pids}
    return cpu, ticks, wall, sum(q1) - sum(q0)


class FormClient:
    """A bare client of one stream form: asks for it (a browse word of
    operation 3, the form in place of the index) and counts what arrives by
    kind, until stopped."""

    def __init__(self, form):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.sock.sendto(browse_command(BROWSE_STREAM_FORM, form), ("127.0.0.1", 9883))
        self.kinds = {}
        self.bytes = 0
        self.counting = False
        self.running = True
        self.thread = threading.Thread(target=self._receive, daemon=True)
        self.thread.start()

    def _receive(self):
        while self.running:
            try:
                d = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not self.counting:
                continue
            kind = kind_of(d)
            self.kinds[kind] = self.kinds.get(kind, 0) + 1
            self.bytes += len(d)

    def stop(self):
        self.running = False
        self.thread.join()
        self.sock.close()


def compare_forms(pids, host_pid, log):
    """hostsim's CPU with an ADPCM client and with a lossless one, in turn."""
    for form, name in ((0, "ADPCM"), (1, "lossless")):
        client = FormClient(form)
        time.sleep(1)  # the stream reaches the new client before the window opens
        client.counting = True
        cpu, _, wall, _ = measure(pids, WINDOW_S, log)
        client.counting = False
        client.stop()
        audio = client.kinds.get("audio", 0) + client.kinds.get("pcm", 0)
        print(f"stream form {name:8s}: hostsim {cpu[host_pid]:6.2f} ms of CPU per s, "
              f"{audio / wall:6.1f} audio datagrams and {client.bytes / wall / 1000:6.1f} kB "
              f"per s in all ({', '.join(f'{k} {v}' for k, v in sorted(client.kinds.items()))})")


def main():
    for f in (DLL, HOSTSIM, REMOTE):
        if not os.path.exists(f):
            print(f"e2e bench: {f} is missing (./run build)", file=sys.stderr)
            return 1
    with tempfile.TemporaryDirectory(prefix="orvanta-bench-") as work:
        src = os.path.join(work, "src.wav")
        length = int(5 * WINDOW_S + 60)
        subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", src, "synth",
                        str(length), "sine", "200-2000", "pinknoise", "vol", "0.5"], check=True)
        playlist = os.path.join(work, "playlist.txt")
        with open(playlist, "w") as f:
            f.write(f"{length}\tBench\t{winpath(src)}\n")
        log = os.path.join(work, "host.log")
        proc = subprocess.Popen(
            ["wine", HOSTSIM, "--plugin", winpath(DLL), "--playlist", winpath(playlist),
             "--log", winpath(log), "--stdin", "--seconds", str(length)],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Settled: the decode thread has reported its timing twice.
            if not wait_log(log, r" timing ", 60, count=2):
                print("e2e bench: hostsim did not start playing", file=sys.stderr)
                return 1
            server = our_wineserver()
            pids = [proc.pid] + ([server] if server else [])

            idle, idle_ticks, wall_a, queries_a = measure(pids, WINDOW_S, log)
            listener = subprocess.Popen([REMOTE, "listen", "--seconds", str(WINDOW_S + 4)],
                                        stdout=subprocess.PIPE, text=True)
            time.sleep(2)  # let the stream start before the window opens
            busy, busy_ticks, wall_b, queries_b = measure(pids, WINDOW_S, log)
            out, _ = listener.communicate(timeout=30)
            m = re.search(r"^summary: (\d+) blocks received, (\d+) lost", out, re.M)

            print(f"hostsim CPU, no client:        {idle[proc.pid]:7.2f} ms per s "
                  f"({wall_a:.1f} s)")
            print(f"hostsim CPU, client listening: {busy[proc.pid]:7.2f} ms per s "
                  f"({wall_b:.1f} s; {m.group(0) if m else 'no summary'})")
            print(f"  streaming costs {busy[proc.pid] - idle[proc.pid]:.2f} ms of CPU per "
                  f"second of stereo audio in the host process")
            print(f"  host-window queries: {queries_a / wall_a:.0f} per s without, "
                  f"{queries_b / wall_b:.0f} per s with a client")
            if server:
                def share(cpu):
                    both = cpu[proc.pid] + cpu[server]
                    return 100 * cpu[server] / both if both > 0 else 0
                print(f"wineserver CPU (pid {server}), same windows: {idle[server]:.2f} ms per s "
                      f"without, {busy[server]:.2f} ms per s with a client")
                print(f"  its share of hostsim + wineserver: {share(idle):.1f}% without, "
                      f"{share(busy):.1f}% with a client; streaming costs "
                      f"{busy[server] - idle[server]:.2f} ms per s in the wineserver")
                print(f"  from utime+stime ({1000 / CLK_TCK:.0f} ms ticks): "
                      f"{idle_ticks[server]:.1f} without, {busy_ticks[server]:.1f} ms per s "
                      f"with a client")
            else:
                print(f"wineserver CPU: no wineserver of WINEPREFIX="
                      f"{os.environ.get('WINEPREFIX', '')} found")

            compare_forms(pids, proc.pid, log)

            ping = subprocess.run([REMOTE, "ping", "--count", str(PINGS)],
                                  capture_output=True, text=True, timeout=PINGS * 2 + 30)
            print((ping.stdout or ping.stderr).strip())
        finally:
            quit_hostsim(proc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
