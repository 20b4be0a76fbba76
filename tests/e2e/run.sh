#!/usr/bin/env bash
# End-to-end tests: the real DLL hosted by hostsim under Wine, a client on
# 127.0.0.1. Each tests/e2e/test_*.py prints PASS/FAIL lines and exits
# non-zero on failure; this script ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
. tests/wine-env.sh
wine_private_netns "$0" "$@"
wine_start
trap wine_stop EXIT
pass=0; fail=0
for t in tests/e2e/test_*.py; do
  [ -e "$t" ] || continue
  echo "-- $t"
  # In the foreground group: a bound around this script reaches the test too.
  if timeout --foreground -k 30 300 python3 "$t"; then
    pass=$((pass + 1))
  else
    echo "FAIL: $t"
    fail=$((fail + 1))
  fi
done
if [ $((pass + fail)) -eq 0 ]; then
  echo "FAIL: no tests/e2e/test_*.py"
  fail=1
fi
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
