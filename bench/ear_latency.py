#!/usr/bin/env python3
"""From the player's Write to the listener's ears (run by bench/listening.sh
latency). hostsim plays a track of silence with a 1 kHz burst every 0.84 s
(bench/onsets.py) through the real DLL under Wine, logging every Write; a
listener plays the stream into a PulseAudio null sink of the bench's own,
whose monitor parec records, each read stamped. Listeners: the page of
orvanta-remote web in headless Chromium, through its worklet (127.0.0.1)
and its scheduled path (plain http from an address that is not loopback,
in the bench's network namespace), and orvanta-remote listen --play.

Both ends on one clock, this process's time.monotonic(): the recording's
frames by the stamps of the reads (MonitorRecording), hostsim's log times
by marks sent on its standard input (HostClock). Each onset starts both a
Write and a datagram's block, so its Write is known by its index.

Per onset two figures: from its Write, and from the moment the plugin's
clock owes it (the stream's Open plus its position: when the plugin sends
it, less the block's 46 ms, which the plugin sends once its last sample is
owed). The first holds how far ahead the host writes, which the plugin's
rings allow (hostsim writes as fast as CanWrite lets it: 2.6 s; a player's
pass-through output holds it to that output's own buffer). Both end where
the sound server takes the sound (its null sink's monitor): a sound card's
own buffer comes on top, and the null sink's latency is printed beside.
ORV_LATENCY_ONSETS (8) onsets a round, ORV_BENCH_ROUNDS (3) rounds each.
"""
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "web"))
import onsets as ons  # noqa: E402
import web_util as web  # noqa: E402
from web_util import e2e  # noqa: E402

ONSETS = int(os.environ.get("ORV_LATENCY_ONSETS", "8"))
ROUNDS = int(os.environ.get("ORV_BENCH_ROUNDS", "3"))
LAN_ADDRESS = "192.0.2.12"
STATUS = "window.orvanta.state && window.orvanta.state.status"
# The page's jitter buffer and its AudioContext's own latencies, in ms.
PAGE_BUFFERS = ("[Math.round(window.orvanta.fill * 1000 / 44100), Math.round(1000 * ctx.baseLatency),"
                " Math.round(1000 * (ctx.outputLatency || 0))]")


def sink_latency_ms(pulse):
    r = subprocess.run(["pactl", "list", "sinks"], capture_output=True, text=True, env=pulse.env,
                       timeout=10)
    for line in r.stdout.splitlines():
        if line.strip().startswith("Latency:"):
            return int(line.split()[1]) / 1000
    return None


def play_round(s):
    """One play of the track, recorded: (recording start, left channel,
    events of this round), the player stopped again at the end."""
    mark = len(s.log.events)
    rec = ons.MonitorRecording(s.pulse.env)
    time.sleep(0.5)
    for _ in range(5):
        s.clock.mark()
        time.sleep(0.05)
    s.host.send("play")
    played = time.monotonic()
    end = played + s.track_seconds + 4
    sink = []
    while time.monotonic() < end:
        s.clock.mark()
        time.sleep(0.25)
        # Looked at while the onsets are heard, the buffers settled.
        if 5 < time.monotonic() - played < s.track_seconds:
            if s.probe:
                s.probe()
            if len(sink) < 3:
                sink.append(sink_latency_ms(s.pulse))
    s.host.send("stop")
    start, left = rec.stop()
    s.log.poll()
    s.sink_ms += [v for v in sink if v is not None]
    return start, left, s.log.events[mark:]


