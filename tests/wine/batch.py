#!/usr/bin/env python3
"""One CTest test of the Wine GoogleTest program, answered from a batch:

  batch.py PROGRAM --gtest_filter=SUITE.CASE [ARGS...]   (launch.sh runs it)

The first test of a suite that CTest starts runs every case of the suite in
one Wine process, in one slot (tests/slot.sh), and leaves each case's output
and result; the suite's other tests (CTest runs them one after another: they
share a RESOURCE_LOCK) print theirs. So a case still is a CTest test of its
own, named and counted, at one Wine start a suite instead of one a case.

- A case that fails in the batch runs again alone, in a slot of its own, and
  that run is its result; its output shows both.
- A crash (the process ends inside a case), or a hang (ORV_GTEST_BATCH_BOUND
  seconds, 240, for a run), fails that case, named with the process's last
  output; the cases after it run on in a new process.
- The suites of ORV_GTEST_ALONE (space-separated) run a process per case, as
  do all with ORV_GTEST_BATCH=0.
The batch's results belong to one CTest run (its process), so a later run
never reads them."""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SLOT = ROOT / "tests" / "slot.sh"
LINE = re.compile(r"^\[ +(RUN|OK|FAILED|SKIPPED) +\] ([^ ]+\.[^ ]+?)(?: \(\d+ ms\))?$")


# A run's bound, within CTest's for the test that runs the batch: a case
# that hangs is named (the output ends inside it) and the rest run on.
BOUND = float(os.environ.get("ORV_GTEST_BATCH_BOUND", "240"))


def run_in_slot(program, gtest_filter, args, name, bound=BOUND):
    """The program with that filter in a slot with a display: (status, output).
    Past the bound the slot is stopped (it takes its programs down)."""
    cmd = ["bash", str(SLOT), "--display", "--name", name, "--",
           "bash", str(ROOT / "tests" / "wine" / "launch.sh"), "--in-slot", program,
           "--gtest_filter=" + gtest_filter] + args
    with tempfile.TemporaryFile() as out:
        slot = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT)
        try:
            rc = slot.wait(bound)
            note = ""
        except subprocess.TimeoutExpired:
            slot.terminate()
            try:
                slot.wait(60)
            except subprocess.TimeoutExpired:
                slot.kill()
                slot.wait()
            rc, note = 124, "\n(stopped after %.0f s)\n" % bound
        out.seek(0)
        return rc, out.read().decode("utf-8", "replace") + note


def split_cases(output):
    """{case: (OK|FAILED|SKIPPED, its lines)} and the case the output ended
    inside (a crash), if any."""
    cases, current, lines = {}, None, []
    for line in output.splitlines():
        m = LINE.match(line)
        if m and m.group(1) == "RUN":
            current, lines = m.group(2), [line]
        elif current:
            lines.append(line)
            if m and m.group(2) == current:
                cases[current] = (m.group(1), lines)
                current = None
    return cases, current


def run_batch(program, suite, args, results):
    """Every case of the suite, into results/CASE.{out,rc}."""
    done = []
    for _ in range(100):  # a crash a round, at most
        exclude = (":-" + ":".join(done)) if done else ""
        rc, out = run_in_slot(program, suite + ".*" + exclude, args, suite)
        cases, crashed = split_cases(out)
        for case, (result, lines) in cases.items():
            ok = result in ("OK", "SKIPPED")
            if not ok:  # alone, as without the batch
                alone_rc, alone = run_in_slot(program, case, args, case)
                lines = lines + ["", "--- failed in the batch of %s; run again alone:" % suite,
                                 alone.rstrip()]
                ok = alone_rc == 0 and ("[  FAILED  ]" not in alone)
            (results / (case + ".out")).write_text("\n".join(lines) + "\n")
            (results / (case + ".rc")).write_text("0" if ok else "1")
            done.append(case)
        if crashed:
            tail = out.splitlines()[-30:]
            (results / (crashed + ".out")).write_text(
                "\n".join(["FAIL: the batch's Wine process ended (status %d) inside %s; "
                           "its last output:" % (rc, crashed)] + tail) + "\n")
            (results / (crashed + ".rc")).write_text("1")
            done.append(crashed)
            continue
        return


def run_id():
    """The CTest run this test belongs to: its process and when it started."""
    ppid = os.getppid()
    try:
        start = open("/proc/%d/stat" % ppid).read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        start = "0"
    return "%d-%s" % (ppid, start)


def forget_old_runs(base, mine):
    for old in base.glob("*-*"):
        pid = old.name.split("-")[0]
        if old.name != mine and pid.isdigit() and not Path("/proc/" + pid).exists():
            shutil.rmtree(old, ignore_errors=True)


def main():
    program, rest = sys.argv[1], sys.argv[2:]
    case = next(a.split("=", 1)[1] for a in rest if a.startswith("--gtest_filter="))
    args = [a for a in rest if not a.startswith("--gtest_filter=")]
    suite = case.split(".", 1)[0]
    alone = suite in os.environ.get("ORV_GTEST_ALONE", "").split() or \
        os.environ.get("ORV_GTEST_BATCH") == "0" or ".DISABLED_" in case
    if alone:
        rc, out = run_in_slot(program, case, args, case)
        sys.stdout.write(out)
        return rc
    base = Path(os.environ.get("ORV_BUILD_WIN32", ROOT / "build" / "win32")) / "gtest-batches"
    rid = run_id()
    results = base / rid / suite
    results.mkdir(parents=True, exist_ok=True)
    forget_old_runs(base, rid)
    with open(results / "lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (results / "ran").exists():
            started = time.monotonic()
            run_batch(program, suite, args, results)
            (results / "ran").write_text("%.1f" % (time.monotonic() - started))
            print("(this test ran the batch of %s: %s s for its %d cases)"
                  % (suite, (results / "ran").read_text(), len(list(results.glob("*.rc")))))
    out, rc = results / (case + ".out"), results / (case + ".rc")
    if not rc.exists():  # not in the suite's batch: alone
        rc_alone, text = run_in_slot(program, case, args, case)
        sys.stdout.write(text)
        return rc_alone
    sys.stdout.write(out.read_text())
    return int(rc.read_text())


if __name__ == "__main__":
    sys.exit(main())
