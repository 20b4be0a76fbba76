#!/usr/bin/env python3
"""ctest_summary.py against JUnit reports made here: what counts as passed,
failed and skipped, how a skip is named, a fixture's steps (no tests), a
suite stopped by its bound or without a report, and one CTest run of two
labels cut into a report a label. Ends with "N passed, N failed"."""
import json
import os
import subprocess
import sys
import tempfile

SUMMARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ctest_summary.py")

REPORT = """<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="x" tests="6">
  <testcase name="A.Runs" status="run"><system-out>ok</system-out></testcase>
  <testcase name="A.Fails" status="fail"><failure message=""/><system-out>boom
line 2</system-out></testcase>
  <testcase name="A.NoDisplay" status="notrun"><skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] A.NoDisplay
SKIPPED: no DISPLAY and no Xvfb
[  SKIPPED ] A.NoDisplay (0 ms)</system-out></testcase>
  <testcase name="e2e.netns" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/>
    <system-out>SKIPPED: cannot make a network namespace here</system-out></testcase>
  <testcase name="A.NeedsFixture" status="notrun"><skipped message="Fixture dependency failed"/>
    <system-out>Failed test dependencies: setup</system-out></testcase>
  <testcase name="A.DISABLED" status="disabled"><system-out>Disabled</system-out></testcase>
</testsuite>
"""

CASES = [
    # (what, files of the suite "s": {suffix: text}, wanted last line, wanted lines, exit)
    ("a mixed report", {".xml": REPORT, ".status": "8 600"}, "1 passed, 2 failed, 2 skipped",
     ["FAIL: A.Fails", "boom", "skipped: A.NoDisplay: no DISPLAY and no Xvfb",
      "skipped: e2e.netns: cannot make a network namespace here", "FAIL: A.NeedsFixture"], 1),
    ("stopped by its bound", {".xml": REPORT.replace('status="fail"', 'status="run"')
                              .replace("Fixture dependency failed", "x"), ".status": "124 600"},
     "2 passed, 1 failed, 3 skipped", ["FAIL: s stopped after 600 s"], 1),
    ("no report", {".status": "1 60"}, "0 passed, 1 failed, 0 skipped",
     ["FAIL: s reported no result"], 1),
    ("never ran", {}, "0 passed, 1 failed, 0 skipped", ["FAIL: s did not run"], 1),
    ("all passed", {".xml": '<testsuite><testcase name="A" status="run"/></testsuite>',
                    ".status": "0 60"}, "1 passed, 0 failed, 0 skipped", [], 0),
    ("a fixture's steps are no tests", {".xml": '<testsuite><testcase name="w.start" fixture="1" '
                                         'status="run"/><testcase name="A" status="run"/>'
                                         '<testcase name="w.stop" fixture="1" status="run"/>'
                                         '</testsuite>', ".status": "0 60"},
     "1 passed, 0 failed, 0 skipped", [], 0),
    ("a failed fixture step fails its tests, not itself", {
        ".xml": '<testsuite><testcase name="w.start" fixture="1" status="fail"><failure/>'
                '<system-out>no server</system-out></testcase>'
                '<testcase name="A" status="notrun"><skipped message="Fixture dependency failed"/>'
                '</testcase><testcase name="B" status="notrun">'
                '<skipped message="Fixture dependency failed"/></testcase></testsuite>',
        ".status": "8 60"},
     "0 passed, 2 failed, 0 skipped", ["FAIL: fixture step w.start", "no server", "FAIL: A"], 1),
    ("a case that passed only alone is named", {
        ".xml": '<testsuite><testcase name="A.Lone" status="run"><system-out>x\n'
                '--- failed in the batch of A; run again alone:\nok</system-out></testcase>'
                '</testsuite>', ".status": "0 60"},
     "1 passed, 0 failed, 0 skipped",
     ["passed only when run alone, after failing in its batch: A.Lone"], 0),
    ("a failing exit without a failed test", {
        ".xml": '<testsuite><testcase name="A" status="run"/></testsuite>', ".status": "8 60"},
     "1 passed, 1 failed, 0 skipped", ["CTest ended with status 8"], 1),
]


SPLIT_XML = """<testsuite>
<testcase name="fx.setup" status="run" time="1"/>
<testcase name="A.One" status="run" time="3"/>
<testcase name="e.two" status="fail" time="70"><failure/><system-out>bad</system-out></testcase>
<testcase name="e.three" status="run" time="2"/>
</testsuite>"""
SPLIT_LISTING = {"tests": [
    {"name": "fx.setup", "properties": [{"name": "LABELS", "value": ["w"]},
                                        {"name": "FIXTURES_SETUP", "value": ["fx"]}]},
    {"name": "A.One", "properties": [{"name": "LABELS", "value": ["w"]}]},
    {"name": "e.two", "properties": [{"name": "LABELS", "value": ["e"]}]},
    {"name": "e.three", "properties": [{"name": "LABELS", "value": ["e"]}]},
]}


def split_by_label():
    """--split cuts TREE.xml by the labels of CTest's listing; the summary
    then counts each label's tests, the fixture step not among them, and
    names the longest test first."""
    with tempfile.TemporaryDirectory() as logs:
        with open(os.path.join(logs, "t.xml"), "w") as f:
            f.write(SPLIT_XML)
        with open(os.path.join(logs, "t.tests.json"), "w") as f:
            json.dump(SPLIT_LISTING, f)
        subprocess.run([sys.executable, SUMMARY, "--split", logs, "t", "8", "600", "w", "e"],
                       check=True, timeout=30)
        r = subprocess.run([sys.executable, SUMMARY, logs, "w", "e"], capture_output=True,
                           text=True, timeout=30)
    out = r.stdout.splitlines()
    want = ["   w: 1 passed, 0 failed, 0 skipped", "   e: 1 passed, 1 failed, 0 skipped",
            "2 passed, 1 failed, 0 skipped"]
    longest = [line for line in out if line.strip().startswith("70.0 s")]
    ok = all(any(w in o for o in out) for w in want) and out[-1] == want[-1] and \
        longest and "e.two" in longest[0] and r.returncode == 1
    if not ok:
        print("   got: %r" % out)
    return bool(ok)


def main():
    passed = failed = 0
    for what, files, last, lines, code in CASES:
        with tempfile.TemporaryDirectory() as logs:
            for suffix, text in files.items():
                with open(os.path.join(logs, "s" + suffix), "w") as f:
                    f.write(text)
            r = subprocess.run([sys.executable, SUMMARY, logs, "s"], capture_output=True,
                               text=True, timeout=30)
        out = r.stdout.splitlines()
        missing = [l for l in lines if not any(l in o for o in out)]
        ok = out and out[-1] == last and not missing and r.returncode == code
        print("%s: %s" % ("PASS" if ok else "FAIL", what))
        if not ok:
            print("   got: %r (exit %d); missing %r" % (out, r.returncode, missing))
        passed, failed = passed + bool(ok), failed + (not ok)
    ok = split_by_label()
    print("%s: one CTest run of two labels, a report a label" % ("PASS" if ok else "FAIL"))
    passed, failed = passed + ok, failed + (not ok)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
