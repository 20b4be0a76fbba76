#!/usr/bin/env python3
"""orvanta-remote snapcast-control whose snapserver stops reading its
output (a pipe nobody reads) while it keeps asking, bounded in time:

  - SIGINT ends it within a second;
  - left alone, it ends within its 5 s write bound, saying why.

  snapcast_stall_test.py PROGRAM [--measure]
--measure prints the end times only and checks nothing. Ends with
"N passed, N failed"."""
import os
import signal
import subprocess
import sys
import threading
import time

ASK = b'{"jsonrpc":"2.0","id":1,"method":"Plugin.Stream.Player.GetProperties"}\n'


def run(program, interrupt_at, bound):
    # No bridge on port 1: the controller answers all the same.
    p = subprocess.Popen([program, "snapcast-control", "--bridge", "http://127.0.0.1:1/"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def ask():
        try:
            for _ in range(4000):  # about 1 MB of answers, far past a pipe's 64 kB
                p.stdin.write(ASK)
            p.stdin.flush()
        except OSError:
            pass
    threading.Thread(target=ask, daemon=True).start()
    start, interrupted = time.time(), None
    while p.poll() is None and time.time() - start < bound:
        if interrupt_at is not None and interrupted is None and time.time() - start >= interrupt_at:
            p.send_signal(signal.SIGINT)
            interrupted = time.time()
        time.sleep(0.02)
    ended = time.time()
    hung = p.poll() is None
    if hung:
        p.kill()
    p.wait()
    err = p.stderr.read().decode("utf-8", "replace")
    return {"hung": hung, "total": ended - start,
            "after_sigint": ended - interrupted if interrupted else None, "err": err}


def main():
    program = sys.argv[1]
    measure = "--measure" in sys.argv
    stopped = run(program, 2, 15)
    print("SIGINT at 2 s: %s" % ("still running, killed %.1f s after it" % stopped["after_sigint"]
                                 if stopped["hung"] else "ended %.2f s after it" % stopped["after_sigint"]))
    alone = run(program, None, 20)
    print("left alone: %s after %.1f s" % ("still running, killed" if alone["hung"] else "ended",
                                           alone["total"]))
    if measure:
        return 0
    passed = failed = 0
    for ok, what, detail in [
            (not stopped["hung"] and stopped["after_sigint"] < 1.0, "SIGINT ends it within a second",
             stopped["after_sigint"]),
            (not alone["hung"] and alone["total"] < 5 + 4, "left alone it ends within its bound",
             alone["total"]),
            ("not read for 5 s" in alone["err"], "it says why", alone["err"][-300:])]:
        print(("PASS: " if ok else "FAIL: ") + what + ("" if ok else " (%s)" % detail))
        passed, failed = passed + ok, failed + (not ok)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
