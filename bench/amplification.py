#!/usr/bin/env python3
"""What one forged datagram makes the real DLL send: bytes sent per byte
received over the first ORV_AMP_SECONDS (60), for a forged ADPCM request
(command 0, 4 bytes, what a handheld sends) and a forged lossless request
(the 8-byte stream-form command), to an open port (a socket that reads and
never answers) and to a closed one, each with a hostsim of its own playing
a looping tone. Run by bench/amplification.sh; ORV_BUILD_WIN32 picks the
tree whose DLL is measured."""
import json
import os
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
import amplification as amp  # noqa: E402
import e2e_util as e2e  # noqa: E402

SECONDS = float(os.environ.get("ORV_AMP_SECONDS") or 60)
CASES = (("ADPCM request", amp.ADPCM_REQUEST, True, 47101),
         ("ADPCM request", amp.ADPCM_REQUEST, False, 47102),
         ("lossless request", amp.LOSSLESS_REQUEST, True, 47103),
         ("lossless request", amp.LOSSLESS_REQUEST, False, 47104))


def one(report, forger, name, request, open_port, port):
    with tempfile.TemporaryDirectory(prefix="bench-amp-") as tmp:
        log, host = e2e.tone_player(tmp, ["Amp one", "Amp two"], seconds=int(SECONDS) + 60,
                                    log_name="hostsim.log")
        try:
            if not e2e.stream_opened(report, log, host):
                return None
            watch, t0 = amp.forge_and_watch(forger, port, request, open_port, SECONDS)
            got = amp.summary(watch.since(t0, t0 + SECONDS), request, SECONDS)
            last = watch.since(t0 + SECONDS - 5, t0 + SECONDS)
            got["still_sending_at_end"] = bool(last)
        finally:
            e2e.quit_hostsim(report, host, log)
    got.update(case=name, port="open" if open_port else "closed")
    print("%-17s to an %-6s port: %7d bytes sent for %d received, %8.0f times, %6.1f kB/s,"
          " still sending at the end: %s, %s"
          % (name, got["port"], got["sent"], got["received"], got["ratio"],
             got["per_second"] / 1000, "yes" if got["still_sending_at_end"] else "no",
             got["kinds"]), flush=True)
    return got


def run(report, forger):
    results = [one(report, forger, *case) for case in CASES]
    print(json.dumps({"dll": str(e2e.DLL), "seconds": SECONDS, "cases": results}))


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    forger = amp.Forger()
    report = e2e.Report()
    try:
        with e2e.WineSession():
            run(report, forger)
    finally:
        forger.close()
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
