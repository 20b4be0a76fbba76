#!/usr/bin/env python3
"""orvanta-remote.exe, the Windows build, under Wine against the real
plugin in hostsim: the checks of test_remote_e2e.py but for the Unix
signals (status, send, listen --wav - into sox, a second client taken back,
--play into a PulseAudio null sink through Wine's sound driver, no sound
device, nothing at the port)."""
import sys

import test_remote_e2e as t

if __name__ == "__main__":
    sys.exit(t.main(windows=True))
