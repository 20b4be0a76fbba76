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
  if ! out=$(cd tests/web && npm ci --no-audit --no-fund --loglevel=error 2>&1); then
    echo "$out"
    # A registry out of reach (no route, no name, a certificate this machine
    # does not trust) means the suite cannot run here: said, not counted. Any
    # other failure of npm (a lock that does not match) is a failure.
    if grep -qE 'ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|SELF_SIGNED_CERT|UNABLE_TO_GET_ISSUER_CERT|UNABLE_TO_VERIFY_LEAF|CERT_HAS_EXPIRED' <<<"$out"; then
      echo "SKIPPED: the npm registry cannot be reached from this machine, so playwright-core cannot be installed"
      echo "0 passed, 0 failed"
      exit 0
    fi
    echo "FAIL: npm ci in tests/web"; echo "0 passed, 1 failed"; exit 1
  fi
fi
exec bash tests/e2e/run.sh tests/web
