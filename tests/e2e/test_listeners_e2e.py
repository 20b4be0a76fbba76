#!/usr/bin/env python3
"""Several clients of one plugin, against the real plugin in hostsim under
Wine on 127.0.0.1 (listeners_util.py). It requires:
  - two listens: the one that came second says once that another listener
    keeps taking the stream and what to do, and leaves it; the first keeps
    nearly every block and says the stream was taken no more than twice;
  - orvanta-remote web and a listen: the listen leaves the stream to the
    bridge, and the bridge logs losing the stream and asking for it back;
  - a one-shot status from elsewhere costs a listen at most half a second.
Every wait is bounded; hostsim and every client are stopped here.
"""
import json
import os
import re
import socket
import subprocess
import sys
import time
import urllib.request

import e2e_util as e2e
import listeners_util as lu
from listeners_util import Listen, REMOTE, remote

BLOCKS_PER_SECOND = 44100 / e2e.BLOCK_SAMPLES
SUMMARY = re.compile(r"^summary: (\d+) blocks received, (\d+) lost", re.M)
KEEPS_TAKING = "another listener keeps taking the stream"
TAKEN = "another client took the stream"


def notices(out):
    return "; ".join(line for line in out.splitlines() if "another" in line or "back" in line)


def blocks(out):
    m = SUMMARY.search(out)
    return int(m.group(1)) if m else -1


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def bridge_streams(port, timeout, want=20):
    """Whether the bridge at port has had want blocks within timeout seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/status.json" % port, timeout=2) as r:
                if (json.loads(r.read()).get("stream") or {}).get("blocks", 0) > want:
                    return True
        except (OSError, ValueError):
            pass
        time.sleep(0.1)
    return False


def two_listens(report, tmp):
    first = Listen(tmp, "first", "listen", "--seconds", "20")
    # The first has listened for a while (three statuses, 2 s apart) when
    # the second comes.
    report.check(first.says(r'\] status "', 15, count=3),
                 "the first listen has heard the plugin for a while")
    second = Listen(tmp, "second", "listen", "--seconds", "8")
    code2, out2 = second.finish()
    code1, out1 = first.finish()
    report.check(code1 == 0 and code2 == 0, "both listens ended well", "exit %s, %s" % (code1, code2))
    report.check(out2.count(KEEPS_TAKING) == 1 and "orvanta-remote web" in out2
                 and out1.count(KEEPS_TAKING) == 0,
                 "the second listen said once that another listener keeps taking the stream, and "
                 "what to do; the first did not", notices(out1) + " / " + notices(out2))
    got = blocks(out1)
    report.check(got >= 0.85 * 20 * BLOCKS_PER_SECOND and out1.count(TAKEN) <= 2,
                 "the first listen kept the stream (%d blocks in 20 s) and said it was taken at "
                 "most twice" % got, out1[-900:])


def bridge_and_listen(report, tmp):
    port = free_tcp_port()
    log_path = os.path.join(tmp, "bridge.txt")
    with open(log_path, "wb") as log:
        bridge = subprocess.Popen([str(REMOTE), "web", "--listen", "127.0.0.1:%d" % port,
                                   "--seconds", "14"], stdin=subprocess.DEVNULL, stdout=log,
                                  stderr=subprocess.STDOUT)
        try:
            # The bridge has had the stream for a while (4 s) when the listen comes.
            report.check(bridge_streams(port, 20, want=4 * BLOCKS_PER_SECOND),
                         "the bridge gets the stream")
            listen = Listen(tmp, "beside-bridge", "listen", "--seconds", "7")
            code, out = listen.finish()
            bridge.wait(30)
        finally:
            if bridge.poll() is None:
                bridge.kill()
                bridge.wait(10)
    said = open(log_path, "rb").read().decode("latin-1")
    report.check(code == 0 and out.count(KEEPS_TAKING) == 1 and KEEPS_TAKING not in said,
                 "a listen beside orvanta-remote web leaves the stream to the bridge, saying so once",
                 notices(out) + " / " + notices(said))
    report.check(re.search(r"^web: %s.*asked for it back" % TAKEN, said, re.M) is not None,
                 "the bridge logged losing the stream and asking for it back", said[-600:])


def one_shot(report, tmp):
    listen = Listen(tmp, "one-shot", "listen", "--seconds", "10")
    report.check(listen.says(r'\] status "', 10), "the listen hears the plugin")
    r = remote("status")
    code, out = listen.finish()
    m = SUMMARY.search(out)
    got, lost = (int(m.group(1)), int(m.group(2))) if m else (-1, -1)
    # What the status cost shows as the slots it left empty: the plugin sent
    # that audio to the status's sender until the listen asked again. The
    # time the listen takes to start (longer on a loaded machine) is not
    # counted against it; 8 of the 10 s heard rule out a stream lost for good.
    report.check(r.returncode == 0 and code == 0 and KEEPS_TAKING not in out and
                 0 <= lost <= 0.5 * BLOCKS_PER_SECOND + 3 and got >= 8 * BLOCKS_PER_SECOND,
                 "a status from elsewhere cost the listen at most half a second (%d blocks "
                 "in 10 s, %d lost)" % (got, lost), out[-600:])


def clients_side_by_side(report, tmp, log):
    two_listens(report, tmp)
    bridge_and_listen(report, tmp)
    one_shot(report, tmp)


def main():
    return lu.main(clients_side_by_side, "orvanta-listeners-e2e-")


if __name__ == "__main__":
    sys.exit(main())
