"""One track played by hostsim through the real DLL under Wine, with
out_probe as the pass-through (PassThru in the prefix's registry) and
orvanta-remote listen as the client: what each of them got."""
import os
import re
import subprocess
import threading
import time
from pathlib import Path

import e2e_util as e2e

REMOTE = e2e.NATIVE / "client/orvanta-remote"
PROBE = e2e.BUILD / "probe-out" / "out_probe.dll"
SUMMARY = re.compile(r"^summary: (\d+) blocks received, (\d+) lost, (\d+) late "
                     r"\(\d+ audio datagrams, (\d+) blocks missing a channel", re.M)


class Played:
    """What one run left: hostsim's events, the probe's lines and bytes, and
    listen's summary (blocks, lost, late, missing a channel) or None."""

    def __init__(self, events, probe_lines, probe_bytes, summary, listen_text):
        self.events = events
        self.probe_lines = probe_lines
        self.probe_bytes = probe_bytes
        self.summary = summary
        self.listen_text = listen_text

    def last(self, name):
        found = [e for e in self.events if e.name == name]
        return found[-1] if found else None

    def probe_writes(self):
        return [line for line in self.probe_lines if line.startswith("Write ")]


def set_pass_through(path):
    r = e2e.wine(["reg", "add", e2e.SETTINGS_KEY, "/v", "PassThru", "/t", "REG_SZ", "/d", path,
                  "/f"])
    return r.returncode == 0


def _drain(stream, into):
    for line in stream:
        into.append(line)


def _wait_line(lines, pattern, timeout, alive):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and alive():
        if any(re.search(pattern, line) for line in list(lines)):
            return True
        time.sleep(0.05)
    return False


def play(tmp, name, wav, args, listen_seconds, quit_after, probe_env=None, plugin=None):
    """hostsim --wav wav plays once (plus args) once listen is the client;
    hostsim quits at the end of the playlist, or after quit_after seconds
    at most. plugin: the DLL hostsim hosts (default: the build's)."""
    tmp = Path(tmp)
    host_log, probe_log, probe_data = (tmp / (name + s) for s in (".log", ".probe", ".data"))
    env = {"ORV_PROBE_LOG": e2e.winpath(probe_log), "ORV_PROBE_DATA": e2e.winpath(probe_data)}
    env.update(probe_env or {})
    os.environ.update(env)
    host = e2e.Hostsim(["--plugin", e2e.winpath(plugin or e2e.DLL), "--wav", e2e.winpath(wav),
                        "--log", e2e.winpath(host_log), "--quit-on-stop", "--no-play", "--stdin",
                        "--seconds", str(int(quit_after))] + list(args),
                       tmp / (name + ".out"))
    log = e2e.EventLog(host_log)
    lines = []
    listen = None
    try:
        log.wait_for(lambda e: e.name == "init", 60, alive=host.running)
        listen = subprocess.Popen([str(REMOTE), "listen", "--seconds", str(int(listen_seconds))],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=_drain, args=(listen.stdout, lines), daemon=True).start()
        # The plugin's answer to the remote's first command: it is the client now.
        _wait_line(lines, r"\] status ", 10, lambda: listen.poll() is None)
        host.send("play")
        log.wait_for(lambda e: e.name == "exit", quit_after + 30, alive=host.running)
    finally:
        host.stop()
        if listen is not None:
            if listen.poll() is None:
                listen.terminate()  # it ends its listening and prints its summary
            try:
                listen.wait(15)
            except subprocess.TimeoutExpired:
                listen.kill()
                listen.wait(10)
        for key in env:
            os.environ.pop(key, None)
    time.sleep(0.2)
    log.poll()
    text = "".join(lines)
    m = SUMMARY.search(text)
    summary = tuple(int(g) for g in m.groups()) if m else None
    try:
        probe_lines = [re.sub(r" thread=\d+$", "", line)
                       for line in probe_log.read_text(encoding="latin-1").splitlines()]
    except FileNotFoundError:
        probe_lines = []
    data = probe_data.read_bytes() if probe_data.exists() else b""
    return Played(log.events, probe_lines, data, summary, text)
