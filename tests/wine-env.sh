# shellcheck shell=bash
# The one definition of the environment Windows programs run in here: a
# test-only prefix inside the build tree (each test's own, in its slot:
# tests/slot.sh), the build trees the tests take their programs from, and a
# private network namespace where the machine allows it.
#
# Sourced by every script that runs Windows programs under Wine:
#   wine_start   start (and warm) the prefix's wineserver
#   wine_stop    stop that wineserver (only ours: same WINEPREFIX)
#   wine_template / wine_prefix_copy DEST   the template prefix, made once,
#                and a prefix of one's own copied from it in a moment
#   wine_private_netns CMD...   re-run CMD (the calling script: "$0" "$@")
#                in a network namespace of its own, when the machine allows it
# Run, it enters the environment and then becomes the command (no process
# is left in between, so a signal for the command reaches it):
#   bash tests/wine-env.sh --run CMD...
# (The Python tests started alone take a slot instead: tests/slot.sh.)
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
# Wine names Unix files in the locale's character set: under the bare C
# locale of a fresh machine a folder name outside ASCII can be neither made
# nor read. C.UTF-8 is built into Debian's C library.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf-8* | *UTF8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The trees the programs under test come from; a run of its own may point
# them elsewhere.
export ORV_BUILD_WIN32=${ORV_BUILD_WIN32:-$ROOT/build/win32}
export ORV_BUILD_NATIVE=${ORV_BUILD_NATIVE:-$ROOT/build/native}
# Tells a program started from here that its environment is this one.
export ORV_WINE_ENV=1

wine_start() {
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null
  # The first program of a session starts Wine's background services, which
  # inherit its output: keep that away from any pipe a caller reads.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
  fi
  [ -n "${ORV_WINE_NO_FONTS:-}" ] || wine_fonts
  wine cmd /c exit </dev/null >/dev/null 2>&1
  # On a bare X server (no window manager) Wine draws the windows' frames
  # and captions itself, as Windows does; and it does not wait for a window
  # manager to map, focus and activate a window (Managed=N): without one, each
  # wait runs out, seconds a dialog. Only this test prefix has these values.
  local v
  for v in Decorated Managed; do
    grep -q "^\"$v\"=\"N\"" "$WINEPREFIX/user.reg" 2>/dev/null ||
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v "$v" /t REG_SZ /d N /f \
        </dev/null >/dev/null 2>&1
  done
  # A program that crashes prints Wine's report and ends, with no dialog
  # waiting on the display for a click (tests/wine/batch.py names the case).
  grep -q '^"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null ||
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1
  return 0
}

# Windows keeps MS Sans Serif and Tahoma in C:\windows\Fonts; Debian's
# fonts-wine puts Wine's own versions where this Wine build does not look
# for them, so they are linked into the prefix's Fonts folder (not with
# ORV_WINE_NO_FONTS set: a prefix as a user's Wine has it, without them).
wine_fonts() {
  local fonts=/usr/share/wine/fonts dir="$WINEPREFIX/drive_c/windows/Fonts" f
  [ -d "$fonts" ] && [ -d "$WINEPREFIX/drive_c/windows" ] || return 0
  mkdir -p "$dir"
  for f in "$fonts"/*; do
    [ -e "$dir/${f##*/}" ] || ln -s "$f" "$dir/${f##*/}"
  done
}

wine_stop() {
  wineserver -k 2>/dev/null
  return 0
}

# The template every slot's prefix is copied from (tests/slot.sh): made once
# by wine_start, its wineserver stopped, and made again when Wine changes.
# Under a lock, so slots starting together make it once.
ORV_WINE_TEMPLATE=${ORV_WINE_TEMPLATE:-$ROOT/build/wineprefix-template}
wine_template() {
  local t=$ORV_WINE_TEMPLATE stamp
  stamp="$(wine --version 2>/dev/null) fonts:${ORV_WINE_NO_FONTS:-linked} x11:Decorated=N,Managed=N crash-dialog:0"
  [ "$(cat "$t/.orv-template" 2>/dev/null)" = "$stamp" ] && return 0
  mkdir -p "$(dirname "$t")"
  (
    flock 9
    [ "$(cat "$t/.orv-template" 2>/dev/null)" = "$stamp" ] && exit 0
    rm -rf "$t.new"
    WINEPREFIX=$t.new wine_start && WINEPREFIX=$t.new wineserver -k 2>/dev/null
    WINEPREFIX=$t.new wineserver -w 2>/dev/null
    [ -f "$t.new/system.reg" ] || exit 1
    echo "$stamp" >"$t.new/.orv-template"
    rm -rf "$t" && mv "$t.new" "$t"
  ) 9>"$t.lock"
}

# A prefix of one's own at DEST, copied from the template in a moment:
# Wine's own programs and libraries hard-linked (nothing writes them), every
# other file (the registry, win.ini, the user's folders) copied.
wine_prefix_copy() {
  local dest=$1
  wine_template || return 1
  rm -rf "$dest" && cp -al "$ORV_WINE_TEMPLATE" "$dest" || return 1
  rm -f "$dest/.orv-template"
  find "$dest" -type f ! \( -path '*/windows/system32/*' -o -path '*/windows/syswow64/*' \
    -o -path '*/windows/winsxs/*' \) -exec sh -c \
    'for f; do cp -p "$f" "$f.copy" && mv -f "$f.copy" "$f" || exit 1; done' sh {} +
}

# Windows path (Z:\...) of a Unix path, for programs that take paths.
wine_path() {
  printf 'Z:%s' "$(readlink -f "$1" | sed 's#/#\\#g')"
}

# The plugin's UDP port is fixed, so a test run takes a network namespace of
# its own (private loopback) when the machine allows it: another program or a
# parallel run holding the port cannot disturb it. The Wine session must start
# inside it, because wineserver makes the sockets.
wine_private_netns() {
  if [ -n "${ORV_WINE_NETNS:-}" ]; then
    ip link set lo up && echo "   a private network namespace: port 9883 is ours alone"
    return 0
  fi
  command -v unshare >/dev/null 2>&1 || return 0
  local ns
  if [ "$(id -u)" = 0 ]; then ns=(unshare -n); else ns=(unshare -rn); fi
  if "${ns[@]}" ip link set lo up 2>/dev/null; then
    wine_stop  # a session of this prefix outside would take our programs
    ORV_WINE_NETNS=1 exec "${ns[@]}" "$@"
  fi
  return 0
}

# Run rather than sourced ("return" works only in a sourced file or a function).
if ! (return 0 2>/dev/null); then
  if [ "${1:-}" != --run ] || [ $# -lt 2 ]; then
    echo "usage: bash tests/wine-env.sh --run COMMAND [ARGS...]" >&2
    exit 2
  fi
  wine_private_netns bash "$0" "$@"
  shift
  exec "$@"
fi
