#!/usr/bin/env python3
"""The one summary of a test run, from each suite's CTest JUnit report
(build/test-logs/LABEL.xml) and exit status (LABEL.status):

  ctest_summary.py LOGDIR LABEL...

Prints a line per suite, each failed test (and the end of its output), each
skipped test with the reason it gave, and last "N passed, N failed, N
skipped". A test that did not run because a fixture it needs failed counts
as failed; a suite with no report, or stopped by its bound, as one failure
besides its own. Exits 1 when anything failed."""
import os
import re
import sys
import xml.etree.ElementTree as ET

# Where a test says why it cannot run here.
REASON = re.compile(r"SKIPPED:?\s*(.*)|^\[  SKIPPED \].*|cannot run here.*", re.M)


def skip_reason(case, skipped):
    out = case.findtext("system-out") or ""
    for m in REASON.finditer(out):
        text = (m.group(1) or m.group(0)).strip()
        if text and not text.startswith("[  SKIPPED ] 1 test"):
            return text
    return skipped.get("message", "")


def tail(case, lines=15):
    out = (case.findtext("system-out") or "").rstrip().splitlines()
    return ["      " + line for line in out[-lines:]]


def suite(logdir, label):
    """(passed, failed, skipped, lines to print)."""
    log = os.path.relpath(os.path.join(logdir, label + ".log"))
    lines = []
    try:
        rc, bound = open(os.path.join(logdir, label + ".status")).read().split()
    except (OSError, ValueError):
        return 0, 1, 0, ["FAIL: %s did not run (log: %s)" % (label, log)]
    try:
        cases = ET.parse(os.path.join(logdir, label + ".xml")).getroot().iter("testcase")
    except (OSError, ET.ParseError):
        cases = []
    passed = failed = skipped = 0
    for case in cases:
        name = case.get("name")
        skip = case.find("skipped")
        if case.get("status") == "disabled":
            continue  # a DISABLED_ test, which only another test starts
        if case.get("status") == "run":
            passed += 1
        elif skip is not None and "dependency failed" not in skip.get("message", "").lower():
            skipped += 1
            lines.append("   skipped: %s: %s" % (name, skip_reason(case, skip)))
        else:
            failed += 1
            lines.append("FAIL: %s" % name)
            lines.extend(tail(case))
    if rc in ("124", "137"):
        failed += 1
        lines.append("FAIL: %s stopped after %s s (log: %s)" % (label, bound, log))
    elif passed + failed + skipped == 0:
        failed += 1
        lines.append("FAIL: %s reported no result (log: %s)" % (label, log))
    elif rc != "0" and failed == 0:
        failed += 1
        lines.append("FAIL: %s: CTest ended with status %s (log: %s)" % (label, rc, log))
    lines.append("   %s: %d passed, %d failed, %d skipped (log: %s)"
                 % (label, passed, failed, skipped, log))
    return passed, failed, skipped, lines


def main():
    logdir, labels = sys.argv[1], sys.argv[2:]
    totals = [0, 0, 0]
    for label in labels:
        p, f, s, lines = suite(logdir, label)
        print("\n".join(lines))
        totals = [totals[0] + p, totals[1] + f, totals[2] + s]
    print("%d passed, %d failed, %d skipped" % tuple(totals))
    return 1 if totals[1] else 0


if __name__ == "__main__":
    sys.exit(main())
