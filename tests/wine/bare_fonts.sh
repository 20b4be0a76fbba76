#!/usr/bin/env bash
# The dialog's texts once more, in a prefix of their own without the fonts
# tests/wine-env.sh links in: what a Wine without them draws in their place.
# A session of its own on its slot's display (tests/slot.sh), stopped at
# the end.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=$ROOT/build/wineprefix-barefonts ORV_WINE_NO_FONTS=1
. "$ROOT/tests/wine-env.sh"
wine_start
ORV_BARE_FONTS=1 ORVANTA_DLL=$(wine_path "$ORV_BUILD_WIN32/Out_Orvanta.dll") \
  timeout --foreground -k 30 120 wine "$ORV_BUILD_WIN32/tests/wine/wine_tests.exe" --gtest_color=no \
  --gtest_filter='ConfigDialog.EveryTextReadsInFull' </dev/null
rc=$?
wine_stop
exit $rc
