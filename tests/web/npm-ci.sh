#!/usr/bin/env bash
# The web suite's npm packages (playwright-core, by package-lock.json), put
# in tests/web/node_modules before the suite enters its network namespace,
# which has no way out. What came of it is left in
# build/test-logs/web-npm.txt for the tests: "ready", "SKIPPED: why" (the
# registry is out of this machine's reach: the suite cannot run here) or
# "FAIL: why" (any other failure of npm, such as a lock that does not match).
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
NOTE=build/test-logs/web-npm.txt
mkdir -p "$(dirname "$NOTE")"
say() { echo "$1" | tee "$NOTE"; }
if [ -d tests/web/node_modules/playwright-core ] &&
   [ ! tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then
  say ready
  exit 0
fi
echo "-- npm ci (tests/web)"
if ! command -v npm >/dev/null 2>&1; then
  say "FAIL: no npm (./run setup test installs it)"
  exit 1
fi
if out=$(cd tests/web && npm ci --no-audit --no-fund --loglevel=error 2>&1); then
  say ready
  exit 0
fi
echo "$out"
if grep -qE 'ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|SELF_SIGNED_CERT|UNABLE_TO_GET_ISSUER_CERT|UNABLE_TO_VERIFY_LEAF|CERT_HAS_EXPIRED' <<<"$out"; then
  say "SKIPPED: the npm registry cannot be reached from this machine, so playwright-core cannot be installed"
  exit 0
fi
say "FAIL: npm ci in tests/web: $(tail -1 <<<"$out")"
exit 1
