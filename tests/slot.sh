#!/usr/bin/env bash
# A slot: the world one test runs in, made for it and taken down after, so
# that CTest can run tests side by side:
#   bash tests/slot.sh [--display] [--name NAME] -- COMMAND [ARGS...]
# - a network namespace of its own with its loopback up (port 9883 and
#   every other port its own), where the machine allows it; where it does
#   not, slots take turns on one lock instead;
# - a WINEPREFIX of its own, copied from the template (tests/wine-env.sh
#   wine_prefix_copy), so its own wineserver; COMMAND starts that server
#   (wine_start, or the first Windows program) and the slot stops it;
# - with --display, an Xvfb of its own (the display number Xvfb picks
#   itself, -displayfd), DISPLAY set; without Xvfb the caller's DISPLAY, and
#   without either ORV_NO_DISPLAY says why and the window tests skip;
# - the environment of tests/wine-env.sh; ORV_SLOT is the slot's folder
#   (build/slots/NAME.XXXX), which goes at the end (ORV_SLOT_KEEP=1 keeps it).
# A test that needs a PulseAudio server starts its own in its temporary
# folder (test_remote_e2e.py), which lies in the slot's world too.
# COMMAND's exit status is the slot's.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
self=$ROOT/tests/slot.sh

display=false name=slot
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=true; shift ;;
    --name) name=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: bash tests/slot.sh [--display] [--name NAME] -- COMMAND..." >&2; exit 2; }
again=()
$display && again+=(--display)
again+=(--name "$name" --)

# The namespace first: the wineserver and Xvfb must start inside it.
if [ -z "${ORV_SLOT_NETNS:-}" ]; then
  if [ "$(id -u)" = 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  if command -v unshare >/dev/null 2>&1 && "${ns[@]}" true 2>/dev/null; then
    ORV_SLOT_NETNS=1 exec "${ns[@]}" bash "$self" "${again[@]}" "$@"
  fi
  # No namespace to be had: one slot at a time holds the machine's port.
  mkdir -p "$ROOT/build/slots"
  ORV_SLOT_NETNS=shared exec flock "$ROOT/build/slots/port.lock" bash "$self" "${again[@]}" "$@"
fi
if [ "$ORV_SLOT_NETNS" = 1 ]; then
  ip link set lo up || { echo "FAIL: the slot's loopback does not come up"; exit 1; }
  export ORV_WINE_NETNS=1  # what the tests ask to know their network is theirs
fi

# Slots of runs that are gone (killed by CTest's timeout) go first.
mkdir -p "$ROOT/build/slots"
for old in "$ROOT"/build/slots/*.*/; do
  [ -f "$old/pid" ] || continue
  kill -0 "$(cat "$old/pid")" 2>/dev/null || rm -rf "$old"
done
ORV_SLOT=$(mktemp -d "$ROOT/build/slots/$(printf %s "$name" | tr -c "A-Za-z0-9_.-" _ | head -c 80).XXXX")
echo $$ >"$ORV_SLOT/pid"
export ORV_SLOT WINEPREFIX=$ORV_SLOT/prefix
# shellcheck disable=SC1091
. "$ROOT/tests/wine-env.sh"
wine_prefix_copy "$WINEPREFIX" || { echo "FAIL: the slot's Wine prefix cannot be made"; exit 1; }

# Its own even when the caller has a display: the dialog tests post keys to
# the focused window, which tests side by side on one display would take
# from each other. The caller's is taken only where there is no Xvfb.
# Xvfbs started at the same moment with -displayfd may compile their
# keymaps into one file and fail ("Failed to activate virtual core
# keyboard"): such a start is tried again, a moment later.
xvfb_start() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ORV_SLOT/display" \
    </dev/null >"$ORV_SLOT/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$ORV_SLOT/display" ] && return 0
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=
  return 1
}
xvfb=
if $display; then
  if command -v Xvfb >/dev/null 2>&1; then
    for _ in 1 2 3 4 5; do
      xvfb_start && break
      sleep "0.$((RANDOM % 9 + 1))"
    done
    if [ -s "$ORV_SLOT/display" ]; then
      DISPLAY=":$(tr -dc 0-9 <"$ORV_SLOT/display")"
      export DISPLAY
    else
      ORV_NO_DISPLAY="Xvfb did not start: $(tail -1 "$ORV_SLOT/xvfb.log")"
      export ORV_NO_DISPLAY
      unset DISPLAY
    fi
  elif [ -z "${DISPLAY:-}" ]; then
    export ORV_NO_DISPLAY="no DISPLAY and no Xvfb (Debian package xvfb)"
  fi
else
  unset DISPLAY
fi

done_() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  [ -n "${ORV_SLOT_KEEP:-}" ] || rm -rf "$ORV_SLOT"
}
# CTest's stop (or a Ctrl-C) reaches the command, and the slot still goes.
child=
trap '[ -n "$child" ] && kill -TERM "$child" 2>/dev/null' TERM INT
"$@" &
child=$!
wait "$child"; rc=$?
# A signal ended the first wait: the command's own status.
kill -0 "$child" 2>/dev/null && { wait "$child"; rc=$?; }
done_
exit "$rc"
