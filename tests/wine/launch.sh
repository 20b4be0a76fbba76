#!/usr/bin/env bash
# Runs a Wine test program for CTest (the program's emulator): in the
# environment of tests/wine-env.sh, on the fixtures' display, with the paths
# the tests take from their environment. Listing the tests (CTest's
# discovery) gets a session of its own, warmed first and stopped after, so
# that Wine's services never hold CTest's pipe and the tests' session starts
# afresh on its display.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/tests/wine-env.sh"
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then
    wine_start
    wine "$@" </dev/null
    rc=$?
    wine_stop
    exit "$rc"
  fi
done
# shellcheck disable=SC1091
[ -f "$ORV_BUILD_WIN32/test-session/display.env" ] && . "$ORV_BUILD_WIN32/test-session/display.env"
ORVANTA_DLL=$(wine_path "$ORV_BUILD_WIN32/Out_Orvanta.dll")
ORV_CONFIG_SHOT=$(wine_path "$ORV_BUILD_WIN32")\\config-dialog.bmp
export ORVANTA_DLL ORV_CONFIG_SHOT
# The folder of 20,000 files that session.sh makes (else the test makes it).
if [ -f "$ROOT/build/wine-fixtures/big/All/track19999.mp3" ]; then
  export ORV_TEST_BIG_FOLDER="$(wine_path "$ROOT/build/wine-fixtures/big")\\"
fi
exec wine "$@" </dev/null
