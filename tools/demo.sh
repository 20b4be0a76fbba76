#!/usr/bin/env bash
# ./run demo: hostsim plays three generated tunes through the real plugin
# under Wine; orvanta-remote listens for about 15 seconds, presses next once,
# and the demo ends with what the remote saw and how close the decoded audio
# is to the source. Everything it makes goes to demo-out/.
# ./run demo --keep (./run try): the player plays a small generated library
# (a few folders of titled tunes, the folder root set in the plugin's
# settings) until Ctrl-C, on this machine's own loopback, for trying
# orvanta-remote's commands from another terminal.
set -euo pipefail
KEEP=
[ "${1:-}" != --keep ] || KEEP=1
cd "$(dirname "$(readlink -f "$0")")/.."
ROOT=$PWD
OUT=$ROOT/demo-out
LISTEN_SECONDS=${DEMO_SECONDS:-15}
NEXT_AT=${DEMO_NEXT_AT:-6}
TUNE_SECONDS=24

DLL=$ROOT/build/win32/Out_Orvanta.dll
HOSTSIM=$ROOT/build/win32/hostsim.exe
REMOTE=$ROOT/build/native/client/orvanta-remote
for f in "$DLL" "$HOSTSIM" "$REMOTE"; do
  [ -e "$f" ] || { echo "demo: $f is missing (./run build)" >&2; exit 1; }
done

# A prefix of its own, so the demo never stops a test run's wineserver.
export WINEPREFIX=$ROOT/build/wineprefix-demo
. tests/wine-env.sh
# A loopback of its own too, when the machine allows it: a test run or a
# player holding port 9883 then cannot get in the way.
# (Kept running, it stays on the machine's loopback, where the commands
# typed in another terminal reach it.)
[ -n "$KEEP" ] || wine_private_netns "$0" "$@" || true  # (set -e would end us at its first failed probe)
mkdir -p "$OUT"

PYTHONPATH=tests/e2e python3 - <<'EOF' || { echo "demo: the plugin's UDP port is taken (is a test or a player running?)" >&2; exit 1; }
import socket
from e2e_util import REMOTE_PORT
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", REMOTE_PORT))
EOF

make_tunes() {
  TITLES=("Orvanta Demo - Morning Loop" "Orvanta Demo - Second Wind" "Orvanta Demo - Third Light")
  echo "== making the tunes"
  : >"$OUT/playlist.txt"
  for i in 1 2 3; do
    tune=$OUT/tune-$i.wav
    if [ ! -s "$tune" ] || [ "$tune" -ot tools/tune.py ]; then
      python3 tools/tune.py "$tune" --seconds "$TUNE_SECONDS" --seed "$i"
    fi
    echo "   $tune: ${TITLES[$((i - 1))]}"
    printf '%s\t%s\t%s\n' "$TUNE_SECONDS" "${TITLES[$((i - 1))]}" "$(wine_path "$tune")" >>"$OUT/playlist.txt"
  done
}

# The library of the kept demo: folders of titled tunes, and a playlist of
# all of them, in order.
LIBRARY=$OUT/library
ALBUMS=("Quillfen Trio - Morning Loops" "Second Wind - Live" "Third Light - Night Tones")
make_library() {
  local a t n=0 dir title tune
  echo "== making the library in $LIBRARY"
  : >"$OUT/playlist.txt"
  for a in 0 1 2; do
    dir=$LIBRARY/${ALBUMS[$a]}
    mkdir -p "$dir"
    for t in 1 2 3; do
      n=$((n + 1))
      title="0$t ${ALBUMS[$a]%% - *} - Tune $n"
      tune=$dir/$title.wav
      [ -s "$tune" ] && [ "$tune" -nt tools/tune.py ] ||
        python3 tools/tune.py "$tune" --seconds "$TUNE_SECONDS" --seed "$n" >/dev/null
      printf '%s\t%s\t%s\n' "$TUNE_SECONDS" "$title" "$(wine_path "$tune")" >>"$OUT/playlist.txt"
    done
    echo "   ${ALBUMS[$a]}/: 3 tunes"
  done
}

