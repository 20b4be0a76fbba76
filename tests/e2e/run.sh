#!/usr/bin/env bash
# End-to-end tests: the real DLL hosted by hostsim under Wine, a client on
# 127.0.0.1, and the e2e reader of datagrams against the wire module. Each
# tests/e2e/test_*.py prints PASS/FAIL lines and exits non-zero on failure
# (77: it cannot run on this machine, counted neither way and said so); this
# script ends with "N passed, N failed".
# The programs come from $ORV_BUILD_WIN32 and $ORV_BUILD_NATIVE (default
# build/win32 and build/native; tests/wine-env.sh). Another folder of such
# tests runs the same way when named: bash tests/e2e/run.sh tests/web.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
. tests/wine-env.sh
wine_private_netns "$0" "$@"
wine_start
trap wine_stop EXIT
SUITE=${1:-tests/e2e}
pass=0; fail=0; skipped=0
for t in "$SUITE"/test_*.py; do
  [ -e "$t" ] || continue
  echo "-- $t"
  # In the foreground group: a bound around this script reaches the test too.
  timeout --foreground -k 30 300 python3 "$t"
  rc=$?
  if [ "$rc" -eq 0 ]; then
    pass=$((pass + 1))
  elif [ "$rc" -eq 77 ]; then
    echo "SKIPPED: $t cannot run here"
    skipped=$((skipped + 1))
  else
    echo "FAIL: $t"
    fail=$((fail + 1))
  fi
done
if [ $((pass + fail + skipped)) -eq 0 ]; then
  echo "FAIL: no $SUITE/test_*.py"
  fail=1
fi
[ "$skipped" -eq 0 ] || echo "   $skipped test(s) skipped"
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
