#!/usr/bin/env python3
"""Each form a handheld may send, from a fresh socket, to the real DLL under
hostsim: answered (a status back within 1 s), the presses hostsim logged,
and whether audio then comes to that socket (it stops once 0xFFFFFFFE has
pressed stop). One table row a form:
  bash tests/wine-env.sh --run python3 bench/command_forms.py
(ORV_BUILD_WIN32=TREE measures another build)."""
import os, struct, sys, tempfile, time
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import e2e_util as e2e

def w(x, n=4, fill=0):
    b = bytearray([fill]) * n
    b[0:4] = struct.pack("<I", x)
    return bytes(b)

FORMS = [("0x10 (next)", w(0x10)), ("0x30", w(0x30)), ("0x50", w(0x50)), ("0x90", w(0x90)),
         ("0x110", w(0x110)), ("0x10010", w(0x10010)), ("0x01000010", w(0x01000010)),
         ("0x80000010", w(0x80000010)), ("0xFFFFFFFE", w(0xFFFFFFFE)),
         ("next + 01 (5 bytes)", w(0x10, 5, 1)), ("next, 7 bytes ending AA", w(0x10, 6) + b"\xaa"),
         ("128 bytes of 01", bytes([1]) * 128), ("next, zeros to 1032", w(0x10, 1032)),
         ("next, zeros to 1033", w(0x10, 1033))]

def run(report, tmp):
    log, host = e2e.tone_player(tmp, ["Form one", "Form two"], log_name="hostsim.log")
    try:
        if not e2e.stream_opened(report, log, host):
            return
        for name, data in FORMS:
            time.sleep(0.3)
            c = e2e.Client()
            log.poll()
            mark = len(log.events)
            c.send(data)
            t = c.commands[-1]
            st = c.wait_for(lambda d: d.kind == "status" and d.when >= t, 1.0)
            au = c.wait_for(lambda d: d.kind == "audio" and d.when >= t, 1.0)
            time.sleep(0.2)
            log.poll()
            names = {40044: "prev", 40045: "play", 40046: "pause", 40047: "stop", 40048: "next"}
            pressed = [names.get(e.int("id"), str(e.int("id"))) for e in log.events[mark:]
                       if e.name == "command"]
            print("| %s | %s | %s | %s |" % (name, "yes" if st else "no",
                  ", ".join(pressed) or "none", "yes" if au else "no"), flush=True)
            c.close()
    finally:
        e2e.quit_hostsim(report, host, log)

if __name__ == "__main__":
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    sys.exit(e2e.test_main(run, prefix="probe-forms-"))
