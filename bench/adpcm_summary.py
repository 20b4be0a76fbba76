#!/usr/bin/env python3
"""The adpcm comparison's figures (run by bench/run.sh adpcm):

  adpcm_summary.py BENCH_JSON ROUNDS WIN32_OUTPUT

BENCH_JSON is orvanta_bench's JSON with ROUNDS repetitions of
BM_AdpcmPairMusic and BM_FfmpegAdpcmImaWavMusic; WIN32_OUTPUT is what
adpcm_bench_win32.exe printed. Every figure is a median of ROUNDS.
"""
import json
import re
import statistics
import sys


def main():
    path, rounds, i686 = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path) as f:
        runs = [b for b in json.load(f)["benchmarks"]
                if b.get("run_type") == "iteration" and not b.get("error_occurred")]

    def of(name):
        return [b for b in runs if b["run_name"] == name]

    # items_per_second is per CPU second; the Wine program times the wall
    # clock, so the native figures are also given per wall-clock second.
    def per_wall(b):
        return b["items_per_second"] * b["cpu_time"] / b["real_time"]

    def span(rates):
        return f"rounds {min(rates) / 1e6:.1f}..{max(rates) / 1e6:.1f}"

    def medians(name):
        rs = of(name)
        if not rs:
            return None, None, ""
        wall = [per_wall(b) for b in rs]
        return (statistics.median(wall), statistics.median(b["items_per_second"] for b in rs),
                span(wall))

    ours, ours_cpu, ours_span = medians("BM_AdpcmPairMusic")
    ff, ff_cpu, ff_span = medians("BM_FfmpegAdpcmImaWavMusic")
    if ours is None:
        sys.exit("bench: BM_AdpcmPairMusic did not run")
    m = re.search(r"^median: (\d+) samples/s \((\d+) rounds, (\d+) frames", i686, re.M)
    win = int(m.group(1)) if m else None
    win_rounds = [float(r) * 1e6 for r in re.findall(r"^round \d+: .*?([\d.]+) Msamples/s", i686, re.M)]
    win_span = span(win_rounds) if win_rounds else ""

    print(f"adpcm encoders, Msamples/s (samples = frames x channels), median of {rounds}:")
    print(f"  ours, x86-64 native:   {ours / 1e6:7.1f}  ({ours_span}; {ours_cpu / 1e6:.1f} per CPU "
          "second) BM_AdpcmPairMusic: EncodeAdpcmBlockPair, 2048-sample blocks")
    if win:
        print(f"  ours, i686 under Wine: {win / 1e6:7.1f}  ({win_span}) adpcm_bench_win32.exe: the win32 tree's "
              f"orvanta_proto (the code in Out_Orvanta.dll), the same blocks, {m.group(3)} frames")
    else:
        said = i686.strip().replace("\n", " | ") or "nothing"
        print(f"  ours, i686 under Wine:  no figure (adpcm_bench_win32.exe printed: {said})")
    if ff:
        b = of("BM_FfmpegAdpcmImaWavMusic")[0]
        print(f"  ffmpeg adpcm_ima_wav:  {ff / 1e6:7.1f}  ({ff_span}; {ff_cpu / 1e6:.1f} per CPU second) "
              f"BM_FfmpegAdpcmImaWavMusic: {b.get('label', 'libavcodec')}, block_size "
              f"{b['block_align']:.0f}, {b['frame_size']:.0f} samples per channel a block")
    else:
        print("  ffmpeg adpcm_ima_wav:   no figure (BM_FfmpegAdpcmImaWavMusic is not built "
              "without libavcodec-dev, or it failed)")
    ratios = []
    if ff:
        ratios.append(f"ours/ffmpeg {ours / ff:.2f}")
    if win:
        ratios.append(f"i686/x86-64 {win / ours:.2f}")
        if ff:
            ratios.append(f"i686/ffmpeg {win / ff:.2f}")
    if ratios:
        print("  wall-clock ratios: " + ", ".join(ratios))
    print("measured: the ten minutes of 44.1 kHz stereo of bench/music_signal.h each pass; "
          "native: Google Benchmark repetitions in random interleaved order, one process; "
          "ffmpeg: avcodec_send_frame + avcodec_receive_packet only, single thread, input "
          "frames made beforehand; i686: rounds timed with QueryPerformanceCounter after "
          "one untimed pass")
    return 0


if __name__ == "__main__":
    sys.exit(main())
