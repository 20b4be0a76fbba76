#!/usr/bin/env python3
"""listen through a running bridge (orvanta-remote web), against the real
plugin in hostsim under Wine on 127.0.0.1. It requires:
  - two `listen --bridge URL --raw -` and one `listen --bridge URL --wav F`
    at once: each gets the tone hostsim plays (440 Hz left, 660 Hz right),
    the raw outputs hold the same audio once aligned, and none of them is
    told that another client took the stream (the bridge is the plugin's
    one client);
  - --raw - puts nothing but PCM on standard output (whole blocks of s16le
    stereo), the transcript goes to standard error;
  - nothing is written while the player is paused, and the audio comes
    again after it plays on;
  - a --press through the bridge presses the button in the player;
  - a bridge URL where nothing listens: exit 1 and a message, in bounds;
    a bridge that goes away mid-listen: the same;
  - a bridge bound to an address that is not loopback (added to the
    private network namespace the suite runs in): without its token listen
    is refused and says so, with it (the URL the bridge printed) it gets
    the audio, and the token is in none of listen's messages.
"""
import os
import re
import subprocess
import threading
import time
import wave

import e2e_util as e2e
import engines_util as eng

TITLE = "Bridge Tune"
# A documentation address, put on the loopback device of the suite's own
# network namespace: not a loopback address, reaches nothing.
LAN_ADDRESS = "192.0.2.21"
BLOCK_BYTES = e2e.BLOCK_SAMPLES * eng.FRAME_BYTES


class RawListener:
    """listen --raw - through the bridge, its standard output gathered with
    the time each piece came."""

    def __init__(self, url, tmp, name, seconds, extra=()):
        self.err = open(os.path.join(tmp, name + ".err"), "wb")
        self.proc = subprocess.Popen([str(eng.REMOTE), "listen", "--bridge", url, "--raw", "-",
                                      "--seconds", str(seconds)] + list(extra),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=self.err)
        self.data = bytearray()
        self.times = []  # (monotonic, total bytes)
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        self.name = name
        self.tmp = tmp

    def _read(self):
        while True:
            chunk = self.proc.stdout.read1(65536)
            if not chunk:
                break
            with self.lock:
                self.data += chunk
                self.times.append((time.monotonic(), len(self.data)))

    def size(self):
        with self.lock:
            return len(self.data)

    def finish(self, timeout):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = None
        self.thread.join(5)
        self.err.close()
        with open(os.path.join(self.tmp, self.name + ".err"), "rb") as f:
            self.stderr = f.read().decode("latin-1")
        return code


