#!/usr/bin/env bash
# Peer checks: our IMA ADPCM blocks, wrapped in a standard WAV file, decoded
# by sox and ffmpeg; the converter's resampling of 48 kHz signals against
# sox's very high quality conversion of the same input. Prints PASS/FAIL
# lines and ends with "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
BIN=build/native/tests/peer/adpcm_peer
CONVERT_BIN=build/native/tests/peer/convert_peer
pass=0; fail=0
ok()  { echo "PASS: $*"; pass=$((pass + 1)); }
bad() { echo "FAIL: $*"; fail=$((fail + 1)); }
finish() { echo "$pass passed, $fail failed"; [ "$fail" -eq 0 ]; exit $?; }

for bin in "$BIN" "$CONVERT_BIN"; do
  [ -x "$bin" ] || { bad "$bin not built"; finish; }
done
for tool in sox ffmpeg; do
  command -v "$tool" >/dev/null || { bad "$tool not installed (./run setup)"; finish; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-peer.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

if "$BIN" write "$WORK"; then ok "encoded test signal into an IMA ADPCM WAV"; else bad "encoding"; finish; fi

# count_compare OUTPUT RC: adds a compare step's PASS and FAIL lines.
count_compare() {
  local out=$1 rc=$2 p f
  echo "$out"
  p=$(grep -c '^PASS:' <<<"$out"); f=$(grep -c '^FAIL:' <<<"$out")
  pass=$((pass + p)); fail=$((fail + f))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then bad "compare exited $rc"; fi
  if [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then bad "compare checked nothing"; fi
}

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
count_compare "$out" $?

# The converter: 48 kHz in, 44.1 kHz out, beside sox's `rate -v` (no dither).
mkdir -p "$WORK/convert"
if "$CONVERT_BIN" write "$WORK/convert"; then
  ok "converted the 48 kHz sweep, sine and tones"
  for name in sweep sine alias; do
    sox -D -t raw -r 48000 -e signed-integer -b 16 -c 2 -L "$WORK/convert/$name.raw" \
      -t raw -e signed-integer -b 16 -L "$WORK/convert/$name.sox.raw" rate -v 44100 \
      2>"$WORK/convert/sox.err" || bad "sox rate -v of $name: $(head -3 "$WORK/convert/sox.err")"
  done
  out=$("$CONVERT_BIN" compare "$WORK/convert")
  count_compare "$out" $?
else
  bad "converting the 48 kHz signals"
fi
finish
