#!/usr/bin/env bash
# The e2e suite alone, through CTest (tests/run-all.sh [-j N] e2e); ends with
# "N passed, N failed, N skipped".
exec bash "$(dirname "$0")/../run-all.sh" "$@" e2e
