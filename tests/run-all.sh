#!/usr/bin/env bash
# Runs every suite (the layout's include rules, native unit tests, peer
# checks against independent decoders, the real DLL under Wine, end to end,
# the browser bridge end to end)
# and ends with one line over
# all of them: "N passed, N failed". Exits non-zero when anything failed.
# A suite that is missing, runs out of time or reports no result at all
# counts as a failure.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LOGDIR=$ROOT/build/test-logs
mkdir -p "$LOGDIR"
# Nothing here reads a terminal; a run without one must not differ.
exec </dev/null
total_pass=0
total_fail=0

# Runs the command with its output in the suite's log, within a time bound.
run_logged() {
  local log=$1 limit=$2; shift 2
  if [ ! -x "$1" ]; then
    echo "FAIL: $1 is missing or not executable" >"$log"
    return 127
  fi
  timeout -k 30 "$limit" "$@" >"$log" 2>&1
  local rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "FAIL: stopped after $limit s" >>"$log"
  fi
  return "$rc"
}

# p, f from a suite's counts and its exit status: a failing exit without a
# failure counted, or no result at all, is one failure.
settle() {
  local name=$1 rc=$2 log=$3
  p=${p:-0}; f=${f:-0}
  # A suite that says it cannot run on this machine (and why), and ends
  # cleanly, is reported as skipped, counted neither way.
  if [ "$rc" -eq 0 ] && [ "$p" -eq 0 ] && [ "$f" -eq 0 ] && grep -qa '^SKIPPED:' "$log"; then
    echo "   $name: skipped ($(grep -am1 '^SKIPPED:' "$log" | cut -c10-)) (log: ${log#$ROOT/})"
    return
  fi
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  if [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then
    echo "FAIL: $name reported no result"; f=1
  fi
  echo "   $name: $p passed, $f failed (log: ${log#$ROOT/})"
  total_pass=$((total_pass + p)); total_fail=$((total_fail + f))
}

# A gtest program: counts from its own summary.
run_gtest() {
  local name=$1 limit=$2; shift 2
  local log=$LOGDIR/$name.log rc p f
  echo "== $name"
  run_logged "$log" "$limit" "$@"
  rc=$?
  p=$(grep -aoE '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -1)
  f=$(grep -aoE '^\[  FAILED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -1)
  grep -aE '^\[  FAILED  \]|Failure|error:|^FAIL' "$log" | head -40
  settle "$name" "$rc" "$log"
}

# A script suite: its last line reads "N passed, N failed".
run_suite() {
  local name=$1 limit=$2; shift 2
  local log=$LOGDIR/$name.log rc line p f
  echo "== $name"
  run_logged "$log" "$limit" "$@"
  rc=$?
  line=$(grep -aE '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
  p=$(echo "$line" | awk '{print $1}'); f=$(echo "$line" | awk '{print $3}')
  grep -aE 'FAIL' "$log" | head -40
  settle "$name" "$rc" "$log"
}

run_suite layout 60 tests/layout/check_layout.py
run_gtest unit 600 build/native/unit_tests
# The output thread and the host window's thread at once, under ThreadSanitizer.
run_gtest stress 300 build/native/stress_tsan
run_suite peer 600 tests/peer/run.sh
run_suite wine 1200 tests/wine/run.sh
run_suite e2e 1200 tests/e2e/run.sh
run_suite web 900 tests/web/run.sh
# Each libFuzzer target for a few seconds, from the corpus in the tree.
run_suite fuzz 600 fuzz/run.sh all 3

# A suite stopped by its time bound leaves its wineserver behind.
. tests/wine-env.sh
wine_stop

echo "$total_pass passed, $total_fail failed"
[ "$total_fail" -eq 0 ]
