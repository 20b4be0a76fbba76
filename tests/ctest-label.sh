#!/usr/bin/env bash
# One suite through CTest, for tests/run-all.sh:
#   ctest-label.sh TREE LABEL          (bound: $ORV_SUITE_BOUND seconds)
#   ctest-label.sh TREE --from FILE    (lines "LABEL BOUND", one after another)
# Writes build/test-logs/LABEL.log (CTest's output), .xml (its JUnit report)
# and .status (CTest's exit status, 124 when the bound stopped it).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
LOGDIR=$ROOT/build/test-logs
TREE=$ROOT/build/$1

one() {  # label, bound
  local label=$1 bound=$2 rc
  timeout -k 30 "$bound" ctest --test-dir "$TREE" -L "^$label\$" -j "${ORV_JOBS:-1}" \
    --no-tests=error --output-on-failure --output-junit "$LOGDIR/$label.xml" \
    >"$LOGDIR/$label.log" 2>&1
  rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "FAIL: stopped after $bound s" >>"$LOGDIR/$label.log"
  fi
  echo "$rc $bound" >"$LOGDIR/$label.status"
}

if [ "${2:-}" = --from ]; then
  while read -r -u 3 label bound; do
    echo "== $label"
    one "$label" "$bound" </dev/null
  done 3<"$3"
  # A suite stopped by its bound leaves its wineserver and display behind.
  if [ -n "${ORV_WINE_ENV:-}" ]; then
    bash tests/wine/session.sh wine-stop >/dev/null 2>&1
    bash tests/wine/session.sh display-stop >/dev/null 2>&1
  fi
else
  one "$2" "${ORV_SUITE_BOUND:-600}"
fi
