#!/usr/bin/env bash
# The Wine suites' fixtures, as CTest's setup and cleanup tests:
#   session.sh display-start   an X display for the window tests: the caller's
#                              DISPLAY, else an Xvfb of our own (none: those
#                              tests are skipped and say why)
#   session.sh wine-start      the prefix's wineserver, started and warmed
#                              (on that display), and the test fixtures on disk
#   session.sh wine-stop       that wineserver stopped; the dialog's picture
#   session.sh display-stop    our Xvfb stopped
# What the tests need of it (DISPLAY, or why there is none) is left in
# $ORV_BUILD_WIN32/test-session/display.env, which launch.sh reads.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
. tests/wine-env.sh
STATE=$ORV_BUILD_WIN32/test-session
ENV_FILE=$STATE/display.env
SHOT=$ORV_BUILD_WIN32/config-dialog
mkdir -p "$STATE"

# Our Xvfb of an earlier run, by the pid it left, and only if it is one.
stop_saved_xvfb() {
  local pid
  pid=$(sed -n 's/^ORV_XVFB_PID=//p' "$ENV_FILE" 2>/dev/null)
  if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]; then
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$ENV_FILE"
}

case "${1:-}" in
  display-start)
    stop_saved_xvfb
    display_start
    {
      [ -n "${DISPLAY:-}" ] && printf 'export DISPLAY=%q\n' "$DISPLAY"
      [ -n "${ORV_NO_DISPLAY:-}" ] && printf 'export ORV_NO_DISPLAY=%q\n' "$ORV_NO_DISPLAY"
      echo "ORV_XVFB_PID=${ORV_XVFB_PID:-}"
    } >"$ENV_FILE"
    if [ -n "${ORV_NO_DISPLAY:-}" ]; then
      echo "no display: $ORV_NO_DISPLAY (the dialog and about box tests are skipped)"
    else
      echo "display $DISPLAY${ORV_XVFB_PID:+ (our Xvfb, pid $ORV_XVFB_PID)}"
    fi
    ;;
  wine-start)
    # shellcheck disable=SC1090
    [ -f "$ENV_FILE" ] && . "$ENV_FILE"
    [ -n "${ORV_WINE_NETNS:-}" ] && echo "a private network namespace: port 9883 is ours alone"
    wine_stop  # a session left by a run stopped early would keep its display
    rm -f "$SHOT.bmp" "$SHOT.png"
    # The folder of 20,000 files of the faults test, made from here: under
    # Wine every new name in a big folder costs a scan of the whole folder.
    BIG=$ROOT/build/wine-fixtures/big
    # Made beside it and moved in whole, so a half-made one is never taken.
    if [ ! -f "$BIG/All/track19999.mp3" ]; then
      rm -rf "$BIG" "$BIG.new" && mkdir -p "$BIG.new/All" &&
        (cd "$BIG.new/All" && seq 0 19999 | sed 's/.*/track&.mp3/' | xargs touch) &&
        mv "$BIG.new" "$BIG"
    fi
    wine_start && wine cmd /c exit </dev/null >/dev/null 2>&1 ||
      { echo "FAIL: the Wine session does not start"; exit 1; }
    echo "Wine session of $WINEPREFIX started${DISPLAY:+ on $DISPLAY}"
    ;;
  wine-stop)
    wine_stop
    if [ -f "$SHOT.bmp" ] && python3 tests/wine/config_shot.py "$SHOT.bmp" "$SHOT.png"; then
      rm -f "$SHOT.bmp"
      echo "the dialog as shown: $SHOT.png"
    fi
    ;;
  display-stop)
    stop_saved_xvfb
    ;;
  *)
    echo "usage: $0 display-start|wine-start|wine-stop|display-stop" >&2
    exit 2
    ;;
esac
