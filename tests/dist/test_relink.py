"""soxr's relinking material does what its LGPL asks: unpacked anywhere,
its relink.sh builds the soxr source it holds and links Out_Orvanta.dll
again, a DLL with the release's exports that the player loads and plays
through."""
import os
import subprocess
import sys
import tarfile

import installer_util as iu
from harness.client import listening_client
from harness.hostsim import EventLog, Hostsim, write_tone_wav
from harness.run import test_main
from harness.wine import DLL, HOSTSIM, winpath


def exports(dll):
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", str(dll)], capture_output=True,
                          text=True, timeout=60).stdout
    names = []
    lines = dump[dump.find("[Ordinal/Name Pointer] Table"):].splitlines()[1:]
    for line in lines:
        if not line.strip():
            break
        names.append(line.split()[-1])
    return sorted(names)


def run(report, tmp):
    kit = iu.DIST / ("orvanta-%s-soxr-relink.tar.gz" % iu.version())
    with tarfile.open(kit) as archive:
        archive.extractall(tmp)
    folder = os.path.join(tmp, "orvanta-%s-soxr-relink" % iu.version())
    r = subprocess.run(["sh", os.path.join(folder, "relink.sh")], capture_output=True, text=True,
                       timeout=240)
    relinked = os.path.join(folder, "Out_Orvanta.dll")
    if not report.check(r.returncode == 0 and os.path.exists(relinked),
                        "relink.sh links Out_Orvanta.dll from the kit",
                        r.stdout.strip().splitlines()[-1] if r.returncode == 0 and r.stdout.strip()
                        else r.stderr.strip()[-300:]):
        return
    report.check(exports(relinked) == exports(DLL) and exports(DLL),
                 "the relinked DLL exports what the release's does", ", ".join(exports(relinked)))
    wav = os.path.join(tmp, "tone.wav")
    write_tone_wav(wav, 3.0)
    log = EventLog(os.path.join(tmp, "host.log"))
    host = Hostsim(["--plugin", winpath(relinked), "--wav", winpath(wav), "--loop", "--log",
                    winpath(log.path), "--stdin", "--seconds", "60"],
                   os.path.join(tmp, "hostsim.out"))
    try:
        report.check(log.wait_for(lambda e: e.name == "open" and e.int("result", -1) >= 0, 60,
                                  alive=host.running), "the player opens the relinked plugin")
        client = listening_client(report, "the relinked plugin streams to 127.0.0.1")
        if client:
            client.close()
    finally:
        host.send("quit")
        host.stop()


if __name__ == "__main__":
    sys.exit(test_main(run, needed=(DLL, HOSTSIM, iu.DIST / ("orvanta-%s-soxr-relink.tar.gz"
                                                             % iu.version())),
                       prefix="orvanta-dist-"))
