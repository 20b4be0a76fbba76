#!/usr/bin/env python3
"""ctest_summary.py against JUnit reports made here: what counts as passed,
failed and skipped, how a skip is named, and a suite stopped by its bound or
without a report. Ends with "N passed, N failed"."""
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
    ("a failing exit without a failed test", {
        ".xml": '<testsuite><testcase name="A" status="run"/></testsuite>', ".status": "8 60"},
     "1 passed, 1 failed, 0 skipped", ["CTest ended with status 8"], 1),
]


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
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
