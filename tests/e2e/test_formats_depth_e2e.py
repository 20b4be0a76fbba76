#!/usr/bin/env python3
"""Formats end to end, beside test_formats_e2e.py in a slot of its own (so
the groups play at once): the reference track, then
8-bit and 24-bit stereo at 44.1 kHz,
with that test's checks."""
import sys

import test_formats_e2e as formats

if __name__ == "__main__":
    sys.exit(formats.main("depth"))
