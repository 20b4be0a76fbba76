#!/usr/bin/env python3
"""The one summary of a test run, from each suite's CTest JUnit report
(build/test-logs/LABEL.xml) and exit status (LABEL.status):

  ctest_summary.py LOGDIR LABEL...

Prints a line per suite, each failed test (and the end of its output), each
skipped test with the reason it gave, the five longest tests, and last "N
passed, N failed, N skipped". A fixture's setup or cleanup step is no test
and is not counted; a test that did not run because a fixture it needs
failed counts as failed; a suite with no report, or stopped by its bound,
as one failure besides its own. Exits 1 when anything failed.

  ctest_summary.py --split LOGDIR TREE STATUS BOUND LABEL...

Cuts the JUnit report of one CTest run of several labels (TREE.xml, with
CTest's listing TREE.tests.json) into one a label (LABEL.xml, LABEL.status),
the fixture steps marked as such."""
import json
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


# What tests/wine/batch.py writes before the output of a case run again
# alone after failing in its suite's batch.
RERUN_MARK = "--- failed in the batch of"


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
        if case.get("fixture"):
            if case.get("status") not in ("run", "notrun") and skip is None:
                lines.append("FAIL: fixture step %s (its tests count as failed)" % name)
                lines.extend(tail(case))
            continue
        if case.get("status") == "run":
            passed += 1
            out = case.findtext("system-out") or ""
            if RERUN_MARK in out:  # tests/wine/batch.py's mark
                lines.append("   passed only when run alone, after failing in its batch: %s"
                             % name)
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


def fixture_steps(listing):
    """Names of the tests that are a fixture's setup or cleanup."""
    steps = set()
    for test in listing.get("tests", []):
        props = {p.get("name") for p in test.get("properties", [])}
        if props & {"FIXTURES_SETUP", "FIXTURES_CLEANUP"}:
            steps.add(test.get("name"))
    return steps


def split(logdir, tree, rc, bound, labels):
    """TREE.xml cut into LABEL.xml, one a label, by each test's labels."""
    try:
        listing = json.load(open(os.path.join(logdir, tree + ".tests.json")))
    except (OSError, ValueError):
        listing = {}
    label_of, steps = {}, fixture_steps(listing)
    for test in listing.get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                for label in prop.get("value", []):
                    label_of.setdefault(test.get("name"), label)
    try:
        cases = list(ET.parse(os.path.join(logdir, tree + ".xml")).getroot().iter("testcase"))
    except (OSError, ET.ParseError):
        cases = None
    for label in labels:
        status = rc
        if cases is not None:
            root = ET.Element("testsuite", name=label)
            for case in cases:
                if label_of.get(case.get("name")) == label:
                    if case.get("name") in steps:
                        case.set("fixture", "1")
                    root.append(case)
            ET.ElementTree(root).write(os.path.join(logdir, label + ".xml"), encoding="utf-8")
            # CTest's status is the run's: a label all of whose tests
            # passed did not fail it (unless the bound stopped the run).
            if rc not in ("124", "137") and len(root) and \
                    all(c.get("status") in ("run", "disabled") or c.find("skipped") is not None
                        and "dependency failed" not in c.find("skipped").get("message", "").lower()
                        for c in root):
                status = "0"
        with open(os.path.join(logdir, label + ".status"), "w") as f:
            f.write("%s %s\n" % (status, bound))
        log = os.path.join(logdir, label + ".log")
        if os.path.lexists(log):
            os.remove(log)
        os.symlink(tree + ".log", log)  # the run's CTest output holds the label's
    return 0


def longest(logdir, labels, count=5):
    """The longest tests of the run: (seconds, name, what it ran)."""
    times = []
    for label in labels:
        try:
            root = ET.parse(os.path.join(logdir, label + ".xml")).getroot()
        except (OSError, ET.ParseError):
            continue
        for case in root.iter("testcase"):
            if case.get("fixture"):
                continue
            try:
                seconds = float(case.get("time") or 0)
            except ValueError:
                continue
            m = re.search(r"\(this test ran the batch of (\S+): [0-9.]+ s for its (\d+) cases\)",
                          case.findtext("system-out") or "")
            note = " (the batch of %s's %s cases)" % m.groups() if m else ""
            times.append((seconds, case.get("name"), note))
    return sorted(times, reverse=True)[:count]


def main():
    if sys.argv[1] == "--split":
        return split(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6:])
    logdir, labels = sys.argv[1], sys.argv[2:]
    totals = [0, 0, 0]
    for label in labels:
        p, f, s, lines = suite(logdir, label)
        print("\n".join(lines))
        totals = [totals[0] + p, totals[1] + f, totals[2] + s]
    top = longest(logdir, labels)
    if top:
        print("the five longest tests:")
        for seconds, name, note in top:
            print("   %7.1f s  %s%s" % (seconds, name, note))
    if os.environ.get("ORV_RUN_STARTED"):
        import time
        print("wall time: %d s" % (time.time() - float(os.environ["ORV_RUN_STARTED"])))
    print("%d passed, %d failed, %d skipped" % tuple(totals))
    return 1 if totals[1] else 0


if __name__ == "__main__":
    sys.exit(main())
