#!/usr/bin/env bash
# The tree as its tools leave it: every tracked .cpp and .h as clang-format
# (.clang-format) writes it, and every tracked shell script without a
# warning of the shell linter. Names each file that is not, and fails.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
status=0
# The tracked files; without git (a fresh machine has none), the tree's own
# files, build output and npm's packages left out.
tracked() {
  if command -v git >/dev/null 2>&1 && git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files "$@"
  else
    local -a names=()
    local p
    for p in "$@"; do names+=(-o -name "$p"); done
    find . \( -path ./build -o -path ./.git -o -name node_modules \) -prune -o \
      -type f \( "${names[@]:1}" \) -print | sed 's#^\./##' | sort
  fi
}
mapfile -t sources < <(tracked '*.cpp' '*.h')
mapfile -t scripts < <(tracked '*.sh'; echo run; echo .ci/run)
if [ "${#sources[@]}" -eq 0 ] || [ "${#scripts[@]}" -le 2 ]; then
  echo "FAIL: no sources found to check"
  exit 1
fi
if ! clang-format --dry-run -Werror "${sources[@]}" 2>/dev/null; then
  clang-format --dry-run "${sources[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning.*/FAIL: \1 is not formatted (clang-format -i \1)/p' | sort -u
  status=1
fi
if ! shellcheck -S warning "${scripts[@]}"; then
  echo "FAIL: shellcheck warnings above"
  status=1
fi
[ "$status" = 0 ] && echo "PASS: ${#sources[@]} C++ files formatted, ${#scripts[@]} shell scripts clean"
exit "$status"
