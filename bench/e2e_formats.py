#!/usr/bin/env python3
"""CPU per second of audio by source format under Wine (run by bench/e2e.sh):
hostsim plays a WAV of each format through the real DLL while orvanta-remote
listens, and the host process's CPU (all its threads, from schedstat) is
measured over a window. Formats: 44.1 kHz 16-bit stereo (unconverted),
48 kHz stereo, 22.05 kHz mono, 96 kHz 24-bit stereo, 48 kHz 5.1.

  e2e_formats.py [--native JSON]

With --native (orvanta_bench's JSON output of
BM_ConvertCpuPerSecondOfAudioByFormat) the native figures stand beside the
Wine ones. E2E_FORMAT_SECONDS (8) is each window, E2E_FORMAT_ROUNDS (3) the
rounds, each round playing every format once in turn.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from e2e_cpu import DLL, HOSTSIM, REMOTE, cpu_ns, quit_hostsim, wait_log, winpath

WINDOW_S = float(os.environ.get("E2E_FORMAT_SECONDS", "8"))
ROUNDS = int(os.environ.get("E2E_FORMAT_ROUNDS", "3"))
# (label, rate, channels, bits)
FORMATS = [
    ("44.1 kHz 16-bit stereo", 44100, 2, 16),
    ("48 kHz 16-bit stereo", 48000, 2, 16),
    ("22.05 kHz 16-bit mono", 22050, 1, 16),
    ("96 kHz 24-bit stereo", 96000, 2, 24),
    ("48 kHz 16-bit 5.1", 48000, 6, 16),
]


def make_wav(path, rate, channels, bits, seconds):
    """A sweep and pink noise in every channel."""
    subprocess.run(["sox", "-R", "-n", "-r", str(rate), "-b", str(bits), "-c", str(channels),
                    path, "synth", str(seconds), "sine", "200-2000", "pinknoise", "vol", "0.5"],
                   check=True)


def play_and_measure(work, wav, seconds):
    """ms of hostsim's CPU per second while it plays `wav` to a listening
    client, or None when it did not get going."""
    log = os.path.join(work, "host.log")
    if os.path.exists(log):
        os.remove(log)
    proc = subprocess.Popen(
        ["wine", HOSTSIM, "--plugin", winpath(DLL), "--wav", winpath(wav), "--log",
         winpath(log), "--stdin", "--seconds", str(int(seconds))],
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    listener = None
    try:
        if not wait_log(log, r" timing ", 60, count=2):
            return None
        listener = subprocess.Popen([REMOTE, "listen", "--seconds", str(WINDOW_S + 4)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)  # let the stream start before the window opens
        before, t0 = cpu_ns(proc.pid), time.monotonic()
        time.sleep(WINDOW_S)  # a measurement window, not a wait for an event
        after, wall = cpu_ns(proc.pid), time.monotonic() - t0
        if before is None or after is None:
            return None
        return (after - before) / 1e6 / wall
    finally:
        if listener:
            listener.wait(WINDOW_S + 30)
        quit_hostsim(proc)


def native_figures(path):
    """label -> median ms of CPU per second of audio, from orvanta_bench's JSON."""
    if not path:
        return {}
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    out = {}
    for label, rate, channels, bits in FORMATS:
        name = f"BM_ConvertCpuPerSecondOfAudioByFormat/rate:{rate}/channels:{channels}/bits:{bits}"
        values = sorted(r["cpu_per_audio_s"] * 1000 for r in runs
                        if r.get("run_name") == name and r.get("run_type") == "iteration")
        if values:
            out[label] = values[len(values) // 2]
    return out


def main():
    native = native_figures(sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--native" else None)
    for f in (DLL, HOSTSIM, REMOTE):
        if not os.path.exists(f):
            print(f"e2e formats: {f} is missing (./run build)", file=sys.stderr)
            return 1
    seconds = WINDOW_S + 20
    results = {label: [] for label, *_ in FORMATS}
    with tempfile.TemporaryDirectory(prefix="orvanta-bench-formats-") as work:
        wavs = {}
        for label, rate, channels, bits in FORMATS:
            wavs[label] = os.path.join(work, f"{rate}-{channels}-{bits}.wav")
            make_wav(wavs[label], rate, channels, bits, seconds + 10)
        for _ in range(ROUNDS):
            for label, *_ in FORMATS:
                ms = play_and_measure(work, wavs[label], seconds)
                if ms is not None:
                    results[label].append(ms)
    print(f"CPU per second of audio, ms ({ROUNDS} rounds of {WINDOW_S:.0f} s under Wine, "
          f"a client listening; native: the core on the fake platform, median)")
    print(f"  {'source':<24} {'native':>8}   {'hostsim under Wine':<22} {'x 44.1 kHz':>10}")
    base = sorted(results[FORMATS[0][0]])
    base_median = base[len(base) // 2] if base else None
    for label, *_ in FORMATS:
        values = sorted(results[label])
        nat = f"{native[label]:8.2f}" if label in native else f"{'-':>8}"
        if not values:
            print(f"  {label:<24} {nat}   did not play")
            continue
        median = values[len(values) // 2]
        span = f"{values[0]:.1f}-{values[-1]:.1f} (med {median:.1f})"
        ratio = f"{median / base_median:10.2f}" if base_median else f"{'-':>10}"
        print(f"  {label:<24} {nat}   {span:<22} {ratio}")
    return 0 if all(results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
