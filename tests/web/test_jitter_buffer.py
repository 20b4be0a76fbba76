#!/usr/bin/env python3
"""The page's jitter buffer (client/web/assets/jitter.js), which the
worklet and the scheduled path share, driven on its own under node by
jitter_check.mjs with a 500 Hz tone in blocks of 2048 frames. It requires:
  - nothing plays below the 200 ms target;
  - a stream at its own pace is held near the target;
  - after a burst of 1.5 s at once it is back within 100 ms of the target
    in under 1.5 s of sound, and held there, with no underrun;
  - trimming makes no click: no step between samples larger than the
    tone's own steepest (a skip without its crossfade would jump by up to
    twice the amplitude);
  - two blocks missed are filled in (counted concealed);
  - the checksum is FNV-1a of the block's bytes, as the bridge's.
"""
import json
import shutil
import struct
import subprocess
import sys

import web_util as web
from web_util import e2e

JITTER = e2e.ROOT / "client/web/assets/jitter.js"


def main():
    report = e2e.Report()
    if not shutil.which("node"):
        print("SKIPPED: no node to run the page's script", flush=True)
        return e2e.SKIPPED
    r = subprocess.run(["node", str(web.HERE / "jitter_check.mjs"), str(JITTER)],
                       capture_output=True, text=True, timeout=60)
    if not report.check(r.returncode == 0, "jitter_check.mjs ran", r.stderr.strip()[-400:]):
        return report.finish()
    got = json.loads(r.stdout)
    slope = got["tone"]["maxSlope"]
    report.check(got["silentBelowTarget"], "nothing plays below the target")
    report.check(200 <= got["steadyFillMs"] <= 300, "a stream at its pace is held near the target",
                 "%d ms" % got["steadyFillMs"])
    report.check(got["burstFillMs"] > 1500 and got["backAfterMs"] is not None and
                 got["backAfterMs"] < 1500 and got["heldFillMs"] <= 300 and got["underruns"] == 0,
                 "after a 1.5 s burst it is back at the target within 1.5 s of sound, and held",
                 "%d ms after the burst, back after %s ms of sound, then %d ms; %d ms trimmed, "
                 "%d underruns" % (got["burstFillMs"], got["backAfterMs"], got["heldFillMs"],
                                   got["trimmedMs"], got["underruns"]))
    report.check(got["burstWorstStep"] <= slope + 2 and got["steadyWorstStep"] <= slope + 2,
                 "trimming makes no click: no step steeper than the tone's own",
                 "worst step %d while trimming, %d steady; the tone's steepest %d"
                 % (got["burstWorstStep"], got["steadyWorstStep"], slope))
    report.check(got["concealed"] == 2, "two missed blocks are filled in", str(got["concealed"]))
    want = web.fnv1a(struct.pack("<4h", 1, -2, 3, -4))
    report.check(got["fnv"] == want, "the checksum is FNV-1a of the block's bytes",
                 "%08x, want %08x" % (got["fnv"], want))
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
