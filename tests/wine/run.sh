#!/usr/bin/env bash
# The real DLL under Wine: checks the built file's export and import tables,
# runs the Wine test program against it, and ends with one line
# "N passed, N failed". Exits non-zero when anything failed.
# It runs in a private network namespace when it can (tests/wine-env.sh).
# The programs come from $ORV_BUILD_WIN32 (default build/win32), the log
# goes to $ORV_TEST_LOGS (default build/test-logs).
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source tests/wine-env.sh

wine_private_netns "$0" "$@"

DLL=$ORV_BUILD_WIN32/Out_Orvanta.dll
TESTS=$ORV_BUILD_WIN32/tests/wine/wine_tests.exe
LOGS=${ORV_TEST_LOGS:-build/test-logs}
LOG=$LOGS/wine-tests.log
mkdir -p "$LOGS"
pass=0
fail=0
check() {  # name, then a command that succeeds when the check holds
  local name=$1; shift
  if "$@"; then
    echo "PASS $name"; pass=$((pass + 1))
  else
    echo "FAIL $name"; fail=$((fail + 1))
  fi
}

# --- the built file ---------------------------------------------------------
dump=$(i686-w64-mingw32-objdump -p "$DLL" 2>/dev/null)
header=$(i686-w64-mingw32-objdump -f "$DLL" 2>/dev/null)

is_pe32_i386() {
  grep -q 'file format pei-i386' <<<"$header" && grep -q 'architecture: i386' <<<"$header"
}
# Every address slot of the export table, and every name of it.
export_slots() { sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" | grep -c '^\s*\['; }
export_names() { sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | tail -n +2 | grep '^\s*\[' | awk '{print $NF}'; }
one_export() {
  local names
  names=$(export_names)
  echo "   exports: $(echo $names) ($(export_slots) address slot(s))"
  [ "$(export_slots)" = 1 ] && [ "$names" = winampGetOutModule ]
}
imports() { grep 'DLL Name:' <<<"$dump" | awk '{print $3}'; }
system_imports_only() {
  local dll ok=0
  echo "   imports: $(imports | tr '\n' ' ')"
  for dll in $(imports); do
    case "${dll,,}" in
      kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | ws2_32.dll | wsock32.dll | \
        comdlg32.dll | comctl32.dll | shell32.dll | shlwapi.dll | ole32.dll | oleaut32.dll | \
        msvcrt.dll | ntdll.dll) ;;
      *) echo "   not a Windows system DLL: $dll"; ok=1 ;;
    esac
  done
  return $ok
}

# What ships carries no debug sections.
no_debug_sections() {
  local sections
  sections=$(i686-w64-mingw32-objdump -h "$DLL" 2>/dev/null | awk '$2 ~ /^\.debug/ {print $2}')
  [ -z "$sections" ] || echo "   debug sections: $(echo $sections)"
  [ -z "$sections" ] && i686-w64-mingw32-objdump -h "$DLL" >/dev/null 2>&1
}

check "the DLL is built" test -f "$DLL"
check "the DLL is PE32 for i386" is_pe32_i386
check "exactly one export, winampGetOutModule, by its plain name" one_export
check "imports only Windows system DLLs (runtime linked statically)" system_imports_only
check "stripped: no debug sections" no_debug_sections

# --- the DLL driven under Wine ----------------------------------------------
# The folder of 20,000 files of the faults test, made from here: under Wine
# every new name in a big folder costs a scan of the whole folder.
BIG=$ROOT/build/wine-fixtures/big
if [ ! -f "$BIG/All/track19999.mp3" ]; then
  rm -rf "$BIG" && mkdir -p "$BIG/All" && (cd "$BIG/All" && seq 0 19999 | sed 's/.*/track&.mp3/' | xargs touch)
fi
export ORV_TEST_BIG_FOLDER="Z:${BIG//\//\\}\\"

# Adds a gtest log's results to the counts: its failures, skips and summary.
count_log() {  # log, exit status, name
  local log=$1 status=$2 name=$3 p f skipped
  skipped=$(grep -acE '^\[  SKIPPED \]' "$log")
  [ "$skipped" -gt 0 ] && grep -aE '^\[  SKIPPED \]|SKIPPED: ' "$log" | head -20
  grep -aE '^\[ +(OK|FAILED) +\]|Failure|error:' "$log" | grep -avE '^\[ +OK' | head -60
  p=$(grep -aoE '^\[  PASSED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -1)
  f=$(grep -aoE '^\[  FAILED  \] [0-9]+ test' "$log" | grep -oE '[0-9]+' | tail -1)
  p=${p:-0}; f=${f:-0}
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
    echo "FAIL $name ended with status $status without a summary (log: $log)"; f=1
  elif [ "$p" -eq 0 ] && [ "$f" -eq 0 ]; then
    echo "FAIL $name ran no test (log: $log)"; f=1
  fi
  echo "   $name: $p passed, $f failed (log: $log)"
  pass=$((pass + p)); fail=$((fail + f))
}

if [ -f "$TESTS" ] && [ -f "$DLL" ]; then
  display_start
  [ -n "${ORV_NO_DISPLAY:-}" ] && echo "   SKIPPED the dialog and about box tests: $ORV_NO_DISPLAY"
  # The dialog test leaves a picture of the dialog in the build tree.
  SHOT=$ORV_BUILD_WIN32/config-dialog
  rm -f "$SHOT.bmp" "$SHOT.png"
  wine_start
  ORVANTA_DLL=$(wine_path "$DLL") ORV_CONFIG_SHOT=$(wine_path "$ORV_BUILD_WIN32")\\config-dialog.bmp \
    timeout --foreground -k 30 600 wine "$TESTS" --gtest_color=no </dev/null >"$LOG" 2>&1
  rc=$?
  wine_stop
  # The dialog's texts once more in a prefix of its own without the fonts
  # linked in: what a Wine without them draws in their place.
  BARE_LOG=$LOGS/wine-bare-fonts.log
  (
    export WINEPREFIX=$ROOT/build/wineprefix-barefonts ORV_WINE_NO_FONTS=1
    wine_start
    ORV_BARE_FONTS=1 ORVANTA_DLL=$(wine_path "$DLL") \
      timeout --foreground -k 30 120 wine "$TESTS" --gtest_color=no \
      --gtest_filter='ConfigDialog.EveryTextReadsInFull' </dev/null >"$BARE_LOG" 2>&1
    rc=$?
    wine_stop
    exit $rc
  )
  bare_rc=$?
  display_stop
  if [ -f "$SHOT.bmp" ] && python3 tests/wine/config_shot.py "$SHOT.bmp" "$SHOT.png"; then
    rm -f "$SHOT.bmp"
    echo "   the dialog as shown: $SHOT.png"
  fi
  count_log "$LOG" "$rc" wine_tests
  count_log "$BARE_LOG" "$bare_rc" "the dialog without Wine's fonts"
  grep -ah "the dialog's font" "$LOG" "$BARE_LOG" | head -2
else
  echo "FAIL $TESTS not built"; fail=$((fail + 1))
fi

echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
