#!/usr/bin/env bash
# The tree as its tools leave it: every tracked .cpp and .h as clang-format
# (.clang-format) writes it, and every tracked shell script without a
# warning of the shell linter. Names each file that is not, and fails.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
mapfile -t scripts < <(git ls-files '*.sh' run .ci/run)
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
