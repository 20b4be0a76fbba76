#!/usr/bin/env bash
# Runs the Wine test program for CTest (the program's emulator):
#   launch.sh PROGRAM --gtest_list_tests ...   CTest's listing, in a slot
#   launch.sh PROGRAM --gtest_filter=CASE ...  one test, answered from its
#                                              suite's batch (batch.py)
#   launch.sh --in-slot PROGRAM ARGS...        inside a slot (tests/slot.sh):
#                                              the program under Wine
# In the slot the program has the paths the tests take from their
# environment, and its session is warmed first so that Wine's services
# never hold CTest's pipe.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [ "${1:-}" != --in-slot ]; then
  for arg in "$@"; do
    if [ "$arg" = --gtest_list_tests ]; then
      exec bash "$ROOT/tests/slot.sh" --name list -- bash "$0" --in-slot "$@"
    fi
  done
  exec python3 "$ROOT/tests/wine/batch.py" "$@"
fi
shift
. "$ROOT/tests/wine-env.sh"
wine_start
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec wine "$@" </dev/null
done
# The folder of 20,000 files of the faults test, made once and shared
# (read only): under Wine every new name in a big folder costs a scan of
# the whole folder. Made beside it and moved in whole, under a lock.
BIG=$ROOT/build/wine-fixtures/big
if [ ! -f "$BIG/All/track19999.mp3" ]; then
  mkdir -p "$ROOT/build/wine-fixtures"
  (
    flock 9
    [ -f "$BIG/All/track19999.mp3" ] && exit 0
    rm -rf "$BIG" "$BIG.new" && mkdir -p "$BIG.new/All" &&
      (cd "$BIG.new/All" && seq 0 19999 | sed 's/.*/track&.mp3/' | xargs touch) &&
      mv "$BIG.new" "$BIG"
  ) 9>"$ROOT/build/wine-fixtures/big.lock"
fi
if [ -f "$BIG/All/track19999.mp3" ]; then
  ORV_TEST_BIG_FOLDER="$(wine_path "$BIG")\\"
  export ORV_TEST_BIG_FOLDER
fi
# The dialog's picture, in the slot (tests side by side never share it).
SHOT=${ORV_SLOT:-$ORV_BUILD_WIN32}/config-dialog.bmp
ORVANTA_DLL=$(wine_path "$ORV_BUILD_WIN32/Out_Orvanta.dll")
ORV_CONFIG_SHOT=$(wine_path "$(dirname "$SHOT")")\\config-dialog.bmp
export ORVANTA_DLL ORV_CONFIG_SHOT
wine "$@" </dev/null
rc=$?
# The picture the dialog test left, as a PNG in the build tree.
if [ -f "$SHOT" ] &&
   python3 "$ROOT/tests/wine/config_shot.py" "$SHOT" "$ORV_BUILD_WIN32/config-dialog.png"; then
  rm -f "$SHOT"
  echo "the dialog as shown: $ORV_BUILD_WIN32/config-dialog.png"
fi
exit $rc
