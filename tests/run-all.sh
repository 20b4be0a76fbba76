#!/usr/bin/env bash
# Runs every suite (native unit tests, peer checks against independent
# decoders, the real DLL under Wine) and ends with one line over all of them:
# "N passed, N failed". Exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LOGDIR=$ROOT/build/test-logs
mkdir -p "$LOGDIR"
total_pass=0
total_fail=0

# A gtest program: counts from its own summary; a crash without a summary is
# one failure.
run_gtest() {
  local name=$1; shift
  local log=$LOGDIR/$name.log
  echo "== $name"
  "$@" >"$log" 2>&1
  local rc=$?
  local p f
  p=$(grep -aoE '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -1)
  f=$(grep -aoE '^\[  FAILED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -1)
  p=${p:-0}; f=${f:-0}
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  grep -aE '^\[  FAILED  \]|Failure|error:' "$log" | head -40
  echo "   $name: $p passed, $f failed (log: ${log#$ROOT/})"
  total_pass=$((total_pass + p)); total_fail=$((total_fail + f))
}

# A script suite: its last line reads "N passed, N failed".
run_suite() {
  local name=$1; shift
  local log=$LOGDIR/$name.log
  echo "== $name"
  "$@" >"$log" 2>&1
  local rc=$?
  local line p f
  line=$(grep -aE '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
  p=$(echo "$line" | awk '{print $1}'); f=$(echo "$line" | awk '{print $3}')
  p=${p:-0}; f=${f:-0}
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  grep -aE 'FAIL' "$log" | head -40
  echo "   $name: $p passed, $f failed (log: ${log#$ROOT/})"
  total_pass=$((total_pass + p)); total_fail=$((total_fail + f))
}

run_gtest unit build/native/unit_tests
[ -x tests/peer/run.sh ] && run_suite peer tests/peer/run.sh
[ -x tests/wine/run.sh ] && run_suite wine tests/wine/run.sh
[ -x tests/e2e/run.sh ] && run_suite e2e tests/e2e/run.sh

echo "$total_pass passed, $total_fail failed"
[ "$total_fail" -eq 0 ]
