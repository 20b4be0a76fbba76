#!/usr/bin/env bash
# The web suite alone, through CTest (tests/run-all.sh [-j N] web); ends with
# "N passed, N failed, N skipped".
exec bash "$(dirname "$0")/../run-all.sh" "$@" web
