#!/usr/bin/env bash
# Runs the test suites through CTest, one label (suite) after another, and
# ends with one line over all of them: "N passed, N failed, N skipped".
#   tests/run-all.sh [LABEL...]   (default: every suite, in the order below)
# Exits non-zero when anything failed. A suite that is missing, runs out of
# time or reports no result counts as failed; a test that cannot run on this
# machine (no display, no network namespace, npm out of reach) is counted as
# skipped and named with its reason. Each suite's CTest output and JUnit
# report stay in build/test-logs/<label>.log and .xml.
set -uo pipefail
cd "$(dirname "$0")/.."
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
labels=("$@")
[ "${#labels[@]}" -gt 0 ] || read -ra labels <<<"$ALL"
for l in "${labels[@]}"; do
  grep -q "^$l " <<<"$SUITES" || { echo "unknown suite: $l (suites: $ALL)" >&2; exit 2; }
done
! $check_only || exit 0
wanted() { printf '%s\n' "${labels[@]}" | grep -qx "$1"; }

# Native tests side by side (at most 6, the machine is shared); the Wine
# suites one at a time, since they share port 9883 and one wineserver.
JOBS=$(nproc 2>/dev/null || echo 2)
[ "$JOBS" -le 6 ] || JOBS=6

rm -f "$LOGDIR"/*.xml "$LOGDIR"/*.status
# The web suite's npm packages, while the network is still there.
if wanted web; then bash tests/web/npm-ci.sh >"$LOGDIR/web-npm.log" 2>&1; fi

native=() win32=()
for l in "${labels[@]}"; do
  case "$(grep "^$l " <<<"$SUITES" | awk '{print $2}')" in
    native) native+=("$l") ;;
    win32) win32+=("$l") ;;
  esac
done
bound_of() { grep "^$1 " <<<"$SUITES" | awk '{print $3}'; }
run_labels() {  # tree, then labels
  local tree=$1 l; shift
  for l in "$@"; do
    echo "== $l"
    ORV_SUITE_BOUND=$(bound_of "$l") ORV_JOBS=$JOBS bash tests/ctest-label.sh "$tree" "$l"
  done
}
[ "${#native[@]}" -eq 0 ] || run_labels native "${native[@]}"
# The Wine suites in a private network namespace where the machine allows it.
if [ "${#win32[@]}" -gt 0 ]; then
  for l in "${win32[@]}"; do echo "$l $(bound_of "$l")"; done >"$LOGDIR/win32-suites"
  ORV_JOBS=1 bash tests/wine-env.sh --run bash tests/ctest-label.sh win32 --from "$LOGDIR/win32-suites"
fi

python3 tests/ctest_summary.py "$LOGDIR" "${labels[@]}"
