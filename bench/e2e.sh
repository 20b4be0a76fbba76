#!/usr/bin/env bash
# ./run bench e2e: the real DLL hosted by hostsim under Wine. The host
# process's CPU and the wineserver's with and without a listening client, and
# the delay from a command datagram to its status datagram on loopback.
# ORV_BUILD_WIN32, ORV_BUILD_NATIVE: trees other than build/win32 and
# build/native (the remote comes from the native one).
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.." || exit 1
ROOT=$PWD
export ORV_BUILD_WIN32=${ORV_BUILD_WIN32:-build/win32}
export ORV_BUILD_NATIVE=${ORV_BUILD_NATIVE:-build/native}
if [ ! -e "$ORV_BUILD_WIN32/Out_Orvanta.dll" ] || [ ! -e "$ORV_BUILD_WIN32/hostsim.exe" ]; then
  if [ "$ORV_BUILD_WIN32" = build/win32 ]; then
    cmake --preset win32 >/dev/null && cmake --build --preset win32 || exit 1
  else
    cmake -S . -B "$ORV_BUILD_WIN32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build "$ORV_BUILD_WIN32" || exit 1
  fi
fi
. tests/wine-env.sh
wine_private_netns "$0" "$@"
wine_start
trap wine_stop EXIT
if [ "${1:-}" = formats ]; then
  python3 bench/e2e_formats.py ${2:+--native "$2"}
else
  python3 bench/e2e_cpu.py && echo && python3 bench/e2e_formats.py
fi
