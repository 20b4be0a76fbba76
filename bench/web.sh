#!/usr/bin/env bash
# ./run bench web: how many listeners orvanta-remote web holds. hostsim
# plays a looped tune through the real DLL under Wine, the bridge is its
# client, and bench/web_listeners.py puts 50, 100 and 200 reading WebSocket
# listeners on it, with one that stops reading, and reports the blocks each
# got, the gaps, the drop, and the bridge's CPU.
# ORV_BUILD_WIN32, ORV_BUILD_NATIVE: trees other than build/win32 and build/native.
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.." || exit 1
export ORV_BUILD_WIN32=${ORV_BUILD_WIN32:-build/win32}
export ORV_BUILD_NATIVE=${ORV_BUILD_NATIVE:-build/native}
if [ ! -e "$ORV_BUILD_WIN32/Out_Orvanta.dll" ] || [ ! -e "$ORV_BUILD_WIN32/hostsim.exe" ]; then
  cmake --preset win32 >/dev/null && cmake --build --preset win32 || exit 1
fi
. tests/wine-env.sh
wine_private_netns "$0" "$@"
wine_start
trap wine_stop EXIT
python3 bench/web_listeners.py "$@"
