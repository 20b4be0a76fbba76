#!/usr/bin/env bash
# Benchmarks (the native build must be current; ./run bench builds it).
#   bench/run.sh            everything below
#   bench/run.sh core       every benchmark in orvanta_bench
#   bench/run.sh adpcm      our encoder, native and its i686 build under Wine,
#                           against ffmpeg's adpcm_ima_wav through libavcodec,
#                           on the same ten minutes of stereo music
#   bench/run.sh e2e        the real DLL under Wine (bench/e2e.sh)
#   bench/run.sh browser    the real DLL's folder tree (Init) and folder
#                           playback under Wine on a library of 21,000
#                           folders and a folder of 20,000 files, beside find
#                           (bench/browser.sh; needs no native build)
#   bench/run.sh convert    CPU per second of audio of each source format,
#                           conversion included, natively and in hostsim under
#                           Wine side by side, the resampler alone (soxr,
#                           libsamplerate's fastest sinc, speexdsp) and the
#                           converter's i686 build under Wine
#   bench/run.sh web        listeners of orvanta-remote web on the real DLL
#                           under Wine (bench/web.sh)
#   bench/run.sh listening [cpu|latency]  Chromium's CPU with the page of
#                           orvanta-remote web listening (both ways it
#                           plays), and the time from the player's Write to
#                           the sound server through the page and through
#                           listen --play (bench/listening.sh)
#   bench/run.sh flood      the player's window thread under floods of
#                           datagrams at several rates (bench/flood.sh)
#   bench/run.sh amplification  bytes sent per byte of one forged datagram
#                           (bench/amplification.sh)
#   bench/run.sh WORD ...   orvanta_bench benchmarks whose names contain WORD
#                           (any case); further arguments go to orvanta_bench
# ORV_BENCH_ROUNDS (5): repetitions behind each adpcm and browser figure (the
# library's size and the rest: bench/browser.py); when set, also the
# listening bench's windows and rounds (3 unless set).
# ORV_BUILD_NATIVE, ORV_BUILD_WIN32: trees other than build/native and
# build/win32 (adpcm configures the win32 one when it has no cache yet).
set -euo pipefail
cd "$(dirname "$0")/.."
NATIVE_BUILD=${ORV_BUILD_NATIVE:-build/native}
WIN32_BUILD=${ORV_BUILD_WIN32:-build/win32}
export ORV_BUILD_NATIVE=$NATIVE_BUILD ORV_BUILD_WIN32=$WIN32_BUILD
BENCH=$NATIVE_BUILD/bench/orvanta_bench
WIN32_BENCH=$WIN32_BUILD/bench/win32/adpcm_bench_win32.exe
ROUNDS=${ORV_BENCH_ROUNDS:-5}

if [ "${1:-}" != browser ] && [ "${1:-}" != flood ] && [ "${1:-}" != amplification ] &&
   [ "${1:-}" != listening ] && [ ! -x "$BENCH" ]; then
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

# Builds a target of the win32 tree, configuring the tree when it has no
# cache yet (exits the calling subshell on a failure).
build_win32() {
  local out
  if [ ! -f "$WIN32_BUILD/CMakeCache.txt" ]; then
    out=$(cmake -S . -B "$WIN32_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release 2>&1) || { echo "$out" >&2; exit 1; }
  fi
  out=$(cmake --build "$WIN32_BUILD" --target "$1" 2>&1) || { echo "$out" >&2; exit 1; }
}

# The encoder three ways on the ten minutes of music of bench/music_signal.h:
# ours native and ffmpeg's through libavcodec in one run of orvanta_bench
# (repetitions interleaved), then the win32 tree's build of ours under Wine.
# A subshell, so that its Wine session ends with it.
adpcm_compare() (
  json=$(mktemp /tmp/orvanta-bench-adpcm.XXXXXX)
  trap 'rm -f "$json"' EXIT
  "$BENCH" --benchmark_filter='^(BM_AdpcmPairMusic|BM_FfmpegAdpcmImaWavMusic)$' \
    --benchmark_repetitions="$ROUNDS" --benchmark_enable_random_interleaving=true \
    --benchmark_format=json >"$json"

  build_win32 adpcm_bench_win32
  . tests/wine-env.sh
  wine_start
  trap 'wine_stop; rm -f "$json"' EXIT
  i686=$(wine "$WIN32_BENCH" "$ROUNDS" </dev/null | tr -d '\r') || true

  python3 bench/adpcm_summary.py "$json" "$ROUNDS" "$i686"
)

# The converter: every Convert benchmark natively (repetitions interleaved),
# then the same formats through the real DLL in hostsim under Wine, in one
# table. A subshell, so that its temporary file goes with it.
convert_compare() (
  json=$(mktemp /tmp/orvanta-bench-convert.XXXXXX)
  trap 'rm -f "$json"' EXIT
  "$BENCH" --benchmark_filter="$(any_case convert)" --benchmark_repetitions=3 \
    --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json "$@"
  echo
  build_win32 convert_bench_win32
  echo "The converter as the DLL builds it (i686, under Wine):"
  (
    . tests/wine-env.sh
    wine_start
    trap wine_stop EXIT
    wine "$WIN32_BUILD/bench/win32/convert_bench_win32.exe" "$ROUNDS" </dev/null | tr -d '\r'
  )
  echo
  bash bench/e2e.sh formats "$json"
)

case "${1:-}" in
  "")
    "$BENCH"
    echo
    adpcm_compare
    if [ -x bench/e2e.sh ]; then
      echo
      bash bench/e2e.sh
    fi
    echo
    bash bench/browser.sh
    echo
    bash bench/web.sh
    echo
    bash bench/listening.sh
    echo
    bash bench/flood.sh
    ;;
  core) shift; exec "$BENCH" "$@" ;;
  adpcm) adpcm_compare ;;
  convert) shift; convert_compare "$@" ;;
  e2e) shift; exec bash bench/e2e.sh "$@" ;;
  browser) shift; exec bash bench/browser.sh "$@" ;;
  web) shift; exec bash bench/web.sh "$@" ;;
  listening) shift; exec bash bench/listening.sh "$@" ;;
  flood) shift; exec bash bench/flood.sh "$@" ;;
  amplification) shift; exec bash bench/amplification.sh "$@" ;;
  *) word=$1; shift; exec "$BENCH" --benchmark_filter="$(any_case "$word")" "$@" ;;
esac
