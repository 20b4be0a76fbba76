#!/usr/bin/env bash
# One check of the built DLL as a player and Windows' loader see it:
#   check_dll.sh built|pe32-i386|one-export|system-imports-only|stripped
# Exits 0 when it holds; says what it saw.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
ROOT=$PWD
. tests/wine-env.sh
DLL=$ORV_BUILD_WIN32/Out_Orvanta.dll
[ -f "$DLL" ] || { echo "FAIL: $DLL is not built"; exit 1; }
dump=$(i686-w64-mingw32-objdump -p "$DLL" 2>/dev/null)

is_pe32_i386() {
  local header
  header=$(i686-w64-mingw32-objdump -f "$DLL" 2>/dev/null)
  grep -q 'file format pei-i386' <<<"$header" && grep -q 'architecture: i386' <<<"$header"
}
# Every address slot of the export table, and every name of it.
export_slots() { sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$dump" | grep -c '^\s*\['; }
export_names() { sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | tail -n +2 | grep '^\s*\[' | awk '{print $NF}'; }
one_export() {
  local names
  names=$(export_names)
  echo "exports: $(echo $names) ($(export_slots) address slot(s))"
  [ "$(export_slots)" = 1 ] && [ "$names" = winampGetOutModule ]
}
imports() { grep 'DLL Name:' <<<"$dump" | awk '{print $3}'; }
system_imports_only() {
  local dll ok=0
  echo "imports: $(imports | tr '\n' ' ')"
  for dll in $(imports); do
    case "${dll,,}" in
      kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | ws2_32.dll | wsock32.dll | \
        comdlg32.dll | comctl32.dll | shell32.dll | shlwapi.dll | ole32.dll | oleaut32.dll | \
        msvcrt.dll | ntdll.dll) ;;
      *) echo "not a Windows system DLL: $dll"; ok=1 ;;
    esac
  done
  return $ok
}
# What ships carries no debug sections.
no_debug_sections() {
  local sections
  sections=$(i686-w64-mingw32-objdump -h "$DLL" 2>/dev/null | awk '$2 ~ /^\.debug/ {print $2}')
  [ -z "$sections" ] || echo "debug sections: $(echo $sections)"
  [ -z "$sections" ] && i686-w64-mingw32-objdump -h "$DLL" >/dev/null 2>&1
}

case "${1:-}" in
  built) echo "$DLL" ;;
  pe32-i386) is_pe32_i386 ;;
  one-export) one_export ;;
  system-imports-only) system_imports_only ;;
  stripped) no_debug_sections ;;
  *) echo "usage: $0 built|pe32-i386|one-export|system-imports-only|stripped" >&2; exit 2 ;;
esac
