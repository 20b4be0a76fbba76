#!/usr/bin/env bash
# ./run bench browser: the real DLL's folder tree and folder playback under
# Wine on a large library, beside find(1) (bench/browser.py). The play part
# talks to port 9883, so it runs in a network namespace of its own where the
# machine allows it. ORV_BUILD_WIN32: a tree other than build/win32.
set -uo pipefail
cd "$(dirname "$(readlink -f "$0")")/.." || exit 1
ROOT=$PWD
export ORV_BUILD_WIN32=${ORV_BUILD_WIN32:-build/win32}
if [ ! -f "$ORV_BUILD_WIN32/CMakeCache.txt" ]; then
  cmake -S . -B "$ORV_BUILD_WIN32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 1
fi
out=$(cmake --build "$ORV_BUILD_WIN32" --target browser_bench_win32 folder_walk_bench_win32 2>&1) || { echo "$out" >&2; exit 1; }
. tests/wine-env.sh
wine_private_netns "$0" "$@"
wine_start
trap wine_stop EXIT
python3 bench/browser.py
