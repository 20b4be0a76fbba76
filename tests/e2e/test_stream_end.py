#!/usr/bin/env python3
"""A stream ends when nobody is there.

hostsim plays a looping tone through the real DLL under Wine. Commands are
forged (a raw socket) from ports of 127.0.0.1 where nobody asked for
anything:
  - a stream-form command (ADPCM) from a closed port: the kernel answers
    each datagram there with an ICMP port unreachable, and the stream ends
    within a second. The client has a socket of its own, connected there,
    and that is where the network tells: Wine as the socket's error (an
    FD_CLOSE with WSAECONNREFUSED), Windows on the receive (WSAECONNRESET,
    as a unit test of the seam plays it). Wine tells nothing on the shared,
    unconnected socket;
  - a lossless request from an open port that only reads: the lossless
    form lasts until the plugin's bound (15 s) and then the stream goes on
    in ADPCM, as any client's; to a closed one the stream ends within a
    second;
  - the bytes sent per byte received are noted for each.
Needs a raw socket (the private network namespace of tests/wine-env.sh
gives one); without one it says so (exit 77).
"""
import sys
import tempfile
import time

import amplification as amp
import e2e_util as e2e

CLOSED_PORT = 47001
OPEN_PORT = 47002
LOSSLESS_BOUND_S = 15.0


def closed_port_ends(report, forger):
    request = e2e.browse_command(3, 0)
    watch, t0 = amp.forge_and_watch(forger, CLOSED_PORT, request, False, 3.0)
    first = watch.since(t0)
    late = watch.since(t0 + 1.0)
    s = amp.summary(first, request, 3.0)
    report.check(first, "the forged command reached the plugin (it sent to the closed port)")
    report.note("ADPCM to a closed port, 3 s: %d bytes for %d, %s"
                % (s["sent"], s["received"], s["kinds"]))
    report.check(not late, "ADPCM to a closed port: the stream ended within a second",
                 "%d datagrams after the first second" % len(late))


def lossless_lapses(report, forger, port, open_port):
    where = "an open port" if open_port else "a closed port"
    seconds = LOSSLESS_BOUND_S + 3.0
    watch, t0 = amp.forge_and_watch(forger, port, amp.LOSSLESS_REQUEST, open_port, seconds)
    sent = watch.since(t0)
    pcm = [d for d in sent if len(d.data) == e2e.PCM_DATAGRAM_BYTES]
    s = amp.summary(sent, amp.LOSSLESS_REQUEST, seconds)
    report.note("lossless to %s, %.0f s: %d bytes for %d, %s"
                % (where, seconds, s["sent"], s["received"], s["kinds"]))
    if not open_port:
        # The port unreachable may come back before the first block is due.
        last = max((d.when for d in sent), default=t0) - t0
        report.check(sent and last <= 1.0, "a closed port: the stream ended within a second",
                     "%d datagrams, the last at %.1f s" % (len(sent), last))
        return
    report.check(pcm, "an open port: the forged lossless request brought the lossless form")
    last_pcm = max((d.when for d in pcm), default=t0) - t0
    report.check(last_pcm <= LOSSLESS_BOUND_S + 0.5,
                 "an open port: the lossless form ended at the plugin's bound",
                 "last at %.1f s" % last_pcm)
    adpcm = [d for d in watch.since(t0 + LOSSLESS_BOUND_S + 1.0) if d.kind == "audio"]
    report.check(adpcm, "an open port: the stream goes on in ADPCM after the bound",
                 "%d ADPCM datagrams" % len(adpcm))


def run(report, tmp, forger):
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60),
                        "UDP port %d is free for the plugin" % e2e.REMOTE_PORT):
        return
    log, host = e2e.tone_player(tmp, ["End one", "End two"], log_name="hostsim.log")
    try:
        if not e2e.stream_opened(report, log, host):
            return
        closed_port_ends(report, forger)
        lossless_lapses(report, forger, OPEN_PORT, True)
        lossless_lapses(report, forger, CLOSED_PORT + 10, False)
    finally:
        e2e.quit_hostsim(report, host, log)


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    try:
        forger = amp.Forger()
    except PermissionError as e:
        print("SKIPPED: no raw socket here (%s)" % e, flush=True)
        return e2e.SKIPPED
    report = e2e.Report()
    try:
        missing = [str(p) for p in (e2e.DLL, e2e.HOSTSIM) if not p.exists()]
        if missing:
            report.check(False, "built files present", ", ".join(missing))
        else:
            with tempfile.TemporaryDirectory(prefix="e2e-end-") as tmp:
                with e2e.WineSession():
                    run(report, tmp, forger)
    finally:
        forger.close()
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