def measure(s, what):
    """Rounds of the track: per onset the figures from its Write and from
    the plugin's clock, in ms."""
    from_write, from_clock = [], []
    for _ in range(ROUNDS):
        start, left, events = play_round(s)
        opened = next((e for e in events if e.name == "open"), None)
        writes = [e for e in events if e.name == "write"]
        heard = ons.find_onsets(left)
        if opened is None or start is None or len(heard) != len(s.onsets):
            print("  %s: a round gave %d onsets in the recording of %d played%s; left out"
                  % (what, len(heard), len(s.onsets), "" if opened else " (no Open logged)"))
            continue
        for at, frame in zip(s.onsets, heard):
            ear = start + frame / ons.RATE
            w = writes[at // ons.CHUNK_FRAMES] if at // ons.CHUNK_FRAMES < len(writes) else None
            if w is not None and w.fields.get("fnv") != s.silent_fnv:
                from_write.append(1000 * (ear - s.clock.to_monotonic(w.ms)))
            from_clock.append(1000 * (ear - s.clock.to_monotonic(opened.ms)) - 1000 * at / ons.RATE)
    print("%-34s from its Write %s" % (what, ons.summary(from_write)))
    print("%-34s from the plugin's clock %s" % ("", ons.summary(from_clock)))
    sys.stdout.flush()


def page_listening(s, url, what, path):
    driver = web.Driver(s.tmp / ("driver-%s.log" % path), env=s.pulse.env)
    try:
        ok, status = driver.call("open", page="p", url=url)
        driver.wait("p", STATUS, 20000)
        driver.call("click", page="p", selector="#listen")
        ok2, _ = driver.wait("p", "window.orvanta.audioOn && window.orvanta.path", 10000)
        got = driver.value("p", "window.orvanta.path")
        if not (ok and status == 200 and ok2 and got == path):
            print("  %s: the page did not listen by its %s path (%s, %s)" % (what, path, status, got))
            return
        seen = []
        s.probe = lambda: seen.append(driver.value("p", PAGE_BUFFERS))
        measure(s, what)
        seen = [v for v in seen if v]
        if seen:
            print("%-34s its buffer held %d to %d ms; the context's base latency %d ms, output "
                  "latency %d ms" % ("", min(v[0] for v in seen), max(v[0] for v in seen),
                                     seen[-1][1], seen[-1][2]))
    finally:
        s.probe = None
        driver.stop()


def through_the_page(s, address, path):
    port = web.free_tcp_port(address)
    bridge = web.Bridge(["--listen", "%s:%d" % (address, port)], s.tmp / ("bridge-%s.log" % path))
    try:
        m = bridge.wait_line(r"open (https?://\S+)", 20)
        if m is None:
            print("  the bridge printed no URL")
            return
        page_listening(s, m.group(1), "the page (%s, %s)" % (path, address), path)
    finally:
        bridge.stop()


def through_listen_play(s):
    seconds = int(ROUNDS * (s.track_seconds + 7) + 10)
    listen = web.eng.Child([web.REMOTE, "listen", "--play", "--seconds", str(seconds)],
                           s.tmp / "listen.log", env=s.pulse.env)
    try:
        time.sleep(2)
        measure(s, "listen --play (its 150 ms buffer)")
    finally:
        listen.stop()


def run(s):
    s.onsets = ons.write_track(s.tmp / "track.wav", ONSETS)
    s.track_seconds = (s.onsets[-1] + ons.BURST_FRAMES + ons.TAIL_FRAMES) / ons.RATE
    s.silent_fnv = "%08x" % web.fnv1a(bytes(ons.CHUNK_FRAMES * 4))
    s.log = e2e.EventLog(s.tmp / "host.log")
    s.host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(s.tmp / "track.wav"),
                          "--no-play", "--log-writes", "--log", e2e.winpath(s.log.path), "--stdin"],
                         s.tmp / "host.out")
    s.clock = ons.HostClock(s.host, s.log)
    s.pulse = web.Pulse(s.tmp / "pulse")
    s.sink_ms = []
    s.probe = None
    try:
        if not s.pulse.ready or not s.log.wait_for(lambda e: e.name == "init", 60):
            print("bench latency: the sound server or hostsim did not start")
            return 1
        print("Player's Write to the sound server, %d onsets a round, %d rounds each"
              % (ONSETS, ROUNDS))
        through_the_page(s, "127.0.0.1", "worklet")
        lan = subprocess.run(["ip", "addr", "add", LAN_ADDRESS + "/32", "dev", "lo"],
                             capture_output=True, text=True)
        if lan.returncode == 0 or "exists" in lan.stderr:
            through_the_page(s, LAN_ADDRESS, "scheduled")
        else:
            print("  the scheduled path needs an address of the bench's own: %s" % lan.stderr.strip())
        through_listen_play(s)
        v = sorted(s.sink_ms)
        if v:
            print("the null sink's own latency meanwhile (a sound card's buffer would stand "
                  "there): %.0f to %.0f ms" % (v[0], v[-1]))
        offsets = s.clock.offsets_ms()
        print("hostsim's clock against ours: %d marks, logged within %.1f ms of the soonest"
              % (len(offsets), max(offsets) - min(offsets)))
        return 0
    finally:
        e2e.hostsim_quit_code(s.host)
        s.pulse.stop()


def main():
    for p in (e2e.DLL, e2e.HOSTSIM, web.REMOTE, web.HERE / "node_modules"):
        if not p.exists():
            print("bench latency: %s is not there (./run build; tests/web/npm-ci.sh)" % p)
            return 1
    e2e.enter_wine_environment()
    with tempfile.TemporaryDirectory(prefix="bench-latency-") as tmp:
        with e2e.WineSession():
            s = type("Scene", (), {})()
            s.tmp = Path(tmp)
            return run(s)


if __name__ == "__main__":
    sys.exit(main())
