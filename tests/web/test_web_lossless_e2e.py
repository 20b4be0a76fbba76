#!/usr/bin/env python3
"""The bridge's page in the lossless form, end to end: hostsim plays a 44.1
kHz 16-bit stereo WAV of noise through the real DLL under Wine, `orvanta-remote
web --lossless` is the plugin's client, and headless Chromium (Playwright)
opens its page and presses "Listen here". It requires:
  - the bridge says it gets the lossless form;
  - the page's AudioWorklet is handed blocks whose FNV-1a checksums,
    position by position, are those of /blocks.json and those of the WAV's
    own samples at the same positions (not a decoding of them: the samples
    as they are), with no block missed.
"""
import shutil
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

import web_util as web
from web_util import e2e

SHOTS = e2e.ROOT / "build" / "web"
SECONDS_OF_SOURCE = 40


def make_noise(tmp):
    tune = tmp / "noise.wav"
    subprocess.run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", str(tune),
                        "synth", str(SECONDS_OF_SOURCE), "whitenoise", "pinknoise", "vol", "0.5"],
                       check=True)
    return tune


def source_checksums(tune):
    """position -> FNV-1a of the WAV's own samples of the block there."""
    with wave.open(str(tune)) as w:
        return web.block_checksums(w.readframes(w.getnframes()))


def run(report, tmp):
    tune = make_noise(tmp)
    source = source_checksums(tune)
    if not report.check(e2e.wait_port_free(e2e.REMOTE_PORT, 60), "UDP port 9883 is free"):
        return
    log = e2e.EventLog(tmp / "host.log")
    host = e2e.Hostsim(["--plugin", e2e.winpath(e2e.DLL), "--wav", e2e.winpath(tune),
                        "--entry", "%d:Noise" % SECONDS_OF_SOURCE, "--log", e2e.winpath(log.path),
                        "--stdin", "--seconds", "120"], tmp / "host.out")
    port = web.free_tcp_port()
    base = "http://127.0.0.1:%d" % port
    bridge = web.Bridge(["--listen", "127.0.0.1:%d" % port, "--lossless"], tmp / "bridge.log")
    driver = web.Driver(tmp / "driver.log")
    try:
        if not e2e.stream_opened(report, log, host, "hostsim opened the plugin's output"):
            return
        url = bridge.wait_line(r"open (http://\S+)", 20)
        if not report.check(url is not None and url.group(1) == base + "/",
                            "the bridge prints its page's address", url and url.group(1)):
            return
        report.check(bridge.wait_line(r"lossless:", 15) is not None,
                     "the bridge says it gets the lossless form")
        ok, status = driver.call("open", page="a", url=base + "/")
        if not report.check(ok and status == 200, "the page loads", str(status)):
            return
        ok, _ = driver.call("click", page="a", selector="#listen")
        report.check(ok, "Listen here pressed")
        web.checksums_match(report, driver, "a", base, source,
                            "the worklet got the WAV's own samples, checksum for checksum")
        driver.call("shot", page="a", path=str(SHOTS / "page-lossless.png"))
    finally:
        driver.stop()
        code = bridge.stop()
        report.check(code == 0, "the bridge ends on SIGINT with exit code 0", str(code))
        e2e.quit_hostsim(report, host, log)
        for name in ("bridge.log", "driver.log"):
            if (tmp / name).exists():
                shutil.copy(tmp / name, SHOTS / ("lossless-" + name))


def main():
    e2e.end_on_sigterm()
    e2e.enter_wine_environment()
    report = e2e.Report()
    unreachable = web.npm_unreachable()
    if unreachable:
        print(unreachable, flush=True)
        return e2e.SKIPPED
    missing = [str(p) for p in (e2e.DLL, e2e.HOSTSIM, web.REMOTE, web.HERE / "node_modules")
               if not p.exists()]
    if missing:
        report.check(False, "built programs and the test's npm packages present", ", ".join(missing))
        return report.finish()
    SHOTS.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="web-lossless-") as tmp:
        with e2e.WineSession():
            run(report, Path(tmp))
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