def wait_size(listener, at_least, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if listener.size() >= at_least:
            return True
        time.sleep(0.05)
    return False


def run(report, tmp):
    wav = os.path.join(tmp, "tone.wav")
    e2e.write_tone_wav(wav, 3.0)
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return
    log = e2e.EventLog(os.path.join(tmp, "host.log"))
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(wav), "--loop",
                        "--entry", "120:" + TITLE, "--entry", "120:Second", "--log",
                        e2e.winpath(log.path), "--stdin", "--seconds", "150"],
                       os.path.join(tmp, "hostsim.out"))
    bridge, url = eng.start_bridge(tmp)
    try:
        if not e2e.stream_opened(report, log, host):
            return
        if not report.check(url and bridge.wait_line(r"answers", 15), "the bridge serves",
                            str(url)):
            return
        a = RawListener(url, tmp, "raw-a", 14)
        b = RawListener(url, tmp, "raw-b", 14)
        wav_out = os.path.join(tmp, "bridged.wav")
        w = subprocess.Popen([str(eng.REMOTE), "listen", "--bridge", url, "--wav", wav_out,
                              "--seconds", "6", "--json"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        report.check(wait_size(a, 3 * eng.RATE * eng.FRAME_BYTES, 10) and
                     wait_size(b, 3 * eng.RATE * eng.FRAME_BYTES, 10),
                     "both raw listeners get 3 s of audio")
        # Paused: what comes out stands still (a block or two held for late
        # datagrams may still come as the pause settles).
        mark = len(log.events)
        host.send("pause")
        report.check(log.wait_for(lambda e: e.name == "pause" and e.int("value") == 1, 5,
                                  start=mark), "hostsim paused")
        time.sleep(1.0)
        held = a.size()
        time.sleep(2.0)
        report.check(a.size() == held, "nothing is written while the player is paused",
                     "%d bytes during 2 s of pause" % (a.size() - held))
        host.send("pause")
        report.check(wait_size(a, held + eng.RATE * eng.FRAME_BYTES, 8),
                     "the audio comes again when the player plays on")
        wout, werr = w.communicate(timeout=30)
        code_a, code_b = a.finish(30), b.finish(30)
        report.check(code_a == 0 and code_b == 0 and w.returncode == 0,
                     "the three listeners end with exit 0",
                     "%s %s %s" % (code_a, code_b, w.returncode))
        for lst in (a, b):
            report.check(len(lst.data) % BLOCK_BYTES == 0 and len(lst.data) > 0,
                         "%s: standard output is whole blocks of PCM" % lst.name,
                         "%d bytes" % len(lst.data))
            report.check("listening to ws://" in lst.stderr and "summary:" in lst.stderr,
                         "%s: the transcript is on standard error" % lst.name)
            report.check("another client" not in lst.stderr and "silent" not in lst.stderr,
                         "%s: never told the stream was taken" % lst.name)
            left, right = eng.channels(bytes(lst.data[:eng.RATE * eng.FRAME_BYTES * 2]))
            ok, detail = eng.tone_dominates(left[eng.RATE // 2:], 440, (660, 880, 300))
            report.check(ok, "%s: the left channel is the 440 Hz tone" % lst.name, detail)
            ok, detail = eng.tone_dominates(right[eng.RATE // 2:], 660, (440, 880, 300))
            report.check(ok, "%s: the right channel is the 660 Hz tone" % lst.name, detail)
        overlap = eng.aligned_overlap(bytes(a.data), bytes(b.data)) or \
            eng.aligned_overlap(bytes(b.data), bytes(a.data))
        report.check(overlap and overlap[1] >= 4 * eng.RATE * eng.FRAME_BYTES,
                     "both raw outputs hold the same audio once aligned", str(overlap))
        werr = werr.decode("latin-1")
        report.check("another client" not in werr and os.path.exists(wav_out),
                     "the WAV listener shares the stream too", werr[-300:])
        if os.path.exists(wav_out):
            with wave.open(wav_out) as f:
                report.check(f.getnframes() >= 3 * eng.RATE, "its WAV holds the audio",
                             "%d frames" % f.getnframes())

        mark = len(log.events)
        p = subprocess.run([str(eng.REMOTE), "listen", "--bridge", url, "--seconds", "3",
                            "--press", "next@1", "-q"], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        report.check(p.returncode == 0 and
                     log.wait_for(lambda e: e.name == "command" and
                                  e.int("id") == e2e.BUTTON_NEXT, 5, start=mark),
                     "a press through the bridge presses next in the player",
                     p.stderr.decode("latin-1")[-200:])

        started = time.monotonic()
        p = subprocess.run([str(eng.REMOTE), "listen", "--bridge",
                            "http://127.0.0.1:%d/" % eng.free_tcp_port(), "--seconds", "3"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        report.check(p.returncode == 1 and b"no bridge at ws://127.0.0.1:" in p.stderr and
                     time.monotonic() - started < 8,
                     "no bridge there: exit 1 with a message, in bounds",
                     p.stderr.decode("latin-1")[-200:])
        late = subprocess.Popen([str(eng.REMOTE), "listen", "--bridge", url, "--seconds", "30",
                                 "-q"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        time.sleep(2)
        bridge.stop()
        stopped = time.monotonic()
        try:
            _, err = late.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            late.kill()
            _, err = late.communicate(timeout=10)
        report.check(late.returncode == 1 and b"the bridge at ws://" in err and
                     time.monotonic() - stopped < 5,
                     "the bridge gone mid-listen: exit 1 with a message, in bounds",
                     "exit %s: %s" % (late.returncode, err.decode("latin-1")[-200:]))
        lan_bridge(report, tmp)
    finally:
        bridge.stop()
        e2e.quit_hostsim(report, host, log)


def lan_bridge(report, tmp):
    if not os.environ.get("ORV_WINE_NETNS"):
        report.note("no private network namespace: the bridge off loopback is not tried")
        return
    r = subprocess.run(["ip", "addr", "add", LAN_ADDRESS + "/32", "dev", "lo"],
                       capture_output=True, timeout=10)
    if not report.check(r.returncode == 0 or b"exists" in r.stderr,
                        "an address that is not loopback in the namespace", r.stderr.decode()):
        return
    port = eng.free_tcp_port()
    lan = eng.Child([eng.REMOTE, "web", "--listen", "%s:%d" % (LAN_ADDRESS, port)],
                    os.path.join(tmp, "lan-bridge.log"))
    try:
        m = lan.wait_line(r"open (http://%s:%d/\?token=([0-9a-f]{32}))" % (LAN_ADDRESS, port), 10)
        if not report.check(m and lan.wait_line(r"answers", 15), "the bridge off loopback serves"):
            return
        url, token = m.group(1), m.group(2)
        p = subprocess.run([str(eng.REMOTE), "listen", "--bridge",
                            "http://%s:%d/" % (LAN_ADDRESS, port), "--seconds", "3"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        report.check(p.returncode == 1 and b"refused the connection" in p.stderr and
                     b"token" in p.stderr, "without the token: refused, and told so",
                     p.stderr.decode("latin-1")[-200:])
        p = subprocess.run([str(eng.REMOTE), "listen", "--bridge", url, "--raw", "-",
                            "--seconds", "3"], stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=30)
        err = p.stderr.decode("latin-1")
        report.check(p.returncode == 0 and len(p.stdout) >= eng.RATE * eng.FRAME_BYTES and
                     re.search(r"listening to ws://%s:%d/ws" % (LAN_ADDRESS, port), err) and
                     token not in err,
                     "with the printed URL: the audio, and the token in no message",
                     "%d bytes, exit %s" % (len(p.stdout), p.returncode))
    finally:
        lan.stop()


if __name__ == "__main__":
    raise SystemExit(e2e.test_main(run))
