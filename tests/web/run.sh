#!/usr/bin/env bash
# The browser bridge end to end: hostsim with the real DLL under Wine,
# orvanta-remote web, and headless Chromium (Debian's chromium) driven by
# Playwright (playwright-core, installed here from package-lock.json by npm
# on first use). Each tests/web/test_*.py prints PASS/FAIL lines and exits
# non-zero on failure (77: it cannot run here, said so); this script ends
# with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
. tests/wine-env.sh
# npm needs the network namespace it was started in: install first.
if [ -z "${ORV_WINE_NETNS:-}" ] && { [ ! -d tests/web/node_modules/playwright-core ] ||
     [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; }; then
  echo "-- npm ci (tests/web)"
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) || {
    echo "FAIL: npm ci in tests/web"; echo "0 passed, 1 failed"; exit 1; }
fi
wine_private_netns "$0" "$@"
wine_start
trap wine_stop EXIT
pass=0; fail=0; skipped=0
for t in tests/web/test_*.py; do
  [ -e "$t" ] || continue
  echo "-- $t"
  timeout --foreground -k 30 400 python3 "$t"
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
  echo "FAIL: no tests/web/test_*.py"
  fail=1
fi
[ "$skipped" -eq 0 ] || echo "   $skipped test(s) skipped"
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
