#!/usr/bin/env bash
# ./run bench amplification: bytes the real DLL sends per byte of one forged
# datagram over its first minute (bench/amplification.py), for a forged
# ADPCM and lossless request, to an open and to a closed port.
# ORV_AMP_SECONDS (60); ORV_BUILD_WIN32: another tree (an older build, to
# compare).
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.." || exit 1
export ORV_BUILD_WIN32=${ORV_BUILD_WIN32:-build/win32}
if [ ! -e "$ORV_BUILD_WIN32/hostsim.exe" ]; then
  echo "bench amplification: build first (./run build)" >&2
  exit 1
fi
timeout -k 10 $(( ${ORV_AMP_SECONDS:-60} * 4 + 300 )) python3 bench/amplification.py
