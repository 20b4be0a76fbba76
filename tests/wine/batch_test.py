#!/usr/bin/env python3
"""batch.py's reading of a batch against GoogleTest output made here, with
the slot's runs stood in for: each case's result and lines, a crash naming
its case while the cases after it run on, a case failing in the batch run
again alone. Ends with "N passed, N failed"."""
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch  # noqa: E402


def gtest(*cases, end=True):
    """GoogleTest's output of cases given as (name, OK|FAILED|SKIPPED|None
    for a crash inside it, its lines)."""
    out = ["[==========] Running %d tests from 1 test suite." % len(cases)]
    for name, result, lines in cases:
        out.append("[ RUN      ] %s" % name)
        out.extend(lines)
        if result is None:
            return "\n".join(out)  # the process ended here
        out.append("[ %8s ] %s (12 ms)" % (result.center(8), name))
    if end:
        out.append("[==========] %d tests from 1 test suite ran. (40 ms total)" % len(cases))
        out.extend("[  FAILED  ] %s" % n for n, r, _ in cases if r == "FAILED")
    return "\n".join(out)


def split_cases_table():
    out = gtest(("S.A", "OK", ["a line"]), ("S.B", "FAILED", ["x.cpp:3: Failure", "boom"]),
                ("S.C", "SKIPPED", ["SKIPPED: no display"]), ("S.D", None, ["half"]))
    cases, crashed = batch.split_cases(out)
    after_run = batch.split_cases(gtest(("S.B", "FAILED", [])))[0]["S.B"][1]
    return [
        ("a passing case", cases["S.A"][0] == "OK" and "a line" in cases["S.A"][1]),
        ("a failing case and its lines", cases["S.B"][0] == "FAILED" and "boom" in cases["S.B"][1]),
        ("a skipped case", cases["S.C"][0] == "SKIPPED"),
        ("the case a crash ended inside", crashed == "S.D" and "S.D" not in cases),
        ("the failure list after the run is no case's lines", after_run[-1].endswith("(12 ms)")),
    ]


def batch_table():
    """run_batch with canned runs: S.B crashes the batch, S.C fails in it but
    passes alone, S.D fails both times."""
    runs = []

    def fake(program, gtest_filter, args, name, bound=None):
        runs.append(gtest_filter)
        if gtest_filter == "S.*":
            return 3, gtest(("S.A", "OK", []), ("S.B", None, ["crash here"]))
        if gtest_filter == "S.*:-S.A:S.B":
            return 1, gtest(("S.C", "FAILED", []), ("S.D", "FAILED", ["bad"]))
        if gtest_filter == "S.C":
            return 0, gtest(("S.C", "OK", []))
        if gtest_filter == "S.D":
            return 1, gtest(("S.D", "FAILED", ["bad again"]))
        return 0, gtest()

    real, batch.run_in_slot = batch.run_in_slot, fake
    try:
        with tempfile.TemporaryDirectory() as tmp:
            results = Path(tmp)
            batch.run_batch("prog.exe", "S", [], results)
            rc = {p.stem: p.read_text() for p in results.glob("*.rc")}
            out = {p.stem: p.read_text() for p in results.glob("*.out")}
    finally:
        batch.run_in_slot = real
    return [
        ("every case has a result", sorted(rc) == ["S.A", "S.B", "S.C", "S.D"]),
        ("a case that passed in the batch passes", rc.get("S.A") == "0"),
        ("the crash fails its case and names it", rc.get("S.B") == "1" and
         "inside S.B" in out.get("S.B", "") and "crash here" in out.get("S.B", "")),
        ("the cases after the crash ran on", runs[:2] == ["S.*", "S.*:-S.A:S.B"]),
        ("a case failing only in the batch passes alone, saying so", rc.get("S.C") == "0" and
         "failed in the batch" in out.get("S.C", "")),
        ("a case failing alone too fails", rc.get("S.D") == "1" and
         "bad again" in out.get("S.D", "")),
    ]


def main():
    passed = failed = 0
    for what, ok in split_cases_table() + batch_table():
        print("%s: %s" % ("PASS" if ok else "FAIL", what))
        passed, failed = passed + bool(ok), failed + (not ok)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
