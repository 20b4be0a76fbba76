#!/usr/bin/env bash
# ./run bench e2e: the real DLL hosted by hostsim under Wine. The host
# process's CPU with and without a listening client, and the delay from a
# command datagram to its status datagram on loopback.
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."
ROOT=$PWD
if [ ! -e build/win32/Out_Orvanta.dll ] || [ ! -e build/win32/hostsim.exe ]; then
  cmake --preset win32 >/dev/null && cmake --build --preset win32 || exit 1
fi
. tests/wine-env.sh
wine_private_netns "$0" "$@"
wine_start
trap wine_stop EXIT
python3 bench/e2e_cpu.py
