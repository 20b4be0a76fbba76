#!/usr/bin/env bash
# ./run bench listening [cpu|latency]: what a listener's end costs and how
# far behind the player it is. hostsim plays through the real DLL under Wine
# in a network namespace of the bench's own, and a PulseAudio null sink of
# its own takes the sound.
#   cpu      Chromium's CPU with the page of orvanta-remote web open and
#            listening: its worklet over https, its scheduled path over plain
#            http from an address that is not loopback, its worklet on
#            127.0.0.1 (bench/page_cpu.py)
#   latency  from the player's Write of a sound to the sound server, through
#            the page (both paths) and through listen --play
#            (bench/ear_latency.py)
# Both with no argument. ORV_BUILD_WIN32, ORV_BUILD_NATIVE: trees other than
# build/win32 and build/native.
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.." || exit 1
export ORV_BUILD_WIN32=${ORV_BUILD_WIN32:-build/win32}
export ORV_BUILD_NATIVE=${ORV_BUILD_NATIVE:-build/native}
if [ ! -e "$ORV_BUILD_WIN32/Out_Orvanta.dll" ] || [ ! -e "$ORV_BUILD_WIN32/hostsim.exe" ]; then
  cmake --preset win32 >/dev/null && cmake --build --preset win32 || exit 1
fi
# Chromium comes through playwright-core, which npm puts in tests/web
# before the namespace (which reaches no registry) is entered.
bash tests/web/npm-ci.sh >/dev/null || exit 1
. tests/wine-env.sh
wine_private_netns "$0" "$@"
case "${1:-}" in
  cpu) python3 bench/page_cpu.py ;;
  latency) python3 bench/ear_latency.py ;;
  "") python3 bench/page_cpu.py && echo && python3 bench/ear_latency.py ;;
  *) echo "usage: bench/listening.sh [cpu|latency]" >&2; exit 2 ;;
esac
