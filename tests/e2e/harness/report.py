"""PASS/FAIL reporting and a test's exit status."""
import signal
import sys


class Report:
    """Prints one PASS or FAIL line per check; finish() gives the exit code."""

    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, ok, what, detail=""):
        line = ("PASS: " if ok else "FAIL: ") + what
        if detail:
            line += " (" + detail + ")"
        print(line, flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return bool(ok)

    def note(self, text):
        print("  " + text, flush=True)

    def finish(self):
        print("%d checks passed, %d failed" % (self.passed, self.failed), flush=True)
        return 1 if self.failed or not self.passed else 0


# Exit status of a test that could not run here (tests/run-all.sh counts it
# neither passed nor failed, and says so).
SKIPPED = 77


def end_on_sigterm():
    """A time bound's SIGTERM ends the test through its finally blocks, so
    hostsim is stopped and the temporary files go with it."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