if [ -n "$KEEP" ]; then make_library; else make_tunes; fi

# The kept player: what to try, then waiting until Ctrl-C (the cleanup
# above stops hostsim and the Wine session).
keep_playing() {
  local remote=$REMOTE
  cat <<EOT
   the player (hostsim under Wine) plays the library through $DLL
   folder root: $LIBRARY

== try, in another terminal (Ctrl-C here ends the player):
   $remote status
   $remote listen --play          # hear it (Ctrl-C to stop listening)
   $remote send next
   $remote browse                 # the library's folders, 'N  name' a line
   $remote enter 1                # into a folder; back to return
   $remote playdir 2              # play the files below folder 2
   $remote web                    # then open http://127.0.0.1:8093/ in a browser
EOT
  while kill -0 "$HOST_PID" 2>/dev/null; do sleep 1; done
  echo "demo: the player has ended (its log: $OUT/host.log)"
}

echo "== starting the player (hostsim, under Wine)"
wine_start || true
HOST_PID=
cleanup() {
  if [ -n "$HOST_PID" ]; then
    # In a subshell: if hostsim has gone, SIGPIPE ends only that.
    ( echo quit >&3 ) 2>/dev/null || true
    exec 3>&- 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
    kill "$HOST_PID" 2>/dev/null || true
    wait "$HOST_PID" 2>/dev/null || true
  fi
  rm -f "$OUT/host.in"
  wine_stop || true
}
trap cleanup EXIT
# The folder browser's root: the plugin reads it when the player starts it.
if [ -n "$KEEP" ]; then
  wine reg add 'HKCU\Software\Quillfen\Orvanta' /v RootBrowser /d "$(wine_path "$LIBRARY")" /f \
    >/dev/null 2>&1 || { echo "demo: cannot set the folder root in the registry" >&2; exit 1; }
fi
rm -f "$OUT/host.in" "$OUT/host.log"
mkfifo "$OUT/host.in"
wine "$HOSTSIM" --plugin "$(wine_path "$DLL")" --playlist "$(wine_path "$OUT/playlist.txt")" \
  --log "$(wine_path "$OUT/host.log")" --stdin \
  --seconds "$([ -n "$KEEP" ] && echo 86400 || echo $((LISTEN_SECONDS + 60)))" \
  <"$OUT/host.in" >/dev/null 2>&1 &
HOST_PID=$!
exec 3>"$OUT/host.in"

# Wait (bounded) for the first track to open: the plugin is listening then.
for _ in $(seq 600); do
  grep -q ' open rate=' "$OUT/host.log" 2>/dev/null && break
  kill -0 "$HOST_PID" 2>/dev/null || { echo "demo: hostsim ended early:"; tail -5 "$OUT/host.log"; exit 1; }
  sleep 0.1
done
grep -q ' open rate=' "$OUT/host.log" 2>/dev/null || { echo "demo: hostsim did not start playing"; exit 1; }
if [ -n "$KEEP" ]; then
  keep_playing
  exit 0
fi
echo "   playing ${#TITLES[@]} titles through $DLL"

echo "== orvanta-remote listen --seconds $LISTEN_SECONDS --press next@$NEXT_AT"
"$REMOTE" listen --seconds "$LISTEN_SECONDS" --press "next@$NEXT_AT" --wav "$OUT/decoded.wav" \
  | tee "$OUT/listen.txt"

echo
echo "== what the remote saw"
grep -E '^(track|playlist|summary)' "$OUT/listen.txt" || true
python3 tools/stream_snr.py "$OUT/decoded.wav" "$OUT/listen.txt" \
  "$OUT/tune-1.wav" "$OUT/tune-2.wav" "$OUT/tune-3.wav"
echo "decoded audio: $OUT/decoded.wav (the remote's transcript: $OUT/listen.txt)"
