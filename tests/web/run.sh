#!/usr/bin/env bash
# The browser bridge end to end: hostsim with the real DLL under Wine,
# orvanta-remote web, and headless Chromium (Debian's chromium) driven by
# Playwright (playwright-core, installed here by npm from package-lock.json
# on first use). The tests/web/test_*.py run as the e2e ones do
# (tests/e2e/run.sh); the last line reads "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."
# Before the private network namespace, which has no way out.
if [ ! -d tests/web/node_modules/playwright-core ] ||
   [ tests/web/package-lock.json -nt tests/web/node_modules/.package-lock.json ]; then
  echo "-- npm ci (tests/web)"
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) || {
    echo "FAIL: npm ci in tests/web"; echo "0 passed, 1 failed"; exit 1; }
fi
exec bash tests/e2e/run.sh tests/web
