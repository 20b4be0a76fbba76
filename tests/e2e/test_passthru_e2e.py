#!/usr/bin/env python3
"""Local playback through the pass-through plugin, end to end.

hostsim plays a WAV through the real DLL under Wine, with out_probe
(tools/probe-out) named by PassThru in the test prefix's registry, while
orvanta-remote listen is the client. The track is longer than the plugin's
rings, so the stream is paced in real time for a while. It requires:
  - the probe was loaded, its Init called with its own instance, and then Open with the WAV's
    format, hostsim's SetVolume(255) and SetPan(0), and at the end Close and
    Quit, the library then staying loaded until the process ends;
  - the probe's Write calls are hostsim's accepted Write calls (from its own
    log, --log-writes): the same calls in the same order, each with the same
    length and the same bytes (FNV-1a of each), Write(NULL, 0) at the end
    included, and no refused call among them;
  - the bytes the probe received, put together, are exactly the WAV's data;
  - orvanta-remote listen received the stream: blocks, none lost or half.
The prefix's settings key is put back as it was found.
"""
import os
import re
import subprocess
import sys
import threading
import time
import wave
from pathlib import Path

import e2e_util as e2e

REMOTE = e2e.NATIVE / "client/orvanta-remote"
PROBE = e2e.BUILD / "probe-out" / "out_probe.dll"
KEY = e2e.SETTINGS_KEY
# Longer than the rings hold (131072 frames, about 3 s): the rest is paced.
TRACK_SECONDS = 5.0
LISTEN_SECONDS = 20

wine = e2e.wine
reg_value = e2e.settings_value


def probe_calls(path):
    """The probe's log lines, each without its thread field."""
    try:
        lines = Path(path).read_text(encoding="latin-1").splitlines()
    except FileNotFoundError:
        return []
    return [re.sub(r" thread=\d+$", "", line) for line in lines]


def probe_writes(calls):
    """(length, hash or None) of every Write the probe got, in order."""
    out = []
    for c in calls:
        m = re.match(r"^Write \S+ (-?\d+)(?: fnv=([0-9a-f]{8}))?$", c)
        if m:
            out.append((int(m.group(1)), m.group(2)))
    return out


class Output:
    """The lines a child prints, collected by a thread as they come."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait_for(self, pattern, timeout, alive):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for line in self.lines:
                    if re.search(pattern, line):
                        return line
            if not alive():
                break
            time.sleep(0.02)
        return None

    def text(self):
        with self.lock:
            return "\n".join(self.lines) + "\n"


def run(report, tmp):
    wav = tmp / "tone.wav"
    e2e.write_tone_wav(wav, TRACK_SECONDS)
    with wave.open(str(wav), "rb") as w:
        pcm = w.readframes(w.getnframes())
    host_log = tmp / "hostsim.log"
    probe_log = tmp / "probe.log"
    probe_data = tmp / "probe.data"

    r = wine(["reg", "add", KEY, "/v", "PassThru", "/t", "REG_SZ", "/d", e2e.winpath(PROBE), "/f"])
    if not report.check(r.returncode == 0 and reg_value("PassThru") == e2e.winpath(PROBE),
                        "PassThru names the probe in the registry", r.stderr.strip()):
        return
    os.environ["ORV_PROBE_LOG"] = e2e.winpath(probe_log)
    os.environ["ORV_PROBE_DATA"] = e2e.winpath(probe_data)
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(wav),
                        "--log", e2e.winpath(host_log), "--log-writes", "--no-play", "--stdin",
                        "--quit-on-stop"], tmp / "hostsim.out")
    log = e2e.EventLog(host_log)
    listen = None
    try:
        if not report.check(log.wait_for(lambda e: e.name == "init", 60, alive=host.running),
                            "hostsim ran Init"):
            return
        listen = subprocess.Popen([str(REMOTE), "listen", "--seconds", str(LISTEN_SECONDS)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        out = Output(listen.stdout)
        alive = lambda: listen.poll() is None
        # The plugin's answer to the remote's first command: it is the client now.
        report.check(out.wait_for(r"\] status ", 10, alive) is not None,
                     "orvanta-remote is the client before playback starts")
        host.send("play")
        ended = log.wait_for(lambda e: e.name == "exit", TRACK_SECONDS + 30, alive=host.running)
        report.check(ended is not None and ended.int("code") == 0,
                     "the track played out and hostsim quit", repr(ended))
        listen.terminate()  # it ends its listening and prints its summary
        listen.wait(15)
        out.thread.join(5)
        text = out.text()
        m = re.search(r"^summary: (\d+) blocks received, (\d+) lost, (\d+) late "
                      r"\(\d+ audio datagrams, (\d+) blocks missing a channel", text, re.M)
        report.check(m is not None and int(m.group(1)) >= 20 and m.group(2) == "0"
                     and m.group(4) == "0",
                     "orvanta-remote received the stream: blocks, none lost or half",
                     m.group(0) if m else text[-400:])
    finally:
        if listen is not None and listen.poll() is None:
            listen.kill()
            listen.wait(10)
        host.stop()
        os.environ.pop("ORV_PROBE_LOG", None)
        os.environ.pop("ORV_PROBE_DATA", None)

    calls = probe_calls(probe_log)
    # As the player sets up its outputs: the DLL's instance, and no window
    # yet (the player Inits before its window exists; the window comes by Open).
    report.check(calls[:2] == ["attach load=1", "winampGetOutModule"] and len(calls) > 2
                 and re.match(r"^Init main=00000000 instance=(?!0+$)[0-9A-Fa-f]+$", calls[2]),
                 "the probe was loaded and its Init called with its instance", str(calls[:3]))
    # The stream's calls, and hostsim's position queries (the output time,
    # which is the probe's), are checked apart.
    rest = [c for c in calls[3:]
            if not c.startswith(("Write ", "CanWrite ", "IsPlaying ", "GetOutputTime "))]
    report.check(rest[:3] == ["Open 44100 2 16 -1 -1 answer=0", "SetVolume 255", "SetPan 0"],
                 "Open with the WAV's format, then hostsim's volume and pan", str(rest[:3]))
    # Quit does not free the library: it goes only with the process.
    report.check(rest[-3:] == ["Close", "Quit", "detach exit"],
                 "Close and Quit at the end, the library loaded until the process ended",
                 str(rest[-4:]))

    log.poll()
    hosts = [e for e in log.events if e.name == "write"]
    accepted = [(e.int("bytes"), e.fields.get("fnv")) for e in hosts if e.int("result") == 0]
    refused = sum(1 for e in hosts if e.int("result") != 0)
    got = probe_writes(calls)
    report.check(len(accepted) > 100 and got == accepted,
                 "the probe got exactly hostsim's accepted Write calls, bytes and lengths",
                 "%d accepted (%d refused), %d at the probe" % (len(accepted), refused, len(got)))
    report.check(accepted[-1:] == [(0, None)], "the end of the stream, Write(NULL, 0), included",
                 str(accepted[-1:]))
    data = probe_data.read_bytes() if probe_data.exists() else b""
    report.check(data == pcm, "the probe's bytes are exactly the WAV's data",
                 "%d bytes, the WAV holds %d" % (len(data), len(pcm)))


def main():
    return e2e.test_main(e2e.keeping_setting("PassThru", lambda report, tmp: run(report, Path(tmp))),
                         (e2e.DLL, e2e.HOSTSIM, REMOTE, PROBE), "e2e-passthru-")


if __name__ == "__main__":
    sys.exit(main())
