#!/usr/bin/env bash
# Suites of one build tree through one CTest run, for tests/run-all.sh:
#   ctest-label.sh TREE BOUND LABEL...
# CTest runs $ORV_JOBS tests at once (each Wine test in a slot of its own,
# tests/slot.sh), the labels' tests mixed, so no suite's last long test
# holds back the next suite. Writes build/test-logs/TREE.log (CTest's
# output), and for each LABEL its share of the JUnit report (LABEL.xml) and
# CTest's exit status (LABEL.status: 124 when the bound stopped it).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
LOGDIR=$ROOT/build/test-logs
tree=$1 bound=$2
shift 2
labels=$(IFS='|'; echo "$*")
timeout -k 30 "$bound" ctest --test-dir "$ROOT/build/$tree" -L "^($labels)\$" -j "${ORV_JOBS:-1}" \
  --no-tests=error --output-on-failure --output-junit "$LOGDIR/$tree.xml" \
  >"$LOGDIR/$tree.log" 2>&1
rc=$?
if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  echo "FAIL: stopped after $bound s" >>"$LOGDIR/$tree.log"
fi
# Which label each test carries, from CTest's own listing.
ctest --test-dir "$ROOT/build/$tree" -L "^($labels)\$" --show-only=json-v1 \
  >"$LOGDIR/$tree.tests.json" 2>/dev/null
python3 tests/ctest_summary.py --split "$LOGDIR" "$tree" "$rc" "$bound" "$@"
