#!/usr/bin/env bash
# Peer check: our IMA ADPCM blocks, wrapped in a standard WAV file, decoded
# by sox and ffmpeg. Prints PASS/FAIL lines and ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
BIN=build/native/tests/peer/adpcm_peer
pass=0; fail=0
ok()  { echo "PASS: $*"; pass=$((pass + 1)); }
bad() { echo "FAIL: $*"; fail=$((fail + 1)); }
finish() { echo "$pass passed, $fail failed"; [ "$fail" -eq 0 ]; exit $?; }

if [ ! -x "$BIN" ]; then bad "$BIN not built"; finish; fi
for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null || { bad "$tool not installed (./run setup)"; finish; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-peer.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if "$BIN" write "$WORK"; then ok "encoded test signal into an IMA ADPCM WAV"; else bad "encoding"; finish; fi

# Any diagnostic counts as a failure: a clean decode says nothing.
if sox -V2 "$WORK/test.wav" -t raw -e signed-integer -b 16 -L "$WORK/sox.raw" 2>"$WORK/sox.err" \
   && [ ! -s "$WORK/sox.err" ]; then
  ok "sox decodes the file without a diagnostic"
else
  bad "sox decode: $(head -5 "$WORK/sox.err")"
fi
if ffmpeg -nostdin -hide_banner -v error -i "$WORK/test.wav" -f s16le -c:a pcm_s16le \
     "$WORK/ffmpeg.raw" 2>"$WORK/ffmpeg.err" && [ ! -s "$WORK/ffmpeg.err" ]; then
  ok "ffmpeg decodes every block without an error"
else
  bad "ffmpeg decode: $(head -5 "$WORK/ffmpeg.err")"
fi

out=$("$BIN" compare "$WORK")
rc=$?
echo "$out"
p=$(grep -c '^PASS:' <<<"$out"); f=$(grep -c '^FAIL:' <<<"$out")
pass=$((pass + p)); fail=$((fail + f))
if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then bad "compare exited $rc"; fi
if [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then bad "compare checked nothing"; fi
finish
