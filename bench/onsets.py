"""The pieces of bench/ear_latency.py that know no program: a track of
silence with tone bursts at known samples, the sink's monitor recorded with
the time each piece of it arrived, the onsets found in a recording, and
hostsim's log clock put on this process's monotonic clock."""
import math
import os
import subprocess
import threading
import time
import wave

RATE = 44100
CHUNK_FRAMES = 576    # hostsim's Write (the player's in_wave)
BLOCK_FRAMES = 2048   # the plugin's datagram
# An onset on a multiple of both starts a Write and a block.
GRID = 18432
LEAD_GRIDS = 10       # 4.2 s of silence first: the plugin's rings fill at Open
SPACING_GRIDS = 2     # 0.84 s between onsets
BURST_FRAMES = RATE * 30 // 1000
TAIL_FRAMES = 2 * RATE
LOUD = 3000           # an onset: the first sample this loud ...
QUIET = 300           # ... after QUIET_FRAMES no louder than this
QUIET_FRAMES = RATE // 10


def onset_frames(count):
    return [(LEAD_GRIDS + SPACING_GRIDS * k) * GRID for k in range(count)]


def write_track(path, count):
    """16-bit stereo silence with a 1 kHz burst at each onset, starting at
    its crest: from nothing to full in one sample."""
    onsets = onset_frames(count)
    frames = onsets[-1] + BURST_FRAMES + TAIL_FRAMES
    data = bytearray(frames * 4)
    burst = bytearray()
    for i in range(BURST_FRAMES):
        fade = min(1.0, (BURST_FRAMES - i) / 200)
        v = int(16000 * fade * math.cos(2 * math.pi * 1000 * i / RATE))
        burst += v.to_bytes(2, "little", signed=True) * 2
    for at in onsets:
        data[at * 4:at * 4 + len(burst)] = burst
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))
    return onsets


def find_onsets(left):
    """Frame indices where left turns loud after a stretch of quiet."""
    found, quiet_since = [], 0
    for i, v in enumerate(left):
        a = abs(v)
        if a >= LOUD:
            if i - quiet_since >= QUIET_FRAMES:
                found.append(i)
            quiet_since = i + 1
        elif a > QUIET:
            quiet_since = i + 1
    return found


class MonitorRecording:
    """parec of a sink's monitor, small fragments, each read stamped with
    time.monotonic(): frame n of the recording reached this process at
    start + n / RATE, start being the earliest any read allows (a read
    comes after the frames in it, never before)."""

    def __init__(self, env, device="orv.monitor"):
        self.proc = subprocess.Popen(["parec", "--device=" + device, "--format=s16le",
                                      "--rate=%d" % RATE, "--channels=2", "--latency-msec=5"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.raw = bytearray()
        self.stamps = []  # (monotonic seconds, frames read so far)
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            now = time.monotonic()
            self.raw += chunk
            self.stamps.append((now, len(self.raw) // 4))

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)
        self.thread.join(10)
        # The first reads carry what the server held before the stream
        # settled: they say nothing of the pace.
        settled = self.stamps[len(self.stamps) // 10:]
        start = min(t - n / RATE for t, n in settled) if settled else None
        usable = len(self.raw) // 4 * 4
        samples = memoryview(bytes(self.raw[:usable])).cast("h")
        return start, samples[0::2]


class HostClock:
    """hostsim's log times (ms since its start, whole ms) on this process's
    monotonic clock: marks sent on its standard input, each logged when
    its main thread takes it; the smallest of (logged - sent) is the offset
    (a mark is never logged before it was sent)."""

    def __init__(self, host, log):
        self.host, self.log = host, log
        self.sent = {}
        self.count = 0

    def mark(self):
        self.count += 1
        text = "mark clock-%d" % self.count
        self.sent[text] = time.monotonic()
        self.host.send(text)

    def offsets_ms(self):
        self.log.poll()
        return [e.ms + 0.5 - 1000 * self.sent[e.text] for e in self.log.named("action")
                if e.text in self.sent]

    def to_monotonic(self, ms):
        offsets = self.offsets_ms()
        return (ms + 0.5 - min(offsets)) / 1000 if offsets else None


def summary(values_ms):
    v = sorted(values_ms)
    if not v:
        return "none"
    return "median %.0f ms (%.0f to %.0f, %d onsets)" % (v[len(v) // 2], v[0], v[-1], len(v))
