#!/usr/bin/env bash
# The wine suite alone, through CTest (tests/run-all.sh [-j N] wine); ends with
# "N passed, N failed, N skipped".
exec bash "$(dirname "$0")/../run-all.sh" "$@" wine
