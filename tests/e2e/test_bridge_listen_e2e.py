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
from types import SimpleNamespace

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


def stood_still(listener, since, seconds):
    """Whether nothing came out of listener for seconds, counted from since
    at the earliest."""
    with listener.lock:
        last = listener.times[-1][0] if listener.times else since
    return time.monotonic() - max(last, since) >= seconds


def three_listeners_at_once(s):
    """Two listen --raw - and one listen --wav through the bridge at once;
    both raw listeners get 3 s of audio."""
    url, tmp = s.url, s.tmp
    s.a = RawListener(url, tmp, "raw-a", 14)
    s.b = RawListener(url, tmp, "raw-b", 14)
    s.wav_out = os.path.join(tmp, "bridged.wav")
    s.w = subprocess.Popen([str(eng.REMOTE), "listen", "--bridge", url, "--wav", s.wav_out,
                            "--seconds", "6", "--json"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    s.report.check(wait_size(s.a, 3 * eng.RATE * eng.FRAME_BYTES, 10) and
                   wait_size(s.b, 3 * eng.RATE * eng.FRAME_BYTES, 10),
                   "both raw listeners get 3 s of audio")
    return True


def nothing_while_paused(s):
    """Paused, what comes out stands still; playing on, it comes again."""
    report, log, host, a = s.report, s.log, s.host, s.a
    # What comes out stands still (a block or two held for late datagrams
    # may still come as the pause settles: a second of quiet settles it).
    mark = len(log.events)
    host.send("pause")
    paused = log.wait_for(lambda e: e.name == "pause" and e.int("value") == 1, 5, start=mark)
    report.check(paused, "hostsim paused")
    e2e.wait_until(lambda: stood_still(a, paused.seen if paused else 0, 1.0), 6)
    held = a.size()
    # Two seconds of pause watched: the first byte written ends the watch.
    e2e.wait_until(lambda: a.size() != held, 2.0)
    report.check(a.size() == held, "nothing is written while the player is paused",
                 "%d bytes during 2 s of pause" % (a.size() - held))
    host.send("pause")
    report.check(wait_size(a, held + eng.RATE * eng.FRAME_BYTES, 8),
                 "the audio comes again when the player plays on")
    return True


def what_the_listeners_got(s):
    """The three listeners end by themselves: whole blocks of the tune on
    standard output, the transcript on standard error, the same audio in
    both raw outputs, the WAV listener's file; none told the stream was
    taken."""
    report, a, b = s.report, s.a, s.b
    wout, werr = s.w.communicate(timeout=30)
    code_a, code_b = a.finish(30), b.finish(30)
    report.check(code_a == 0 and code_b == 0 and s.w.returncode == 0,
                 "the three listeners end with exit 0",
                 "%s %s %s" % (code_a, code_b, s.w.returncode))
    for lst in (a, b):
        check_raw_output(report, lst)
    overlap = eng.aligned_overlap(bytes(a.data), bytes(b.data)) or \
        eng.aligned_overlap(bytes(b.data), bytes(a.data))
    report.check(overlap and overlap[1] >= 4 * eng.RATE * eng.FRAME_BYTES,
                 "both raw outputs hold the same audio once aligned", str(overlap))
    werr = werr.decode("latin-1")
    report.check("another client" not in werr and os.path.exists(s.wav_out),
                 "the WAV listener shares the stream too", werr[-300:])
    if os.path.exists(s.wav_out):
        with wave.open(s.wav_out) as f:
            report.check(f.getnframes() >= 3 * eng.RATE, "its WAV holds the audio",
                         "%d frames" % f.getnframes())
    return True


def check_raw_output(report, lst):
    """One raw listener, ended: whole blocks of the tune on standard output,
    its transcript on standard error, never told the stream was taken."""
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


def a_press_through_the_bridge(s):
    """listen --press next through the bridge presses next in the player."""
    log = s.log
    mark = len(log.events)
    p = subprocess.run([str(eng.REMOTE), "listen", "--bridge", s.url, "--seconds", "3",
                        "--press", "next@1", "-q"], stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=30)
    s.report.check(p.returncode == 0 and
                   log.wait_for(lambda e: e.name == "command" and
                                e.int("id") == e2e.BUTTON_NEXT, 5, start=mark),
                   "a press through the bridge presses next in the player",
                   p.stderr.decode("latin-1")[-200:])
    return True


def no_bridge_there(s):
    """A bridge URL where nothing listens: exit 1 and a message, in bounds."""
    started = time.monotonic()
    p = subprocess.run([str(eng.REMOTE), "listen", "--bridge",
                        "http://127.0.0.1:%d/" % eng.free_tcp_port(), "--seconds", "3"],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    s.report.check(p.returncode == 1 and b"no bridge at ws://127.0.0.1:" in p.stderr and
                   time.monotonic() - started < 8,
                   "no bridge there: exit 1 with a message, in bounds",
                   p.stderr.decode("latin-1")[-200:])
    return True


def the_bridge_gone_mid_listen(s):
    """A bridge that goes away while listen listens through it: exit 1 and a
    message, in bounds."""
    served = eng.bridge_status(s.url).get("served", 0)
    late = subprocess.Popen([str(eng.REMOTE), "listen", "--bridge", s.url, "--seconds", "30",
                             "-q"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    # Mid-listen once the bridge has taken it among its listeners.
    e2e.wait_until(lambda: eng.bridge_status(s.url).get("served", 0) > served, 10)
    s.bridge.stop()
    stopped = time.monotonic()
    try:
        _, err = late.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        late.kill()
        _, err = late.communicate(timeout=10)
    s.report.check(late.returncode == 1 and b"the bridge at ws://" in err and
                   time.monotonic() - stopped < 5,
                   "the bridge gone mid-listen: exit 1 with a message, in bounds",
                   "exit %s: %s" % (late.returncode, err.decode("latin-1")[-200:]))
    return True


def the_bridge_off_loopback(s):
    """A bridge bound to an address that is not loopback, in the suite's
    private network namespace: without its token listen is refused and told
    so; with the URL it printed it gets the audio, and the token is in none
    of listen's messages."""
    report, tmp = s.report, s.tmp
    if not os.environ.get("ORV_WINE_NETNS"):
        report.note("no private network namespace: the bridge off loopback is not tried")
        return True
    r = subprocess.run(["ip", "addr", "add", LAN_ADDRESS + "/32", "dev", "lo"],
                       capture_output=True, timeout=10)
    if not report.check(r.returncode == 0 or b"exists" in r.stderr,
                        "an address that is not loopback in the namespace", r.stderr.decode()):
        return False
    port = eng.free_tcp_port()
    lan = eng.Child([eng.REMOTE, "web", "--listen", "%s:%d" % (LAN_ADDRESS, port)],
                    os.path.join(tmp, "lan-bridge.log"))
    try:
        m = lan.wait_line(r"open (http://%s:%d/\?token=([0-9a-f]{32}))" % (LAN_ADDRESS, port), 10)
        if not report.check(m and lan.wait_line(r"answers", 15), "the bridge off loopback serves"):
            return False
        listen_off_loopback(report, port, m.group(1), m.group(2))
    finally:
        lan.stop()
    return True


def listen_off_loopback(report, port, url, token):
    """listen to the bridge at LAN_ADDRESS:port without its token, then with
    the URL it printed."""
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


# In this order: each begins where the one before left the player and the
# bridge; one that cannot go on ends the run.
SCENARIOS = (eng.the_player_and_bridge_serve, three_listeners_at_once, nothing_while_paused,
             what_the_listeners_got, a_press_through_the_bridge, no_bridge_there,
             the_bridge_gone_mid_listen, the_bridge_off_loopback)


def run(report, tmp):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return
    log, host, bridge, url = eng.tone_player_and_bridge(tmp, [TITLE, "Second"], 120, 150)
    s = SimpleNamespace(report=report, tmp=tmp, log=log, host=host, bridge=bridge, url=url)
    try:
        e2e.run_scenarios(SCENARIOS, s)
    finally:
        bridge.stop()
        e2e.quit_hostsim(report, host, log)


if __name__ == "__main__":
    raise SystemExit(e2e.test_main(run))
