#!/usr/bin/env bash
# Builds the libFuzzer targets (build/fuzz) and runs each for a bounded
# time: fuzz/run.sh [TARGET|all] [SECONDS]. The corpus in fuzz/corpus/<target>
# seeds every run and is never written; new inputs go to
# build/fuzz/work/<target>, a crashing one to build/fuzz/artifacts/.
# FUZZ_WORKERS=N runs N processes per target (libFuzzer's fork mode).
# Ends with "N passed, N failed": a target fails when it crashes, leaks,
# trips a sanitizer or one of its own checks. fuzz/run.sh --build-only
# builds and stops; with ORV_FUZZ_BUILT=1 the build is taken as done (the
# test suite builds once, then runs the targets side by side).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
what=${1:-all}
seconds=${2:-60}
workers=${FUZZ_WORKERS:-1}

if [ -z "${ORV_FUZZ_BUILT:-}" ] &&
   ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null; }; then
  echo "FAIL: the fuzz targets do not build"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ "$what" = --build-only ]; then
  echo "the fuzz targets are built (build/fuzz)"
  exit 0
fi

targets=()
for f in fuzz/*_fuzz.cpp; do
  t=$(basename "$f" _fuzz.cpp)
  if [ "$what" = all ] || [ "$what" = "$t" ]; then targets+=("$t"); fi
done
if [ "${#targets[@]}" -eq 0 ]; then
  echo "FAIL: no fuzz target named $what"
  echo "0 passed, 1 failed"
  exit 1
fi

# Inputs of up to 4 KB, but where a run of datagrams of up to 8 KB each
# is the point.
declare -A MAX_LEN=([pcm_path]=32768 [remote_readers]=32768 [plugin_side]=32768)

pass=0 fail=0
mkdir -p build/fuzz/artifacts build/fuzz/logs
for t in "${targets[@]}"; do
  work=build/fuzz/work/$t
  mkdir -p "$work" "fuzz/corpus/$t"
  log=build/fuzz/logs/$t.log
  args=(-max_total_time="$seconds" -max_len="${MAX_LEN[$t]:-4096}" -print_final_stats=1
        -artifact_prefix="$ROOT/build/fuzz/artifacts/$t-")
  [ "$workers" -gt 1 ] && args+=(-fork="$workers")
  # A bound beyond the run's own time: a hang counts as a failure too.
  timeout -k 10 $((seconds + 120)) "build/fuzz/fuzz_$t" "${args[@]}" "$work" "fuzz/corpus/$t" \
    >"$log" 2>&1
  rc=$?
  runs=$(grep -aoE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
  [ -n "$runs" ] || runs=$(grep -aoE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  rate=$(grep -aoE 'exec/s: *[0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$')
  if [ "$rc" -eq 0 ]; then
    echo "PASS: $t: ${runs:-?} executions in ${seconds} s (${rate:-?} a second)"
    pass=$((pass + 1))
  else
    echo "FAIL: $t (exit $rc; log: $log)"
    grep -aE 'fuzz check failed|ERROR:|SUMMARY:|runtime error' "$log" | head -5
    fail=$((fail + 1))
  fi
done
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
