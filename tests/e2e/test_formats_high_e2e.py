#!/usr/bin/env python3
"""Formats end to end, beside test_formats_e2e.py in a slot of its own (so
the groups play at once): the reference track, then
a 20 kHz tone from a 48 kHz source and 96 kHz 24-bit stereo,
with that test's checks."""
import sys

import test_formats_e2e as formats

if __name__ == "__main__":
    sys.exit(formats.main("high"))
