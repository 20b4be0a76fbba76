#!/usr/bin/env bash
# Runs the test suites through CTest, one label (suite) after another, and
# ends with one line over all of them: "N passed, N failed, N skipped",
# after the run's wall time and its five longest tests.
#   tests/run-all.sh [-j N] [LABEL...]   (default: every suite)
# N tests run at once; each Wine test in a slot of its own (tests/slot.sh),
# the suites of a build tree in one CTest run. Default: the native tree
# one a core this process may use; the win32 tree two a core, as its tests
# mostly wait on the clock (audio at its own pace, a player's timeouts)
# rather than compute: at 8 at once on 4 cores all passed in 111 s, taking
# 83 s of CPU (taskset -c 0-3 bash tests/run-all.sh -j 8 wine e2e web).
# Exits non-zero when anything failed. A suite that is missing, runs out of
# time or reports no result counts as failed; a test that cannot run on this
# machine (no display, no network namespace, npm out of reach) is counted as
# skipped and named with its reason. Each suite's CTest output and JUnit
# report stay in build/test-logs/<label>.log and .xml.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
ROOT=$PWD
LOGDIR=$ROOT/build/test-logs
mkdir -p "$LOGDIR"
# Nothing here reads a terminal; a run without one must not differ.
exec </dev/null

# Label, build tree, time bound of the whole suite (s). The tests of each
# have bounds of their own besides.
SUITES="layout native 60
unit native 600
stress native 300
peer native 600
wine win32 1200
e2e win32 1200
web win32 900
dist win32 600
fuzz native 600"
ALL=$(awk '{print $1}' <<<"$SUITES" | tr '\n' ' ')

# --check LABEL...: only the labels checked (./run test does so before it builds).
check_only=false
[ "${1:-}" != --check ] || { check_only=true; shift; }
CORES=$(nproc 2>/dev/null || echo 2)
JOBS=
labels=()
while [ $# -gt 0 ]; do
  case "$1" in
    -j) JOBS=${2:-}; shift 2 || { echo "-j needs a number" >&2; exit 2; } ;;
    -j*) JOBS=${1#-j}; shift ;;
    *) labels+=("$1"); shift ;;
  esac
done
[ -z "$JOBS" ] || [[ "$JOBS" =~ ^[1-9][0-9]*$ ]] ||
  { echo "-j takes a number of tests at once, not '$JOBS'" >&2; exit 2; }
[ "${#labels[@]}" -gt 0 ] || read -ra labels <<<"$ALL"
for l in "${labels[@]}"; do
  grep -q "^$l " <<<"$SUITES" || { echo "unknown suite: $l (suites: $ALL)" >&2; exit 2; }
done
! $check_only || exit 0
wanted() { printf '%s\n' "${labels[@]}" | grep -qx "$1"; }
export ORV_RUN_STARTED=${ORV_RUN_STARTED:-$(date +%s)}

rm -f "$LOGDIR"/*.xml "$LOGDIR"/*.status "$LOGDIR"/*.tests.json
# The web suite's npm packages, while the network is still there.
if wanted web; then bash tests/web/npm-ci.sh >"$LOGDIR/web-npm.log" 2>&1; fi

native=() win32=()
for l in "${labels[@]}"; do
  case "$(grep "^$l " <<<"$SUITES" | awk '{print $2}')" in
    native) native+=("$l") ;;
    win32) win32+=("$l") ;;
  esac
done
# A tree's bound: its suites' bounds together.
bound_of() {
  local l sum=0
  for l in "$@"; do sum=$((sum + $(grep "^$l " <<<"$SUITES" | awk '{print $3}'))); done
  echo "$sum"
}
for tree in native win32; do
  declare -n these=$tree
  [ "${#these[@]}" -gt 0 ] || continue
  jobs=${JOBS:-$CORES}
  [ -n "$JOBS" ] || [ "$tree" = native ] || jobs=$((2 * CORES))
  echo "== ${these[*]} ($jobs at once)"
  ORV_JOBS=$jobs bash tests/ctest-label.sh "$tree" "$(bound_of "${these[@]}")" "${these[@]}"
done

python3 tests/ctest_summary.py "$LOGDIR" "${labels[@]}"
