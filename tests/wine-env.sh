# Sourced by every script that runs Windows programs under Wine: one test-only
# prefix inside the build tree, one persistent wineserver for the whole run.
#   wine_start   start (and warm) the prefix's wineserver
#   wine_stop    stop that wineserver (only ours: same WINEPREFIX)
ROOT=${ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX=${WINEPREFIX:-$ROOT/build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

wine_start() {
  mkdir -p "$WINEPREFIX"
  wineserver -p 2>/dev/null
  # The first program of a session starts Wine's background services, which
  # inherit its output: keep that away from any pipe a caller reads.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
  fi
  wine cmd /c exit </dev/null >/dev/null 2>&1
  return 0
}

wine_stop() {
  wineserver -k 2>/dev/null
  return 0
}

# Windows path (Z:\...) of a Unix path, for programs that take paths.
wine_path() {
  printf 'Z:%s' "$(readlink -f "$1" | sed 's#/#\\#g')"
}
