#!/usr/bin/env bash
# Benchmarks (the native build must be current; ./run bench builds it).
#   bench/run.sh            everything below
#   bench/run.sh core       every benchmark in orvanta_bench
#   bench/run.sh adpcm      our encoder against ffmpeg's adpcm_ima_wav encoder
#                           on the same ten minutes of stereo music
#   bench/run.sh e2e        the real DLL under Wine (bench/e2e.sh)
#   bench/run.sh WORD ...   orvanta_bench benchmarks whose names contain WORD
#                           (any case); further arguments go to orvanta_bench
set -euo pipefail
cd "$(dirname "$0")/.."
BENCH=build/native/bench/orvanta_bench
ROUNDS=${ORV_BENCH_ROUNDS:-5}

if [ ! -x "$BENCH" ]; then
  echo "bench: $BENCH is not built (needs libbenchmark-dev; ./run setup)" >&2
  exit 1
fi

# WORD -> a regex matching it in any case.
any_case() {
  local w=$1 out="" c
  for ((i = 0; i < ${#w}; i++)); do
    c=${w:i:1}
    if [[ $c =~ [A-Za-z] ]]; then out+="[${c^^}${c,,}]"; else out+=$c; fi
  done
  printf '%s' "$out"
}

adpcm_compare() {
  command -v ffmpeg >/dev/null || { echo "bench: ffmpeg not installed (./run setup)" >&2; exit 1; }
  ORV_BENCH_WORK=$(mktemp -d /dev/shm/orvanta-bench.XXXXXX)
  trap 'rm -rf "$ORV_BENCH_WORK"' EXIT
  local work=$ORV_BENCH_WORK
  "$BENCH" --write-music="$work/music.raw" >/dev/null
  python3 - "$work" "$ROUNDS" "$BENCH" <<'EOF'
import json, os, statistics, subprocess, sys

work, rounds, bench = sys.argv[1], int(sys.argv[2]), sys.argv[3]
music = os.path.join(work, "music.raw")
samples = os.path.getsize(music) // 2  # frames x channels

def ours_msamples():
    out = subprocess.run([bench, "--benchmark_filter=^BM_AdpcmPairMusic$",
                          "--benchmark_format=json"], check=True, capture_output=True).stdout
    run = json.loads(out)["benchmarks"][0]
    return run["items_per_second"] / 1e6

def ffmpeg_cpu_seconds(codec_args):
    cmd = ["ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-threads", "1",
           "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", music,
           *codec_args, "-y", os.path.join(work, "out.wav")]
    proc = subprocess.Popen(cmd, stderr=subprocess.PIPE)
    err = proc.stderr.read().decode(errors="replace").strip()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0 or err:
        sys.exit("bench: ffmpeg failed: %s" % (err or code))
    return usage.ru_utime + usage.ru_stime

# Rounds interleave the three measurements so that drift in machine load
# falls on all of them alike.
ours, adpcm, pcm = [], [], []
for _ in range(rounds):
    ours.append(ours_msamples())
    adpcm.append(ffmpeg_cpu_seconds(["-c:a", "adpcm_ima_wav", "-block_size", "2048"]))
    pcm.append(ffmpeg_cpu_seconds(["-c:a", "pcm_s16le"]))
share = statistics.median(adpcm) - statistics.median(pcm)
if share <= 0:
    sys.exit("bench: ffmpeg's codec share came out non-positive; machine too noisy")
mine = statistics.median(ours)
theirs = samples / share / 1e6
print("adpcm: %.1f Msamples/s, ffmpeg: %.1f Msamples/s, ratio %.2f" % (mine, theirs, mine / theirs))
print("measured: %d samples (10 min stereo 44.1 kHz music-like signal, files on /dev/shm), "
      "median of %d interleaved rounds; ours = EncodeAdpcmBlockPair in 2048-sample blocks "
      "(Google Benchmark, CPU time); ffmpeg = CPU time (user+sys) of "
      "'ffmpeg -threads 1 -f s16le -i music.raw -c:a adpcm_ima_wav -block_size 2048 out.wav' "
      "(%.3f s) minus the same with -c:a pcm_s16le (%.3f s)"
      % (samples, rounds, statistics.median(adpcm), statistics.median(pcm)))
EOF
}

case "${1:-}" in
  "")
    "$BENCH"
    echo
    adpcm_compare
    if [ -x bench/e2e.sh ]; then
      echo
      bash bench/e2e.sh
    fi
    ;;
  core) shift; exec "$BENCH" "$@" ;;
  adpcm) adpcm_compare ;;
  e2e) shift; exec bash bench/e2e.sh "$@" ;;
  *) word=$1; shift; exec "$BENCH" --benchmark_filter="$(any_case "$word")" "$@" ;;
esac
