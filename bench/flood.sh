#!/usr/bin/env bash
# ./run bench flood: the player's window thread under floods of datagrams
# (tests/e2e/test_flood_marks.py: a public sender in a second network
# namespace, echoed replies and commands from 127.0.0.1, each for a few
# seconds while hostsim plays), at several rates: the datagrams a second
# reached and the longest wait of a mark posted to hostsim's window every
# 10 ms. ORV_FLOOD_RATES (default "120000 160000 200000"), ORV_FLOOD_SECONDS
# (3); ORV_BUILD_WIN32, ORV_BUILD_NATIVE: other trees.
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.." || exit 1
export ORV_BUILD_WIN32=${ORV_BUILD_WIN32:-build/win32}
export ORV_BUILD_NATIVE=${ORV_BUILD_NATIVE:-build/native}
if [ ! -x "$ORV_BUILD_NATIVE/tests/e2e/udp_flood" ] || [ ! -e "$ORV_BUILD_WIN32/hostsim.exe" ]; then
  echo "bench flood: build first (./run build)" >&2
  exit 1
fi
status=0
for rate in ${ORV_FLOOD_RATES:-120000 160000 200000}; do
  echo "-- floods asked at $rate datagrams a second"
  out=$(ORV_FLOOD_RATE=$rate timeout -k 10 300 python3 tests/e2e/test_flood_marks.py 2>&1)
  rc=$?
  grep -E '^  |^FAIL|^SKIPPED' <<<"$out"
  [ "$rc" -eq 0 ] || status=$rc
done
exit $status
