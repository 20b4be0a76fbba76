#!/usr/bin/env python3
"""e2e_util's wire layout and reader against the C++ wire module itself.

wire_layout (built in the native tree from tests/e2e/wire_layout.cpp,
linking the wire module) prints every constant a client needs and a set of
datagrams built by the module's own writers, each with what its readers
make of it. This test requires:
  - every constant of e2e_util equal to the module's of the same name, and
    no wire constant in e2e_util that the module does not have;
  - e2e_util.Datagram reading each sample as the module does: its kind and
    every field;
  - e2e_util's command builders making the module's bytes.
Needs neither Wine nor the network.
"""
import json
import re
import subprocess
import sys

import e2e_util as e2e

LAYOUT = e2e.NATIVE / "tests/e2e/wire_layout"

# The module's view field of each e2e_util.Datagram attribute, by kind.
FIELDS = {
    "audio": {"position": "position", "first": "firstChannel", "predictor": "predictor",
              "step_index": "index"},
    "status": {"flags": "flags", "position_ms": "positionMs", "length_ms": "lengthMs",
               "count": "entryCount", "index": "currentIndex", "window": "windowStart",
               "title": "title", "titles": "titles"},
    "folder": {"count": "entryCount", "stored_start": "storedStart", "window": "windowStart",
               "names": "names"},
}


def snake(name):
    """RemotePort -> REMOTE_PORT."""
    return re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", name).upper()


def e2e_constants():
    """Every wire-style constant e2e_util defines: upper-case module-level ints."""
    return {k: v for k, v in vars(e2e).items()
            if k.isupper() and isinstance(v, int) and not isinstance(v, bool)
            and k != "SKIPPED"}


def check_constants(report, module):
    ours = e2e_constants()
    wrong = []
    for name, value in sorted(module.items()):
        mine = ours.get(snake(name))
        if mine != value:
            wrong.append("%s: wire %d, e2e_util %r" % (name, value, mine))
    report.check(not wrong, "e2e_util has each of the %d wire constants, equal" % len(module),
                 "; ".join(wrong))
    known = {snake(n) for n in module}
    extra = sorted(set(ours) - known)
    report.check(not extra, "e2e_util has no wire constant the wire module lacks",
                 ", ".join(extra))


def check_sample(report, sample):
    data = bytes.fromhex(sample["bytes"])
    d = e2e.Datagram(data, 0.0)
    problems = []
    if d.kind != sample["kind"]:
        problems.append("kind %s, wire module %s" % (d.kind, sample["kind"]))
    else:
        for ours, theirs in FIELDS.get(d.kind, {}).items():
            got = getattr(d, ours, None)
            if got != sample[theirs]:
                problems.append(("%s %r, wire module %s %r" % (ours, got, theirs,
                                                               sample[theirs]))[:300])
        if d.kind == "audio" and d.codes != data[e2e.AUDIO_CODES_OFFSET:]:
            problems.append("codes")
        if d.kind == "status" and (d.idle != bool(sample["flags"] & e2e.STATUS_IDLE_FLAG)
                                   or d.mono != bool(sample["flags"] & e2e.STATUS_MONO_FLAG)):
            problems.append("idle/mono")
    report.check(not problems, "reads %r as the wire module does" % sample["name"],
                 "; ".join(problems))


def check_commands(report, samples):
    built = {
        "transport 0x1f": e2e.transport_command(0x1F),
        "transport next": e2e.transport_command(e2e.TRANSPORT_NEXT),
        "browse play 0x123456": e2e.browse_command(e2e.BROWSE_PLAY, 0x123456),
        "browse enter 0x7654321": e2e.browse_command(e2e.BROWSE_ENTER, 0x7654321),
    }
    theirs = {s["name"]: bytes.fromhex(s["bytes"]) for s in samples}
    for name, ours in built.items():
        report.check(theirs.get(name) == ours, "builds %r as the wire module does" % name,
                     "%s vs %s" % (ours.hex(), theirs.get(name, b"").hex()))


def main():
    report = e2e.Report()
    if not report.check(LAYOUT.exists(), "wire_layout is built", str(LAYOUT)):
        return report.finish()
    out = subprocess.run([str(LAYOUT)], capture_output=True, text=True, timeout=30)
    try:
        layout = json.loads(out.stdout)
    except ValueError as e:
        report.check(False, "wire_layout prints its JSON", "%s; exit %d" % (e, out.returncode))
        return report.finish()
    check_constants(report, layout["constants"])
    samples = layout["samples"]
    kinds = {s["kind"] for s in samples}
    report.check({"audio", "status", "folder", "other", "command"} <= kinds,
                 "the samples hold every kind", str(sorted(kinds)))
    for s in samples:
        if s["kind"] != "command":
            check_sample(report, s)
    check_commands(report, [s for s in samples if s["kind"] == "command"])
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
